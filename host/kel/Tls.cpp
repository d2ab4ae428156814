// TLS on OpenSSL. It works on memory buffers, so it runs on either wire.

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <unordered_map>

#include "base/BoundedCopy.h"
#include "host/kel/Profiles.h"
#include "platform/KelTls.h"

namespace vesk::host {
namespace {

using Context = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

// A TLS record holds at most 2^14 bytes of plaintext and SSL_read returns data from one record at
// a time, so a buffer of this size takes a whole record in one read.
constexpr size_t kLargestRecord = 16384;

// Null when any step fails, so a context that exists verifies its peer against loaded trust
// anchors and speaks TLS 1.2 or later. An empty path selects OpenSSL's default certificate
// locations.
Context makeContext(const std::string& trustedCertificates) {
  Context context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!context) return context;
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  const bool trusts = trustedCertificates.empty()
                          ? SSL_CTX_set_default_verify_paths(context.get())
                          : SSL_CTX_load_verify_file(context.get(), trustedCertificates.c_str());
  if (!trusts || !SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION)) context.reset();
  return context;
}

// The TLS client on one link. Ciphertext from the wire goes into the read BIO through receive(),
// OpenSSL leaves its own output in the write BIO, and flush() moves that to the link's stream. So
// each operation that may produce output is followed by a flush; without it the peer would wait
// for bytes that never left.
class Session final : public Profiles::Layer {
 public:
  Session(Task& task, KelTlsSessProfile& record, SSL_CTX* context)
      : m_task(task),
        m_record(&record),
        m_link(profiles().idOf(record.connection)),
        m_ssl(SSL_new(context), SSL_free) {}

  bool prepare() {
    if (!m_ssl) return false;
    // The SSL takes ownership of both BIOs. Either may be null after a failed allocation, which
    // the check below catches by reading them back.
    SSL_set_bio(m_ssl.get(), BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_connect_state(m_ssl.get());
    return SSL_get_rbio(m_ssl.get()) && SSL_get_wbio(m_ssl.get()) &&
           expect(std::string(fieldText(m_record->serverName)));
  }

  bool connect() {
    // Nothing has come from the server yet, so the first step can only write the ClientHello and
    // then ask for input. Any other outcome means that the handshake did not start.
    const bool started = m_record && wantsInput(call(SSL_do_handshake));
    flush();
    return started;
  }

  // Sends a close_notify if the handshake was completed, without waiting for the peer's. Clearing
  // m_record comes last, because isConnected() needs it; from then on incoming bytes are dropped
  // and no status is reported.
  void close() {
    if (isConnected()) call(SSL_shutdown);
    flush();
    m_record = nullptr;
  }

  bool send(std::string_view bytes) override {
    const auto write = [&](SSL* ssl) { return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())); };
    // Before the handshake is done nothing is passed to OpenSSL and the result is false. A memory
    // BIO grows as needed, so a write does not have to wait for room.
    const bool written = isConnected() && call(write) > 0;
    flush();
    return written;
  }

  void receive(std::string_view bytes) override {
    if (!m_record) return;
    BIO_write(SSL_get_rbio(m_ssl.get()), bytes.data(), static_cast<int>(bytes.size()));
    // The bytes that complete the handshake may carry application data behind them, so reading
    // follows at once. If the handshake is still going on or has failed, isConnected() is false
    // and readRecords() does nothing.
    if (!m_shookHands) shakeHands();
    readRecords();
  }

 private:
  Profiles& profiles() { return m_task.service<Profiles>(); }
  bool isConnected() const { return m_record && m_shookHands; }
  // An empty read BIO makes OpenSSL ask for more input, which is the normal way for an operation
  // to pause here. The result has to come from the operation that ran last on this SSL.
  bool wantsInput(int result) const { return SSL_get_error(m_ssl.get(), result) == SSL_ERROR_WANT_READ; }

  // SSL_get_error reads the thread's error queue, so that has to be empty beforehand.
  template <typename Operation>
  int call(Operation operation) {
    ERR_clear_error();
    return operation(m_ssl.get());
  }

  // An IP address is verified but never sent as a server name (RFC 6066, 3).
  bool expect(std::string name) {
    // Without a name there would be nothing to match the certificate against, so the session is
    // refused.
    if (name.empty()) return false;
    if (rzKelInetPton(name.c_str()).type != kKelIpUnknown) {
      return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl.get()), name.c_str());
    }
    // The first call sets the name that the certificate must carry, the second the name that the
    // ClientHello sends. Neither implies the other.
    return SSL_set1_host(m_ssl.get(), name.c_str()) && SSL_set_tlsext_host_name(m_ssl.get(), name.data());
  }

  void shakeHands() {
    const int result = call(SSL_do_handshake);
    // The result is judged before flush(), since SSL_get_error has to follow its operation
    // directly. The flush in turn comes before the report, so that our last handshake message is
    // on its way before the callback can send data, and an alert leaves before the session ends.
    const bool waits = wantsInput(result);
    flush();
    m_shookHands = result == 1;
    if (m_shookHands) return report(TLS_STATUS_CONNECTED, {});
    if (!waits) fail();
  }

  void readRecords() {
    std::array<char, kLargestRecord> plain;
    // Tested anew for each record, because the receiver of the data may close the session in the
    // meantime.
    while (isConnected()) {
      const int size = call([&](SSL* ssl) { return SSL_read(ssl, plain.data(), static_cast<int>(plain.size())); });
      const int error = SSL_get_error(m_ssl.get(), size);
      flush();
      if (error == SSL_ERROR_WANT_READ) return;
      // The peer sent its close_notify. The record is kept, so a later close() can still answer
      // with ours.
      if (error == SSL_ERROR_ZERO_RETURN) return report(TLS_STATUS_CLOSED, {});
      if (error != SSL_ERROR_NONE) return fail();
      profiles().receive(m_link, {plain.data(), static_cast<size_t>(size)});
    }
  }

  // Ends the session with a fatal alert whose mask tells the cause. A verification result of
  // X509_V_OK means that the certificate was not to blame, so the protocol was; a host name
  // mismatch gives kKelTlsAlertWrongName, and every other verdict counts as an untrusted chain.
  void fail() {
    const long verdict = SSL_get_verify_result(m_ssl.get());
    const bool wrongName = verdict == X509_V_ERR_HOSTNAME_MISMATCH || verdict == X509_V_ERR_IP_ADDRESS_MISMATCH;
    const uint32_t mask = verdict == X509_V_OK ? kKelTlsAlertProtocol
                          : wrongName          ? kKelTlsAlertWrongName
                                               : kKelTlsAlertUntrustedChain;
    // Cleared before the report, so that a send from within the callback is refused. The record
    // has to stay until after it, because report() reads the callback from there.
    m_shookHands = false;
    report(TLS_STATUS_ALERT, {kKelTlsInfoAlert, kKelTlsAlertFatal, mask});
    m_record = nullptr;
  }

  void report(eTLS_STATUS status, rzKelTlsStatusInfo info) {
    m_task.run([&] { m_record->callback(m_record, status, info, m_record->userData); });
  }

  // The link is looked up each time, as it may have gone or closed since. The bytes belong to the
  // BIO, so they are sent before the reset, which also discards what could not be sent.
  void flush() {
    BIO* output = SSL_get_wbio(m_ssl.get());
    char* bytes = nullptr;
    const long size = BIO_get_mem_data(output, &bytes);
    const Profiles::Link* link = profiles().find(m_link);
    if (size > 0 && link && link->status == kKelNetStatusOpen) link->stream->send({bytes, static_cast<size_t>(size)});
    BIO_reset(output);
  }

  Task& m_task;
  KelTlsSessProfile* m_record;  // null once the session is over
  LinkId m_link;
  std::unique_ptr<SSL, decltype(&SSL_free)> m_ssl;
  bool m_shookHands = false;
};

