/*
 * Plays the server side of digest authentication: it issues plain and AKA challenges and checks
 * what the phone answers. challenge() and akaChallenge() store the nonce, password and qop that
 * accepts() later compares with, so an answer is judged by the latest challenge alone.
 * resynchronisation() needs the RAND of the latest akaChallenge() to read the sequence number that
 * a card sends back.
 */
#include "tests/support/Authority.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/BoundedCopy.h"
#include "base/Text.h"

namespace vesk::test {
namespace {

using host::Milenage;

constexpr const char* kRealm = "ims.example.com";
constexpr const char* kUserName = "alice@ims.example.com";
constexpr const char* kOpaque = "5ccc%41069c";

// Copies the leading bytes and ignores the rest; the input must hold at least as many as the
// field, since copy_n does not check.
template <typename Field>
Field fieldOf(std::span<const uint8_t> bytes) {
  Field field{};
  std::copy_n(bytes.begin(), field.size(), field.begin());
  return field;
}

Milenage milenageFor(const Milenage::Block& rand) {
  const host::SimCard card = testSimCard();
  return {fieldOf<Milenage::Block>(decodeHex(card.key).value()), fieldOf<Milenage::Block>(decodeHex(card.opc).value()),
          rand};
}

std::string join(std::initializer_list<std::span<const uint8_t>> parts) {
  std::string joined;
  for (const auto part : parts) joined += asText(part);
  return joined;
}

std::string md5(const std::string& text) {
  std::array<uint8_t, 16> hash{};
  EVP_Digest(text.data(), text.size(), hash.data(), nullptr, EVP_md5(), nullptr);
  return encodeHex(hash);
}

// EVP_EncodeBlock writes four characters for each three bytes begun, and a final NUL. For 16 bytes
// that is 24 + 1, within the 36 reserved; the resize then cuts the text to 24.
std::string base64(std::string_view bytes) {
  std::string text(2 * bytes.size() + 4, '\0');
  text.resize(EVP_EncodeBlock(reinterpret_cast<uint8_t*>(text.data()), asBytes(bytes).data(), bytes.size()));
  return text;
}

std::string akaV2Password(const Milenage& milenage) {
  const std::string key = join({milenage.res(), milenage.ik(), milenage.ck()});
  const auto label = asBytes("http-digest-akav2-password");
  std::array<uint8_t, 16> password{};
  HMAC(EVP_md5(), key.data(), key.size(), label.data(), label.size(), password.data(), nullptr);
  return base64(asText(password));
}

}  // namespace

host::SimCard testSimCard() { return {"465b5ce8b199b49faa5f0a2ee238a6bc", "cd63cb71954a9f4e48a5994e37a02baf"}; }

Extras Authority::challenge(const std::string& qop, const std::string& nonce) {
  m_nonce = nonce.empty() ? "nonce-" + std::to_string(m_status) + "-" + std::to_string(++m_serial) : nonce;
  m_password = kAlicePassword;
  return compose("MD5", qop);
}

Extras Authority::akaChallenge(const std::string& algorithm, uint64_t sequenceNumber, const std::string& qop) {
  // Each byte gets the same value, cut to eight bits: status 401 and serial 1 give 402, stored as
  // 146.
  m_rand.fill(static_cast<uint8_t>(m_status + ++m_serial));
  Milenage::Sequence sqn{};
  // Fills the field from its last byte, most significant byte first, so 10 ends up as zeros
  // followed by 0A.
  for (auto byte = sqn.rbegin(); byte != sqn.rend(); ++byte, sequenceNumber >>= 8) *byte = sequenceNumber & 0xFF;
  const Milenage::Amf amf{0xB9, 0xB9};

  const Milenage milenage = milenageFor(m_rand);
  // RAND and AUTN come first in the nonce; the phone has to cope with the server data behind them.
  m_nonce = base64(join({m_rand, host::exclusiveOr(sqn, milenage.ak()), amf, milenage.macA(sqn, amf)}) + "server data");
  m_password = algorithm == "AKAv1-MD5" ? join({milenage.res()}) : akaV2Password(milenage);
  return compose(algorithm, qop);
}

Extras Authority::compose(const std::string& algorithm, const std::string& qop) {
  m_qop = qop;
  // A new challenge starts a new nonce count, so the phone may begin at 00000001 again.
  m_lastNonceCount.clear();
  return {.headers = {std::string(m_status == 401 ? "WWW-Authenticate" : "Proxy-Authenticate") + ": Digest realm=\"" +
                      kRealm + "\", nonce=\"" + m_nonce + "\", opaque=\"" + kOpaque + "\", algorithm=" + algorithm +
                      (qop.empty() ? "" : ", qop=\"" + qop + "\"")}};
}

// RFC 2617, 3.2.2.
std::string Authority::expectedResponse(const SipText& request, const std::string& password) const {
  const auto field = [&](const char* name) { return request.authParameter(credentialsHeader(), name); };
  const std::string a1 = std::string(kUserName) + ":" + kRealm + ":" + password;
  const std::string a2 = request.method() + ":" + field("uri") + (m_qop == "auth-int" ? ":" + md5(request.body()) : "");
  // Without a qop, the hash covers neither the count nor the cnonce.
  const std::string counted = m_qop.empty() ? "" : field("nc") + ":" + field("cnonce") + ":" + m_qop + ":";
  return md5(md5(a1) + ":" + m_nonce + ":" + counted + md5(a2));
}

testing::AssertionResult Authority::accepts(const SipText& request) {
  const std::pair<const char*, std::string> expected[] = {
      {"username", kUserName},
      {"realm", kRealm},
      {"nonce", m_nonce},
      {"opaque", kOpaque},
      {"uri", request.requestUri()},
      {"qop", m_qop},
      {"auts", ""},
      {"response", expectedResponse(request, m_password)},
  };
  for (const auto& [name, value] : expected) {
    if (request.authParameter(credentialsHeader(), name) != value) {
      return testing::AssertionFailure() << credentialsHeader() << " should have " << name << "=" << value << request;
    }
  }
  const std::string count = request.authParameter(credentialsHeader(), "nc");
  // Counts are compared as text, which orders them correctly because nc has eight hex digits. The
  // exchange stores the new count and returns the old one: 00000001 passes after an empty value
  // but fails when seen again, so with a qop a request can be accepted only once.
  if (!m_qop.empty() && count <= std::exchange(m_lastNonceCount, count)) {
    return testing::AssertionFailure() << "the nonce count has not grown" << request;
  }
  return testing::AssertionSuccess();
}

// 3GPP TS 33.102, 6.3.5.
std::optional<uint64_t> Authority::resynchronisation(const SipText& request) const {
  const std::string text = request.authParameter(credentialsHeader(), "auts");
  std::array<uint8_t, 15> auts{};
  // The 14 bytes of AUTS make 20 characters with padding, which decode to 15 bytes. Checking the
  // length first keeps the decoder within the array.
  if (text.size() != 20 || EVP_DecodeBlock(auts.data(), asBytes(text).data(), text.size()) < 0) return std::nullopt;

  const Milenage milenage = milenageFor(m_rand);
  const auto sqn = host::exclusiveOr(fieldOf<Milenage::Sequence>(auts), milenage.akStar());
  if (fieldOf<Milenage::Mac>(std::span(auts).subspan(sqn.size())) != milenage.macS(sqn, {})) return std::nullopt;
  if (request.authParameter(credentialsHeader(), "response") != expectedResponse(request, "")) return std::nullopt;

  uint64_t number = 0;
  // Reverses the byte order used in akaChallenge(): a last pair of 01 00 after zeros gives 256.
  for (const uint8_t byte : sqn) number = number << 8 | byte;
  return number;
}

}  // namespace vesk::test
