// The pieces of authentication that a service exports, and its way to the SIM and back.

#include <utility>

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/sipcore/inc/SipCommonComponentsBase.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/Credentials.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/OvBase64.h"
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/transaction/SipClientConnection.h"

using vesk::viewOf;

namespace {

constexpr std::string_view kAkaV2Label = "http-digest-akav2-password";  // RFC 4169, section 3
constexpr std::size_t kMaxInitialAuthHeader = 299;

// Ownership of the copy passes from the smart pointer to the raw field, so it belongs to the
// record from here on. False means that there was no memory for the copy.
template <typename Byte>
bool copyInto(Byte*& field, std::string_view bytes) {
  field = reinterpret_cast<Byte*>(vesk::copyText(vesk::MemoryCategory::kIms, bytes).release());
  return field != nullptr;
}

std::optional<std::string> nonceOf(std::string_view challenge) {
  if (const auto nonce = vesk::findAuthParameter(challenge, "nonce")) return std::string(vesk::unquote(nonce->value));
  IMS_ERROR("SipCommonComponentsBase::rzImsInitiateAKA | nonce parameter not found");
  return std::nullopt;
}

// The nonce is the Base64 text of RAND, AUTN and whatever the server adds (RFC 3310, 3.2).
std::optional<std::string> randAndAutnOf(const std::string& nonce) {
  // Four Base64 characters give at most three bytes, so a buffer as long as the text can hold the
  // result: 44 characters give at most 33 bytes.
  std::string bytes(nonce.size(), '\0');
  const int size = OvBase64::DecodeBase64(nonce.c_str(), bytes.data());
  // The sum is cast to int to keep the comparison signed; against an unsigned sum, a negative size
  // would turn into a huge one and pass. Bytes beyond RAND and AUTN are accepted.
  if (size >= static_cast<int>(kKelAkaRandSize + kKelAkaAutnSize)) return bytes;
  IMS_ERROR("SipCommonComponentsBase::rzImsInitiateAKA | DecodeBase64 failed");
  return std::nullopt;
}

}  // namespace

// Returns 1 when the record is filled and 0 otherwise. A null password and an empty body are both
// allowed; their fields are then not written, while the two lengths are set in any case.
int SipCommonComponentsBase::rzSipFillCredentialStr(rzCredentialsStruct* record, const char* challenge,
                                                    const char* userName, const char* password,
                                                    unsigned int passwordLength, const char* clientNonce,
                                                    const char* digestUri, const char* nonceCount, const char* method,
                                                    std::string_view entityBody) {
  if (!record || !challenge || !userName || !clientNonce || !digestUri || !nonceCount || !method) {
    IMS_ERROR("SipCommonComponentsBase::rzSipFillCredentialStr | Input parameter NULL");
    return 0;
  }
  if (!password) IMS_TRACE("SipCommonComponentsBase::rzSipFillCredentialStr | Using NULL passwd");

  record->m_passwordLength = passwordLength;
  record->m_entityBodyLength = static_cast<std::uint32_t>(entityBody.size());
  // The chain stops at the first copy that fails, and the copies made before it stay in the
  // record. The password is copied by its length, not up to a zero byte, because it can be binary.
  const bool isFilled = copyInto(record->m_pAuthChallange, challenge) && copyInto(record->m_pUsername, userName) &&
                        (!password || copyInto(record->m_pPassword, {password, passwordLength})) &&
                        copyInto(record->m_pCnonce, clientNonce) && copyInto(record->m_pDigestURI, digestUri) &&
                        copyInto(record->m_pNonceCount, nonceCount) && copyInto(record->m_pMethod, method) &&
                        (entityBody.empty() || copyInto(record->m_pEntityBody, entityBody));
  if (!isFilled) IMS_SERIOUS("SipCommonComponentsBase::rzSipFillCredentialStr | Strdup Failed");
  return isFilled;
}