// Holds the context that all sessions share, counted by its users, and the sessions by the address
// of their record.
class Tls final : public Task::Service {
 public:
  explicit Tls(Task& task) : m_task(task) {}

  bool initialize() {
    if (!m_context) m_context = makeContext(m_task.device().trustedCertificates);
    // A failed attempt is not counted, so it needs no matching uninitialize() and the next call
    // tries again.
    if (m_context) ++m_users;
    return m_context != nullptr;
  }

  bool uninitialize() {
    if (m_users == 0) return false;
    // Sessions outlive this, because each SSL holds its own reference to the context. New ones are
    // refused until the next initialize().
    if (--m_users == 0) m_context.reset();
    return true;
  }

  bool create(KelTlsSessProfile& record) {
    auto& profiles = m_task.service<Profiles>();
    Profiles::Link* link = profiles.find(profiles.idOf(record.connection));
    // A stream carries one session only.
    if (!m_context || !record.callback || !link || !link->stream || link->layer) return false;
    auto session = std::make_shared<Session>(m_task, record, m_context.get());
    if (!session->prepare()) return false;
    // The link and the map share the session, so neither letting go of it destroys it while the
    // other still holds it.
    link->layer = m_sessions[&record] = session;
    return true;
  }

  Session* find(const KelTlsSessProfile* record) {
    const auto found = m_sessions.find(record);
    return found == m_sessions.end() ? nullptr : found->second.get();
  }

  bool close(const KelTlsSessProfile* record) {
    Session* session = find(record);
    if (session) session->close();
    return session != nullptr;
  }

  // Closing comes first: the link may hold the session beyond its removal from the map, and must
  // then no longer reach the record.
  bool release(const KelTlsSessProfile* record) { return close(record) && m_sessions.erase(record); }

 private:
  Task& m_task;
  Context m_context{nullptr, SSL_CTX_free};
  size_t m_users = 0;
  std::unordered_map<const KelTlsSessProfile*, std::shared_ptr<Session>> m_sessions;
};

Tls& tls() { return Task::current().service<Tls>(); }

int resultOf(bool succeeded) { return succeeded ? kKelTlsOk : kKelTlsRefused; }

}  // namespace
}  // namespace vesk::host

using namespace vesk::host;

int rzKelTlsInitialize() { return resultOf(tls().initialize()); }

int rzKelTlsUninitialize() { return resultOf(tls().uninitialize()); }

int rzKelTlsNewSession(KelTlsSessProfile* session) { return resultOf(session && tls().create(*session)); }

int rzKelTlsConnect(KelTlsSessProfile* session) {
  Session* found = tls().find(session);
  return resultOf(found && found->connect());
}

// The host never suspends a session, so there is none to continue.
int rzKelTlsCntlSess(KelTlsSessProfile* /*session*/, uint32_t /*control*/) { return kKelTlsRefused; }

int rzKelTlsClose(KelTlsSessProfile* session) { return resultOf(tls().close(session)); }

int rzKelTlsReleaseSess(KelTlsSessProfile* session) { return resultOf(tls().release(session)); }
