/*
 * Runs the server side of TLS in memory: bytes from the wire go into one memory BIO, OpenSSL
 * decrypts them, and what it writes to the other BIO goes out on the stream. Reading can produce
 * output too, so receive() ends in flush(), without which the handshake would stall. Session and
 * stream belong to the latest connection, and the next one replaces them. The certificate is in
 * place before listening starts. say() and closeNotify() need a connection that has been accepted.
 */
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "host/kel/World.h"
#include "tests/support/Files.h"

namespace vesk::test {

// An HTTPS server on any wire, with a certificate of its own for `ip` and `name`, which the test trusts through
// `trustedFile()`. It keeps what it is sent, and says what the test tells it to on its latest connection. It can end a
// connection with TLS's closure alert or without it.
class TlsServer {
 public:
  TlsServer(host::World& world, const std::string& ip, uint16_t port, const std::string& name)
      : m_world(world), m_context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
    makeCertificate(ip, name);
    m_listener = world.wire().listen(host::makeAddress(ip, port), [this](std::unique_ptr<host::Stream> stream) {
      m_ssl.reset(SSL_new(m_context.get()));
      SSL_set_bio(m_ssl.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
      SSL_set_accept_state(m_ssl.get());
      m_stream = std::move(stream);
      m_received.clear();
      // Started last, because its callback feeds the session set up above.
      m_stream->start({.onData = [this](std::string_view bytes) { receive(bytes); }, .onClosed = [] {}});
    });
  }

  const std::string& trustedFile() const { return m_certificateFile; }
  bool listens() const { return m_listener != nullptr; }
  // What has been read inside the latest session.
  const std::string& received() const { return m_received; }

  void say(std::string_view bytes) {
    SSL_write(m_ssl.get(), bytes.data(), static_cast<int>(bytes.size()));
    flush();
  }

  // Sends the closure alert, and closes the connection after it.
  void closeNotify() {
    SSL_shutdown(m_ssl.get());
    flush();
    hangUp();
  }

  // Closes the connection without the alert.
  void hangUp() {
    m_stream.reset();
    m_received.clear();
  }

 private:
  void makeCertificate(const std::string& ip, const std::string& name) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    // The field counts from zero: 2 means version 3, which extensions need.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                               -1, 0);
    // Issuer and subject are the same, so the certificate can serve as its own trust anchor.
    X509_set_issuer_name(certificate.get(), subject);
    const std::string alternatives = "IP:" + ip + ",DNS:" + name;
    X509V3_CTX extensionContext;
    X509V3_set_ctx_nodb(&extensionContext);
    X509V3_set_ctx(&extensionContext, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    X509_EXTENSION* extension =
        X509V3_EXT_conf_nid(nullptr, &extensionContext, NID_subject_alt_name, alternatives.c_str());
    X509_add_ext(certificate.get(), extension, -1);
    X509_EXTENSION_free(extension);
    X509_sign(certificate.get(), key.get(), EVP_sha256());

    SSL_CTX_use_certificate(m_context.get(), certificate.get());
    SSL_CTX_use_PrivateKey(m_context.get(), key.get());
    BIO* pem = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(pem, certificate.get());
    char* text = nullptr;
    const long size = BIO_get_mem_data(pem, &text);
    writeFile(m_certificateFile, {text, static_cast<size_t>(size)});
    BIO_free(pem);
  }

  void receive(std::string_view bytes) {
    BIO_write(SSL_get_rbio(m_ssl.get()), bytes.data(), static_cast<int>(bytes.size()));
    std::array<char, 4096> plain;
    int size = 0;
    // SSL_read also drives the handshake. One delivery may hold several records or part of one, so
    // it reads until nothing more can be decrypted.
    while ((size = SSL_read(m_ssl.get(), plain.data(), static_cast<int>(plain.size()))) > 0) {
      m_received.append(plain.data(), static_cast<size_t>(size));
    }
    // OpenSSL's error queue belongs to the thread; an entry left here could be taken for the
    // failure of a later call.
    ERR_clear_error();
    flush();
  }

  void flush() {
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(SSL_get_wbio(m_ssl.get()), &bytes);
    // After hangUp() there is no stream, and the output is dropped.
    if (size > 0 && m_stream) m_stream->send({bytes, static_cast<size_t>(size)});
    // Looking at the data does not consume it; without the reset the next flush would send it
    // again.
    BIO_reset(SSL_get_wbio(m_ssl.get()));
  }

  host::World& m_world;
  // Declared before the file name, whose initializer uses it.
  TemporaryDirectory m_directory;
  const std::string m_certificateFile = m_directory / "server.pem";
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> m_context;
  std::unique_ptr<SSL, decltype(&SSL_free)> m_ssl{nullptr, SSL_free};
  std::unique_ptr<host::Listener> m_listener;
  std::unique_ptr<host::Stream> m_stream;
  std::string m_received;
};

}  // namespace vesk::test
