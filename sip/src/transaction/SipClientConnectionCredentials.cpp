// Answering a 401 or 407 (RFC 3261, 22).

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/HeaderEncoding.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/Credentials.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/transaction/ChallengeAnswer.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"

using namespace vesk::sip_status;

namespace {

// Answers a digest challenge on a client connection along two paths. On the first, the caller
// passes a record holding the challenge and the secrets; the computed value goes onto the message,
// into the configuration and into m_credentials. On the second, user names and passwords are
// stored by realm beforehand, and rzBuildAndSend later looks up the challenge's realm, computes
// the value, rebuilds the request, attaches the value and sends. Both paths meet in
// setCredentialsHeader, which picks the header name from the status. Two further methods take
// plain strings: one hands back the bare digest text, the other sets a token header.
constexpr const char* kFirstNonceCount = "00000000";
constexpr const char* kResendClientNonce = "12345678";

// Without a length the password is a text, but only where the challenge rules out a key.
std::string_view passwordOf(const rzCredentialsStruct& record, const vesk::Challenge& challenge) {
  const auto* password = reinterpret_cast<const char*>(record.m_pPassword);
  if (!password) return "";
  // An explicit length lets the password be raw bytes, so a zero byte inside it does not cut it
  // short.
  if (record.m_passwordLength > 0) return {password, record.m_passwordLength};
  const auto algorithm = challenge.parameter("algorithm");
  // A challenge without an algorithm counts as one that may want a key, so the password stays
  // empty just as for AKAv1-MD5. With algorithm=MD5 the text is used up to its terminating null.
  return algorithm && !vesk::contains(*algorithm, "AKAv1-MD5") ? password : "";
}

const char* logNameOfCredentials(std::string_view header) {
  return header == "Authorization" ? "AUTHORIZATION_STR" : "PROXY_AUTHORIZATION";
}

// The password and the body are views into the record, so the record must outlive the result. A
// body with a positive length is taken by that length, otherwise as null-terminated text.
vesk::DigestInput inputOf(const rzCredentialsStruct& record, const vesk::Challenge& challenge) {
  return {.userName = record.m_pUsername,
          .password = passwordOf(record, challenge),
          .method = record.m_pMethod,
          .uri = record.m_pDigestURI,
          .nonceCount = record.m_pNonceCount,
          .clientNonce = record.m_pCnonce,
          .body = record.m_pEntityBody && record.m_entityBodyLength > 0
                      ? std::string_view(record.m_pEntityBody, record.m_entityBodyLength)
                      : vesk::viewOf(record.m_pEntityBody)};
}

// Reads the stored count for this id and returns the one to use next. A stored count that is not
// eight characters long, an empty one included, is replaced by 00000000 first.
std::string nextNonceCount(MirelConfig& config, RZ_SIP_MIREL_ID id) {
  std::string count(vesk::viewOf(config.GetNc(id)));
  if (count.size() != std::string_view(kFirstNonceCount).size()) count = kFirstNonceCount;
  // The increment writes into the string's own buffer, which is why the length had to be settled
  // above.
  RzSipDigest::IncrementNcByOne(count.data(), id);
  return count;
}

}  // namespace