// Returns 0 on success and 1 on failure, the reverse of rzSipFillCredentialStr. The stored header
// is cleared first, so it is empty after any failure.
int SipCommonComponentsBase::rzGenerateInitialAuthHeader() {
  m_initialAuthHeader.clear();
  if (!notifier() || !m_pPrivateUserId || viewOf(notifier()->GetSipPrivateUserId()).empty()) return 1;
  const std::string domain(viewOf(notifier()->GetSipHomeDomainAddress()));
  if (domain.empty()) return 1;

  // The digest user name carries no scheme: "sip:bob" gives "bob", and an identity without "sip:"
  // is used whole.
  const vesk::TextHalves identity = vesk::splitOnce(*m_pPrivateUserId, "sip:");
  const std::string userName(identity.found ? identity.after : identity.before);
  // Before a main connection has a request URI, the home domain stands in for it: the domain
  // "home.net" gives "sip:home.net".
  const char* requestUri = mainConnection() ? mainConnection()->getRequestURI() : nullptr;
  const std::string uri = requestUri ? requestUri : "sip:" + domain;

  std::string header =
      "Digest uri=\"" + uri + "\",username=\"" + userName + "\",response=\"\",realm=\"" + domain + "\",nonce=\"\"";
  // A header of 299 characters is still stored, one of 300 is refused.
  if (header.size() > kMaxInitialAuthHeader) return 1;
  m_initialAuthHeader = std::move(header);
  return 0;
}

// The SIM.

int SipCommonComponentsBase::rzImsInitiateAKA(const char* challenge, const RzAUTHUserData* userData,
                                              rze_auth_algo algorithm) {
  if (!challenge || !userData) {
    IMS_ERROR("SipCommonComponentsBase::rzImsInitiateAKA | input parameters NULL");
    return 0;
  }
  if (algorithm != kKelAuthAkaV1 && algorithm != kKelAuthAkaV2) {
    IMS_ERROR("SipCommonComponentsBase::rzImsInitiateAKA | input algo is not AKAv1/AKAv2");
    return 0;
  }
  // Either label passes whichever algorithm was asked for; the argument alone decides what is
  // computed.
  if (!vesk::contains(challenge, "AKAv1-MD5") && !vesk::contains(challenge, "AKAv2-MD5")) {
    IMS_TRACE("SipCommonComponentsBase::rzImsInitiateAKA | Auth Header does not contain AKAv1-MD5/AKAv2-MD5");
    return 0;
  }
  const auto nonce = nonceOf(challenge);
  const auto bytes = nonce ? randAndAutnOf(*nonce) : std::nullopt;
  if (!bytes) return 0;

  // repeatsPreviousRand must stay the first operand, because it also stores the new RAND; behind
  // the other test it could be skipped, and the next challenge would be compared with an outdated
  // value. A repetition is only traced, and the computation goes on.
  if (repeatsPreviousRand({bytes->data(), kKelAkaRandSize}) && CheckForRANDRepetition() == 1) {
    IMS_TRACE("SipCommonComponentsBase::rzImsInitiateAKA | RAND is repeated");
  }
  // RAND and AUTN are not copied: both pointers lead into the decoded nonce, AUTN directly behind
  // RAND, and hold good only until this method returns.
  const std::uint8_t* rand = vesk::asBytes(*bytes).data();
  const std::string_view label = algorithm == kKelAuthAkaV2 ? kAkaV2Label : std::string_view();
  return m_authenticator.compute({.algorithm = algorithm,
                                  .rand = rand,
                                  .randLength = kKelAkaRandSize,
                                  .autn = rand + kKelAkaRandSize,
                                  .autnLength = kKelAkaAutnSize,
                                  .label = label.data(),
                                  .labelLength = static_cast<std::uint32_t>(label.size()),
                                  .userData = *userData});
}

int SipCommonComponentsBase::rzImsInitiateCAVE(const char* challenge, const RzAUTHUserData* userData) {
  if (!challenge || !userData) {
    IMS_ERROR("SipCommonComponentsBase::rzImsInitiateCAVE | input parameters NULL");
    return 0;
  }
  const auto nonce = nonceOf(challenge);
  if (!nonce) return 0;
  // Here the nonce is hexadecimal text, two digits to a byte, and must decode to exactly the size
  // of a RAND, whereas the AKA path reads Base64 and tolerates further bytes.
  const auto randu = vesk::decodeHex(*nonce);
  if (!randu || randu->size() != kKelCaveRandSize) {
    IMS_ERROR("SipCommonComponentsBase::rzImsInitiateCAVE |  conversion to hex failed");
    return 0;
  }

  IMS_TRACE("SipCommonComponentsBase::rzImsInitiateCAVE RANDU:: %x%x%x", (*randu)[0], (*randu)[1], (*randu)[2]);
  if (repeatsPreviousRand(vesk::asText(*randu))) {
    IMS_TRACE("SipCommonComponentsBase::rzImsInitiateCAVE | RAND is repeated");
  }
  return m_authenticator.compute({.algorithm = kKelAuthCave,
                                  .isCave = 1,
                                  .rand = randu->data(),
                                  .randLength = kKelCaveRandSize,
                                  .userData = *userData});
}

