/*
 * Registers the phone's identity, renews the binding after half its time and removes it at the
 * end. One connection object serves every REGISTER: exchange prepares and sends it, then runs the
 * phone's loop until notifyResponse has stored a final status. A challenge leads to a new request
 * with credentials, whose password comes from the settings or, for AKA, from the SIM.
 * m_renewalTime carries the state between calls: the destructor sends a removal only while it is
 * set.
 */
#include "examples/ua/Registration.h"

#include <cstdlib>

#include "framework/mirel/MirelConfig.h"
#include "imscore/sipcore/inc/SipCommonComponentsBase.h"
#include "platform/KelTask.h"
#include "sip/inc/stack/Connector.h"
#include "sip/inc/syntax/Credentials.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/OvBase64.h"
#include "sip/inc/transaction/SipClientConnection.h"

namespace ua {
namespace {

// Both the time asked for and the ceiling in grantedSeconds, so a registrar that names no time is
// taken to have granted all of it.
constexpr unsigned kWantedSeconds = 3600;
constexpr Millis kFarewellPatience = std::chrono::seconds(2);
// The second is for a nonce that has gone stale. A third means that the credentials are wrong.
constexpr int kMaxChallenges = 2;

struct SimAnswer {
  bool hasCome = false;
  std::string response;  // empty when the SIM refuses the challenge
};

// The owner is the SimAnswer on askSim's stack, handed over through userData. The response is raw
// bytes that may contain zeros, so it is copied by length and not as a C string.
void takeSimAnswer(eAUTH_MSG outcome, RzAuthResult* result, void* owner) {
  auto& answer = *static_cast<SimAnswer*>(owner);
  answer.hasCome = true;
  if (outcome == kKelAuthResponse) answer.response.assign(result->response, result->response + result->responseLength);
}

}  // namespace

Registration::Registration(Phone& phone) : m_phone(phone) {
  const rzSipConnectorInitParams params{.uri = phone.settings().id.c_str()};
  m_request = static_cast<SipClientConnection*>(phone.processor().connector()->open(&params, nullptr));
  if (!m_request) throw Failure("cannot register " + phone.settings().id);
  m_request->setListener(this);
}

Registration::~Registration() {
  try {
    // An exception must not leave a destructor, so a failed removal is just reported.
    if (m_renewalTime) exchange(0, kFarewellPatience);
  } catch (const Failure& failure) {
    m_phone.say(std::string("the binding is left to expire: ") + failure.what());
  }
  m_phone.processor().connector()->close(m_request);
}

void Registration::renewIfDue() {
  const Millis now = m_phone.task().world().now();
  if (m_renewalTime && now < *m_renewalTime) return;
  // Cleared before the exchange, so that if it throws the object counts as unregistered and the
  // destructor sends no removal.
  m_renewalTime.reset();
  exchange(kWantedSeconds, kPatience);

  // From here on the services may send, along the route that the registrar has named.
  const unsigned seconds = grantedSeconds();
  if (m_request->getHeader("Service-Route")) m_request->rzSipSetServiceRoute(kMirelNormal);
  MirelConfig_SO::Instance()->SetSipRegistrationStatus(1, kMirelNormal);
  // Counted from before the REGISTER was sent, so time spent on challenges shortens the wait. With
  // 600 s granted, the next renewal is due 300 s after `now`.
  m_renewalTime = now + Millis(std::chrono::seconds(seconds)) / 2;
  m_phone.say("registered as " + m_phone.settings().id + " for " + std::to_string(seconds) + " s");
}

void Registration::exchange(unsigned seconds, Millis patience) {
  prepare(seconds);
  // The first two challenges are answered and the third fails, so at most three REGISTERs go out
  // in one call.
  for (int challenges = 0;; ++challenges) {
    m_finalStatus = 0;
    if (vesk::resultOfSend(m_request->send()) != vesk::kRequestOk) throw Failure("cannot send the REGISTER");
    // The REGISTER that removes the binding is what follows an interrupt.
    m_phone.waitUntil([&] { return m_finalStatus != 0 || (seconds != 0 && interrupted()); }, patience);

    const int status = m_finalStatus;
    if (status == vesk::kStatusOk) return;
    const char* header = status == vesk::kStatusUnauthorized ? "WWW-Authenticate" : "Proxy-Authenticate";
    // A time-out or an interrupt leaves the status at 0, which is no challenge, so both end in
    // this Failure.
    if (!vesk::isChallenge(status) || !m_request->getHeader(header) || challenges == kMaxChallenges) {
      throw Failure("REGISTER failed: " + describeStatus(status, m_request->getReasonPhrase()));
    }
    // Copied before prepare sets the same connection up for a new request.
    const std::string challenge = m_request->getHeader(header);
    prepare(seconds);
    addCredentials(status, challenge);
  }
}

void Registration::prepare(unsigned seconds) {
  m_request->initRequest("REGISTER", m_phone.processor().notifier());
  if (m_callId.empty()) m_callId = m_request->callId();
  m_request->replaceTopValue("Call-ID", m_callId);  // the same for all (RFC 3261, 10.2)
  m_request->setHeader("Expires", std::to_string(seconds).c_str());
}

void Registration::addCredentials(int status, const std::string& challenge) {
  const bool isAka = challenge.find("AKAv1-MD5") != std::string::npos;
  const std::string password = isAka ? askSim(challenge) : m_phone.settings().password;
  if (password.empty()) throw Failure("REGISTER failed: the registrar wants a password, and VESK_PASSWORD is not set");

  uint64_t clientNonce = 0;
  rzKelGetRandomBytes(&clientNonce, sizeof clientNonce);
  rzCredentialsStruct credentials;
  // A new client nonce goes with each answer, so the nonce count stays at 1. The password is
  // passed with its length because an AKA response is binary.
  SipCommonComponentsBase::rzSipFillCredentialStr(
      &credentials, challenge.c_str(), m_phone.processor().GetSipPrivateUserId(), password.data(),
      static_cast<unsigned int>(password.size()), std::to_string(clientNonce).c_str(), m_request->getRequestURI(),
      "00000001", "REGISTER", {});
  m_request->setCredentials(&credentials);
  if (!m_request->latestCredentials()) throw Failure("REGISTER failed: cannot answer the challenge");
  m_request->setCredentialsHeader(status, std::string(m_request->latestCredentials()));
}

// With AKA the nonce holds RAND and AUTN, and the password is what the SIM makes of them (RFC 3310, 3).
std::string Registration::askSim(const std::string& challenge) {
  if (m_phone.settings().akaKey.empty()) throw Failure("REGISTER failed: the registrar wants AKA: set VESK_AKA_K");
  const auto parameter = vesk::findAuthParameter(challenge, "nonce");
  const std::string nonce(parameter ? parameter->value : "");
  std::string bytes(nonce.size(), '\0');
  if (OvBase64::DecodeBase64(nonce.c_str(), bytes.data()) < static_cast<int>(kKelAkaRandSize + kKelAkaAutnSize)) {
    throw Failure("REGISTER failed: the AKA challenge is malformed");
  }

  SimAnswer answer;
  const auto* rand = reinterpret_cast<const uint8_t*>(bytes.data());
  const KelAuthRequest request{.algorithm = kKelAuthAkaV1,
                               .rand = rand,
                               .randLength = kKelAkaRandSize,
                               .autn = rand + kKelAkaRandSize,
                               .autnLength = kKelAkaAutnSize,
                               .userData = {&answer, &takeSimAnswer}};
  // An immediate failure skips the wait. A refusal and a time-out both leave the response empty,
  // and end in the same Failure below.
  if (rzKelGetAuthenticationInfo(&request) != WT_AKA_AUTH_FAILURE) m_phone.waitUntil([&] { return answer.hasCome; });
  rzKelCancelAuthenticationInfo(&request.userData);
  if (answer.response.empty()) throw Failure("REGISTER failed: the SIM does not accept the network's challenge");
  return answer.response;
}

// The 200 lists the time of each binding, of which ours is one; the shortest is on the safe side.
unsigned Registration::grantedSeconds() const {
  // Starts at the wanted time and can only shrink: an Expires of 1800 with contacts at 600 and
  // 1200 gives 600. Text without a number reads as 0 and is ignored.
  unsigned seconds = kWantedSeconds;
  const auto limitTo = [&](std::string_view text) {
    const unsigned long granted = std::strtoul(std::string(text).c_str(), nullptr, 10);
    if (granted != 0 && granted < seconds) seconds = static_cast<unsigned>(granted);
  };
  limitTo(m_request->headerValue("Expires"));
  for (const std::string_view contact : m_request->headerValues("Contact")) {
    if (const auto expires = vesk::findParameter(contact, "expires")) limitTo(expires->value);
  }
  return seconds;
}

// Called while exchange waits in the loop. Provisional responses are received but not stored, so a
// 100 keeps it waiting, while a 401 ends the wait.
void Registration::notifyResponse(SipClientConnection* response) {
  const int status = response->rzSipGetStatusCode();
  if (status == vesk::kStatusCleanUp) return;  // an earlier transaction has ended
  m_request->receive(0);
  if (status >= vesk::kStatusOk) m_finalStatus = status;
}

}  // namespace ua