void SipClientConnection::setCredentials(rzCredentialsStruct* credentials) {
  // Cleared before the first check, so each early return leaves no value from an earlier challenge
  // behind.
  m_credentials.setLatestValue({});
  if (!credentials) {
    SIP_TRACE("SipClientConnection::setCredentials || Parameters are NULL ");
    return;
  }
  if (!config()) {
    SIP_SERIOUS("SipClientConnection::setCredentials | Critical member NULL");
    VeskSetLastErrorCode(kErrNoMemory);
    return;
  }
  const auto challenge = vesk::Challenge::read(vesk::viewOf(credentials->m_pAuthChallange));
  if (!challenge) {
    SIP_ERROR("SipClientConnection::setCredentials() :sipheadr parsing error");
    return;
  }

  const vesk::DigestInput input = inputOf(*credentials, *challenge);
  // The configured scheme decides, not the challenge. learnChallenge sets that scheme to MD5 when
  // a 401 or 407 names MD5 or no algorithm at all.
  const auto value = config()->GetAuthScheme() == kAuthSchemeCave
                         ? vesk::caveCredentials(*challenge, input)
                         : vesk::digestCredentials(*challenge, input, vesk::QopForm::kToken);
  // The value becomes one header line. A line break in it, say from the user name, would end that
  // header early and turn the rest into another one.
  if (!value || vesk::hasLineBreak(*value)) {
    SIP_SERIOUS("SipClientConnection::setCredentials() : The challenge cannot be answered with these credentials");
    VeskSetLastErrorCode(kErrInvalidArgument);
    return;
  }
  setCredentialsHeader(rzSipGetStatusCode(), *value);
  // learnChallenge reads this stored header again at the next challenge and resets the nonce count
  // when the nonce differs.
  config()->SetAuthHeader(value->c_str(), configId());
  m_credentials.setLatestValue(*value);
}

void SipClientConnection::setCredentialsHeader(int challengeStatus, std::string_view value) {
  // 401 comes from the server itself and 407 from a proxy, so the names differ. Any status other
  // than 401 selects the proxy name.
  const char* name = challengeStatus == kUnauthorized ? "Authorization" : "Proxy-Authorization";
  // Kept for an INVITE whatever the status is, and before the message is touched, so it is there
  // even if the replacement below fails.
  if (hasMethod("INVITE")) m_credentials.setInviteHeader({name, std::string(value)});

  // Without a 401 or 407 the message itself stays as it is. With status 200 on an INVITE, for
  // instance, the value is kept under the proxy name but no header changes.
  const bool isChallenged = challengeStatus == kUnauthorized || challengeStatus == kProxyAuthenticationRequired;
  if (isChallenged && !replaceTopValue(name, value)) {
    SIP_ERROR("SipClientConnection::setCredentials|rzSipSetHeader on %s failed", logNameOfCredentials(name));
  }
}

// Computes the digest text alone: no header is set and nothing is stored. On success the caller
// owns the copy in *response.
void SipClientConnection::setCredentials(const char* challenge, const char* userName, const char* password,
                                         const char* clientNonce, const char* digestUri, const char* nonceCount,
                                         const char* method, const char* entityBody, const char* extraA2,
                                         char** response) {
  // This return and the one after a failed parse leave *response untouched, so the caller should
  // set it to null beforehand to tell them from success.
  if (!challenge || !userName || !password || !clientNonce || !digestUri || !nonceCount || !method || !entityBody ||
      !extraA2 || !response) {
    SIP_TRACE("SipClientConnection::setCredentials || Parameters are NULL ");
    return;
  }
  const auto parsed = vesk::Challenge::read(challenge);
  if (!parsed) {
    SIP_ERROR("SipClientConnection::setCredentials() | sipheader parsing error");
    return;
  }
  // The fields are matched by position, so this list must follow the declaration order of
  // DigestInput; reordering its text fields would compile and give a wrong digest.
  const auto digest = vesk::computeDigest(
      *parsed, {userName, password, method, digestUri, nonceCount, clientNonce, entityBody, extraA2, "auth-int"});
  *response = digest ? vesk::copyText(vesk::MemoryCategory::kSip, digest->text).release() : nullptr;
  // Null here means either that no digest could be computed or that the copy failed; both end in
  // the same error code.
  if (!*response) {
    SIP_SERIOUS("SipClientConnection::setCredentials() : Strdup failed");
    VeskSetLastErrorCode(kErrNoMemory);
  }
}