bool SipCommonComponentsBase::repeatsPreviousRand(std::string_view rand) {
  // Compares and stores in one step, for AKA and CAVE alike: with "A" stored, "B" gives false and
  // is stored, and a second "B" then gives true.
  return std::exchange(m_previousRand, rand) == rand;
}

// The request must already hold a challenge, since the newest one is taken without a check for an
// empty list. Any scheme other than CAVE and AKAv2 is computed as AKAv1.
int SipCommonComponentsBase::rzImsCalculateAkaResponse(vesk::KeptRequest& request) {
  const vesk::ReceivedChallenge& challenge = request.challenges().back();
  // The request's address travels with the computation and comes back as the last argument of
  // rzImsProcessAuthCallBack. The request therefore has to outlive the computation, which is why
  // the destructor of KeptRequest cancels it.
  const RzAUTHUserData userData{&request, &rzImsProcessAuthCallBack};
  if (challenge.scheme == kAuthSchemeCave) return rzImsInitiateCAVE(challenge.text.c_str(), &userData);
  return rzImsInitiateAKA(challenge.text.c_str(), &userData,
                          challenge.scheme == kAuthSchemeAkaV2 ? kKelAuthAkaV2 : kKelAuthAkaV1);
}

void SipCommonComponentsBase::rzImsProcessAuthCallBack(eAUTH_MSG outcome, RzAuthResult* result, void* request) {
  const vesk::CallScope scope;
  // The cast is valid because rzImsCalculateAkaResponse registers this callback together with a
  // KeptRequest; another caller would have to pass the same type.
  auto& challenged = *static_cast<vesk::KeptRequest*>(request);
  vesk::Authenticator& authenticator = challenged.authenticator();
  IMS_TRACE("%s::rzImsProcessAuthCallBack | Entering Call back", authenticator.serviceName());
  authenticator.service().rzSipHandleAKAAuth(challenged, authenticator.takeSimResult(challenged, outcome, result));
}

// Registration restoration (3GPP TS 24.229, 5.1.2A.1.6): only the proxy that the device is registered with may ask.

int SipCommonComponentsBase::rzCheckForRegRestoration() {
  MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) {
    IMS_SERIOUS("SipCommonComponentsBase::rzCheckForRegRestoration | Critical member NULL");
    return 0;
  }
  SipClientConnection* response = activeResponse();
  // The body has to be present and of the right type, but its XML is not read; the decision rests
  // on the sender's identity below.
  if (!response || response->body().empty() || response->headerValue("Content-Type") != "application/3gpp-ims+xml") {
    IMS_TRACE("SipCommonComponentsBase::rzCheckForRegRestoration | RegRestoration case:%d", 0);
    return 0;
  }

  const char* assertedIdentity = response->getHeader("P-Asserted-Identity");
  const std::string serviceRoute(viewOf(config->GetServiceRoute(m_eMirelConfigId)));
  if (!assertedIdentity || serviceRoute.empty()) {
    IMS_ERROR("SipCommonComponentsBase::rzCheckForRegRestoration | pPAssertedId is NULL or pServiceRoute is NULL");
    return 0;
  }
  SipAddress sender(assertedIdentity);
  // The sender matches if its URI occurs anywhere in the service route. The test for an empty URI
  // has to come first, since every text contains the empty one.
  const bool isRestoration = sender.lastError() == kErrNone && !sender.getURI().empty() &&
                             vesk::contains(serviceRoute, sender.getURI().view());
  if (!isRestoration) {
    IMS_TRACE(
        "SipCommonComponentsBase::rzCheckForRegRestoration | P-Asserted-Identity header uri does not match the uri in "
        "ServiceRoute or Path");
  }
  IMS_TRACE("SipCommonComponentsBase::rzCheckForRegRestoration | RegRestoration case:%d", isRestoration);
  return isRestoration;
}

rzErrorCodes SipCommonComponentsBase::codeForServerTimeout(rzErrorCodes failure) {
  IMS_TRACE("%s::notifyResponse | 504 recieved", m_authenticator.serviceName());
  if (!rzCheckForRegRestoration()) return failure;
  IMS_TRACE("%s::notifyResponse | CC_REG_RESTORATION case", m_authenticator.serviceName());
  // The original failure is kept aside, because the caller gets CC_REG_RESTORATION in its place
  // and could not recover it otherwise.
  m_failureBehindRestoration = failure;
  return CC_REG_RESTORATION;
}