void SipClientConnection::setTokenCredentials(const char* challenge, const char* userName, const char* method) {
  if (!challenge || !userName || !method) {
    SIP_TRACE("SipClientConnection::setTokenCredentials || Parameters are NULL ");
    return;
  }
  const auto parsed = vesk::Challenge::read(challenge);
  if (!parsed) {
    SIP_ERROR("SipClientConnection::setTokenCredentials | sipheader parsing error");
    return;
  }
  // No status is at hand, so the method picks the header: a REGISTER is answered to the registrar,
  // anything else to a proxy. The comparison is case-sensitive.
  const bool isRegister = std::string_view(method) == "REGISTER";
  const char* name = isRegister ? "Authorization" : "Proxy-Authorization";
  if (!replaceTopValue(name, vesk::tokenCredentials(*parsed, userName, isRegister))) {
    SIP_ERROR("SipClientConnection::setTokenCredentials|rzSipSetHeader on %s failed", logNameOfCredentials(name));
  }
}

// Replaces the header kept for the INVITE with a ready-made one, name included, provided that it
// parsed.
void SipClientConnection::rzSipSetInviteAuth(SipHeader* authorization) {
  if (!authorization) {
    SIP_ERROR("SipClientConnection::rzSipSetInviteAuth | Input parameter is null");
  } else if (authorization->lastError() != kErrNone) {
    SIP_ERROR("SipClientConnection::rzSipSetInviteAuth | sipHeader parsing failed");
  } else {
    m_credentials.setInviteHeader({authorization->getName().c_str(), authorization->getHeaderValue().c_str()});
  }
}

// Credentials by realm.

int SipClientConnection::rzSipAddCredentialsToList(const char* userName, const char* password, const char* realm) {
  // Refuses null but accepts empty strings; the three-string setCredentials is stricter. Returns 1
  // when stored and 0 when refused.
  if (!userName || !password || !realm) {
    SIP_ERROR("SipClientConnection::rzSipAddCredentialsToList | Input Param is null");
    return 0;
  }
  m_credentials.add({userName, password, realm});
  return 1;
}

const vesk::RealmCredentials* SipClientConnection::rzSipGetCredentialsForMatchingRealm(const char* realm) const {
  if (realm) return m_credentials.find(realm);
  SIP_ERROR("SipClientConnection::rzSipGetCredentialsForMatchingRealm | Input Param is null");
  return nullptr;
}

void SipClientConnection::rzSipDeleteAllAuthCredentials() {
  SIP_TRACE("SipClientConnection::rzSipDeleteAllAuthCredentials()");
  m_credentials.clearRealms();
}

void SipClientConnection::setCredentials(const char* userName, const char* password, const char* realm) {
  const bool isNull = !userName || !password || !realm;
  if (isNull || !*userName || !*password || !*realm) {
    SIP_ERROR("SipClientConnection::setCredentials | parameters are %s ", isNull ? "null" : "Empty");
    VeskSetLastErrorCode(isNull ? kErrNullArgument : kErrInvalidArgument);
    return;
  }
  rzSipAddCredentialsToList(userName, password, realm);
  // The array overload reads this code after each row to decide whether to go on, so success has
  // to be stated too.
  VeskSetLastErrorCode(kErrNone);
}

// The three arrays run in parallel and end at the first index where all three entries are null, so
// each needs a null at that same index.
void SipClientConnection::setCredentials(const char* const* passwords, const char* const* userNames,
                                         const char* const* realms) {
  if (!passwords || !userNames || !realms) {
    SIP_ERROR("SipClientConnection::setCredentials | Pparameters are null ");
    VeskSetLastErrorCode(kErrNullArgument);
    return;
  }
  // An error left over from an earlier call would otherwise keep the loop from starting.
  VeskSetLastErrorCode(kErrNone);
  // Stops at the first bad row and keeps the rows before it. With users {a, b, null}, passwords
  // {p, null, null} and realms {x, y, null}, row 0 is stored and row 1 ends the loop with
  // kErrNullArgument.
  for (std::size_t i = 0; rzSipGetLastErrorCode() == kErrNone && (passwords[i] || userNames[i] || realms[i]); ++i) {
    setCredentials(userNames[i], passwords[i], realms[i]);
  }
}

// Sending again.

void SipClientConnection::rzBuildAndSend(const char* challenge, short status) {
  const vesk::CallScope scope;
  if (!challenge) {
    SIP_ERROR(" SipClientConnection::rzBuildAndSend | Null Parameter");
    return;
  }
  // renewRequest carries the Call-ID over to the new request, so there must be one.
  if (callId().empty()) {
    SIP_ERROR("SipClientConnection::rzBuildAndSend | rzSipGetHeader is return null");
    return;
  }
  if (!config() || requestUri().empty() || method().empty()) {
    SIP_SERIOUS("SipClientConnection::%s", requestUri().empty() ? "setCredentials | DIGEST URI IS NULL"
                                           : method().empty()   ? "rzBuildAndSend | rzSipGetMethod RETURN NULL"
                                                                : "rzBuildAndSend | pVeskSipLib is NULL");
    VeskSetLastErrorCode(kErrNoMemory);
    return;
  }
  // Computed before the request is rebuilt, so a challenge that cannot be answered leaves the
  // request's headers alone.
  const auto value = answerFromRealmList(challenge);
  if (!value) return;

  // The dummy notifier is passed as null, because a null sender is what marks a request as
  // anonymous; rzSipInitRequest then fetches the dummy again by itself.
  renewRequest(notifier() && notifier()->isDummy() ? nullptr : notifier());
  // Must follow renewRequest, which builds the headers anew.
  setCredentialsHeader(status, *value);
  rzSipSend();
}

std::optional<std::string> SipClientConnection::answerFromRealmList(const char* challenge) {
  const auto parsed = vesk::Challenge::read(challenge);
  if (!parsed) {
    SIP_ERROR("SipClientConnection::rzBuildAndSend | parsing SipHeader error");
    return std::nullopt;
  }
  const vesk::RealmCredentials* entry = m_credentials.find(parsed->parameter("realm").value_or(""));
  if (!entry) {
    SIP_ERROR("SipClientConnection::rzBuildAndSend| no matching Credentials found for therealm");
    return std::nullopt;
  }

  // Taken after the realm was found, so a failed lookup uses up no count. It needs a named
  // variable because the input below points into its text.
  const std::string nonceCount = nextNonceCount(*config(), configId());
  const vesk::DigestInput input{.userName = entry->userName.c_str(),
                                .password = entry->password,
                                .method = rzSipGetMethod(),
                                .uri = rzSipGetRequestURI(),
                                .nonceCount = nonceCount.c_str(),
                                .clientNonce = kResendClientNonce,
                                .body = outgoingBody(),
                                .defaultQop = outgoingBody().empty() ? nullptr : "auth-int"};
  auto value = vesk::digestCredentials(*parsed, input, vesk::QopForm::kQuoted);
  if (!value) {
    SIP_SERIOUS("SipClientConnection::rzBuildAndSend | The challenge cannot be answered");
    VeskSetLastErrorCode(kErrInvalidArgument);
  }
  return value;
}

// The same request as a new transaction (RFC 3261, 22.2).
void SipClientConnection::renewRequest(SipConnectionNotifier* sender) {
  // This connection may show the challenge by now, whose To has a tag that the request did not have.
  const char* sentTo = currentTransaction() ? currentTransaction()->rzSipGetTransToValue() : nullptr;
  // Owned copies, since rzSipInitRequest rebuilds the headers that these views look into.
  const std::string to(sentTo ? sentTo : headerValue("To"));
  const std::string from(headerValue("From"));
  const std::string id(callId());
  const std::string uri(requestUri());

  rzSipInitRequest(std::string(method()).c_str(), sender);
  if (!to.empty()) replaceTopValue("To", to);
  if (!from.empty()) replaceTopValue("From", from);
  // The retry stays in the same call, so the Call-ID just generated is replaced by the old one.
  replaceTopValue("Call-ID", id);
  if (const SipDialog* dialog = rzSipGetActiveDialog(); dialog && isMidDialog()) dialog->routeRequest(*this);
  // Set after the dialog has routed the request, so the URI that was sent before has the last
  // word.
  rzSipSetReqURI(uri.c_str());
  rzAttachTempHeaders();
}
