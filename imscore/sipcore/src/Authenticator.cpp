/*
 * Turns the challenge of a 401 or 407 response into credentials on the next request, using either
 * the set password or a result from the SIM. accept() files the challenge with the request and
 * says whether the password will do; if not, compute() asks the SIM and takeSimResult() puts the
 * outcome into the newest challenge, so accept() must have come first. authorize() then writes the
 * credentials, or answers ahead of a challenge from what earlier ones left behind. The challenge
 * text and nonce count are shared through MirelConfig under the service's config id, while its
 * authentication scheme is also seen by other services, which is why the scheme is changed and put
 * back with care.
 */
#include "imscore/sipcore/inc/Authenticator.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/sipcore/inc/SipCommonComponentsBase.h"
#include "sip/inc/connection/RzSipDigest.h"
#include "sip/inc/syntax/Credentials.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/OvBase64.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/transaction/SipClientConnection.h"

namespace vesk {
namespace {

// A result of exactly 50 bytes still passes; at 51 simBytes() gives an empty view.
constexpr std::uint32_t kMaxSimResultSize = 50;
// The nonce count of a digest is written as eight hexadecimal digits; the text type adds one place
// for the NUL.
constexpr std::size_t kNonceCountDigits = 8;
constexpr int kHexadecimal = 16;

struct Algorithm {
  std::string_view name;
  eRz_AuthScheme scheme;
};

// The CAVE entry counts only under the policy that knows CAVE; schemeOf() passes over it
// otherwise.
constexpr Algorithm kAlgorithms[] = {
    {"MD5", kAuthSchemeMd5},
    {"AKAv1-MD5", kAuthSchemeAkaV1},
    {"AKAv2-MD5", kAuthSchemeAkaV2},
    {"CAVE", kAuthSchemeCave},
};

using NonceCountText = std::array<char, kNonceCountDigits + 1>;

// DecToHex is told no buffer size, so the array must have room for all that it writes. The array
// is returned by value: a caller may pass data() of the temporary to a call, but must not keep
// that pointer beyond the statement.
NonceCountText nonceCountText(std::uint32_t count) {
  NonceCountText text{};
  RzSipDigest::DecToHex(static_cast<int>(count), text.data());
  return text;
}

// Three bytes become four characters and a started group counts as a full one: 16 bytes give (16 +
// 2) / 3 * 4 = 24. The size passed on is one larger because a std::string has a NUL after its last
// character, where the encoder may put its own.
std::string toBase64(std::string_view bytes) {
  std::string text((bytes.size() + 2) / 3 * 4, '\0');
  OvBase64::EncodeBase64(bytes.data(), static_cast<int>(bytes.size()), text.data(), static_cast<int>(text.size() + 1));
  return text;
}

// Empty unless the length is plausible.
std::string_view simBytes(const std::uint8_t* bytes, std::uint32_t length) {
  // The view borrows the caller's bytes and must not outlive them.
  if (!bytes || length > kMaxSimResultSize) return {};
  return {reinterpret_cast<const char*>(bytes), length};
}

// The status whose header carries the initial authorization; 0 when that is off.
int statusOf(KelInitialAuth setting) {
  if (setting == kInitialAuthNone) return 0;
  // A setting other than none and Authorization counts as the proxy's.
  return setting == kInitialAuthAuthorization ? kStatusUnauthorized : kStatusProxyAuthenticationRequired;
}

}  // namespace

// A SIM result takes precedence over m_pPassword wherever a password is picked, so it has to go or
// the new password would stay unused.
void Authenticator::setPassword(std::string_view password) {
  m_pPassword = password;
  m_simPassword.reset();
}

// Challenges.

ChallengeVerdict Authenticator::accept(SipConnection& response, KeptRequest& request) {
  // A status other than 401 is read as a proxy challenge, so callers should pass only responses
  // that carry one of the two.
  const int status = response.rzSipGetStatusCode();
  const char* name = status == kStatusUnauthorized ? "WWW-Authenticate" : "Proxy-Authenticate";
  std::string text(response.headerValue(name));
  if (text.empty() || SipHeader::validate(name, text) != kErrNone) return ChallengeVerdict::kMissing;

  // This may append an algorithm to the text, so it has to run before the text is stored in the
  // configuration and in the request.
  const std::optional<eRz_AuthScheme> scheme = schemeOf(text);
  if (!scheme) return ChallengeVerdict::kUnsupported;

  // These two outlive the request: answerAhead() and statusToAnswerAhead() use them for later
  // requests that have met no challenge themselves.
  m_lastScheme = *scheme;
  m_nChallengeStatus = status;
  // MD5 is answered with the set password; a SIM result left from an earlier AKA challenge would
  // otherwise be taken below.
  if (*scheme == kAuthSchemeMd5) m_simPassword.reset();
  if (MirelConfig* config = MirelConfig_SO::Instance()) {
    config->SetAuthHeader(text.c_str(), m_service.configId());
    if (m_policy.scheme != AuthPolicy::Scheme::kOwn) config->SetAuthScheme(*scheme);
  }
  // When the resend is refused, the request keeps its earlier challenges and any SIM computation
  // goes on.
  if (!request.countResend()) return ChallengeVerdict::kTooMany;

  // A computation still running belongs to an older challenge, and takeSimResult() would write its
  // result into the new one.
  cancelComputation(&request);
  std::vector<ReceivedChallenge>& challenges = request.challenges();
  // One challenge is kept per status, the newest last. With 401 and 407 kept, another 401 leaves
  // 407, 401, and a resend answers both.
  std::erase_if(challenges, [&](const ReceivedChallenge& earlier) { return earlier.status == status; });
  // CAVE shows the start of its password on the wire, so only the SIM may supply that.
  std::string password = *scheme == kAuthSchemeCave ? "" : m_simPassword.value_or(m_pPassword);
  challenges.push_back({status, std::move(text), *scheme, std::move(password)});
  return *scheme == kAuthSchemeMd5 ? ChallengeVerdict::kAnswer : ChallengeVerdict::kNeedsSim;
}

// A challenge that names no algorithm is given MD5.
std::optional<eRz_AuthScheme> Authenticator::schemeOf(std::string& challenge) const {
  // Under this policy the text is neither searched nor changed, and whatever algorithm it names is
  // answered as MD5.
  if (m_policy.algorithms == AuthPolicy::Algorithms::kPasswordOnly) return kAuthSchemeMd5;

  const auto parameter = findAuthParameter(challenge, "algorithm");
  if (!parameter || parameter->value.empty()) {
    IMS_TRACE("%s::notifyResponse | Algorithm  not present Defaulting to MD5", m_policy.service);
    // Added only when the parameter is absent; one that is present but empty also means MD5, but a
    // second one would make the challenge ambiguous.
    if (!parameter) challenge += ",algorithm=MD5";
    return kAuthSchemeMd5;
  }
  const bool knowsCave = m_policy.algorithms == AuthPolicy::Algorithms::kMd5AkaAndCave;
  for (const Algorithm& known : kAlgorithms) {
    if (known.name == parameter->value && (knowsCave || known.scheme != kAuthSchemeCave)) return known.scheme;
  }
  // An algorithm outside the table, or CAVE where the policy lacks it, makes accept() report
  // kUnsupported.
  return std::nullopt;
}

// Credentials.

bool Authenticator::authorize(SipClientConnection& connection, KeptRequest& request) {
  // Returns true also when there is nothing to add, so true does not prove that the request
  // carries credentials. False comes only from a missing request URI, which a digest needs.
  MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) return true;
  const int statusAhead = statusToAnswerAhead(connection, *config);
  if (!request.isChallenged() && statusAhead == 0) return true;

  // A copy is needed: answering overwrites the stored header, and the same text is both the
  // challenge to answer ahead and the value put back afterwards.
  const std::string stored(viewOf(config->GetAuthHeader(m_service.configId())));
  bool isAnswered = false;
  if (request.isChallenged() || !stored.empty()) {
    if (connection.requestUri().empty()) return false;
    const std::string_view body = request.body().bytes();
    isAnswered = request.isChallenged() ? answerOwnChallenges(connection, *config, request)
                                        : answerAhead(connection, *config, {statusAhead, stored}, body);
    // setCredentials has left its result in the challenge's place.
    config->SetAuthHeader(stored.c_str(), m_service.configId());
  }
  if (!isAnswered) addInitialCredentials(connection);
  return true;
}

// Whose header a request that has met no challenge carries: that of a 401, of a 407, or none (0).
int Authenticator::statusToAnswerAhead(SipClientConnection& connection, const MirelConfig& config) const {
  // The status of the last challenge wins if the policy keeps answering, then a challenge status
  // that the connection itself shows, and last the configured initial authorization.
  if (m_policy.keepsAnswering && m_nChallengeStatus != 0) return m_nChallengeStatus;
  const int shown = connection.rzSipGetStatusCode();
  return isChallenge(shown) ? shown : statusOf(config.GetInitialAuth());
}

// Answers each kept challenge, so a request challenged by both a server and a proxy carries
// credentials for both. One that cannot be answered is skipped, and the result is true if at least
// one succeeded.
bool Authenticator::answerOwnChallenges(SipClientConnection& connection, MirelConfig& config, KeptRequest& request) {
  bool isAnswered = false;
  for (ReceivedChallenge& challenge : request.challenges()) {
    // The configuration counts for the challenge that it stores, which is the newest.
    const bool isNewest = &challenge == &request.challenges().back();
    // Older challenges count on from their own last number, since the shared count now belongs to
    // another nonce.
    challenge.nonceCount = isNewest ? nextNonceCount(config) : challenge.nonceCount + 1;
    if (m_policy.scheme != AuthPolicy::Scheme::kOwn) config.SetAuthScheme(challenge.scheme);

    if (!answer(connection, config, challenge, request.body().bytes())) continue;
    // Has to follow answer(), because it edits the credentials just written and clears the state
    // that answer() reads.
    rzSipHandleAKAFailure(connection, challenge);
    isAnswered = true;
  }
  return isAnswered;
}

// The challenge is taken by value: the password and count filled in here serve this one request.
bool Authenticator::answerAhead(SipClientConnection& connection, MirelConfig& config, ReceivedChallenge stored,
                                std::string_view body) {
  // Set before the scheme is read back, so that this policy answers with MD5 whatever another
  // service left there.
  if (m_policy.scheme == AuthPolicy::Scheme::kSharedMd5) config.SetAuthScheme(kAuthSchemeMd5);
  const eRz_AuthScheme scheme = m_policy.scheme == AuthPolicy::Scheme::kOwn ? m_lastScheme : config.GetAuthScheme();
  if (scheme == kAuthSchemeToken) {
    connection.setTokenCredentials(stored.text.c_str(), m_service.privateUserId(), connection.rzSipGetMethod());
    return false;
  }

  const bool isDigest = scheme == kAuthSchemeMd5 || scheme == kAuthSchemeAkaV1 || scheme == kAuthSchemeAkaV2;
  // A scheme that is not a digest is answered ahead only if initial authorization is configured.
  if (!isDigest && config.GetInitialAuth() == kInitialAuthNone) return false;
  stored.password = m_simPassword.value_or(m_pPassword);
  stored.nonceCount = nextNonceCount(config);
  return answer(connection, config, stored, body);
}

// Reads the stored hexadecimal count, adds one and stores it at once, so a number is used up even
// if the answer then fails. A stored "0000000f" is 15 and gives 16, hexadecimal 10; if no number
// can be read, the count starts at 1.
std::uint32_t Authenticator::nextNonceCount(MirelConfig& config) const {
  const std::string_view last = viewOf(config.GetNc(m_service.configId()));
  std::uint32_t count = 0;
  std::from_chars(last.data(), last.data() + last.size(), count, kHexadecimal);
  config.SetNc(nonceCountText(++count).data(), m_service.configId());
  return count;
}

// Returns false without touching the connection's credentials if the record cannot be filled. The
// password goes with its length because an AKAv1 one is raw bytes and may contain a NUL.
bool Authenticator::answer(SipClientConnection& connection, MirelConfig& config, const ReceivedChallenge& challenge,
                           std::string_view body) const {
  // A resynchronisation is signed with an empty password (RFC 3310, 3.4).
  const bool hasPassword = !challenge.password.empty() && challenge.akaState != AkaState::kResynchronise;
  rzCredentialsStruct record;
  if (!SipCommonComponentsBase::rzSipFillCredentialStr(
          &record, challenge.text.c_str(), m_service.privateUserId(), hasPassword ? challenge.password.data() : nullptr,
          hasPassword ? static_cast<unsigned int>(challenge.password.size()) : 0, m_service.GetCnonceStr(),
          connection.getRequestURI(), nonceCountText(challenge.nonceCount).data(), connection.rzSipGetMethod(), body)) {
    return false;
  }

  // setCredentials chooses the header by the status that the connection shows, and the CAVE form by the shared scheme.
  // Another service may have left that at CAVE, which would give this password away.
  const short shown = connection.rzSipGetStatusCode();
  const bool isForeignCave = config.GetAuthScheme() == kAuthSchemeCave && challenge.scheme != kAuthSchemeCave;
  // Status and scheme are borrowed for this one call. No return may come between here and the
  // restoring lines, or the connection would show a false status and other services a false
  // scheme.
  connection.rzSipSetStatusCode(static_cast<short>(challenge.status));
  if (isForeignCave) config.SetAuthScheme(challenge.scheme);
  connection.setCredentials(&record);
  if (isForeignCave) config.SetAuthScheme(kAuthSchemeCave);
  connection.rzSipSetStatusCode(shown);
  return connection.latestCredentials() != nullptr;
}

// Tells the network, in the credentials just set, what the SIM has found wrong (3GPP TS 24.229, 5.1.1.5.3).
void Authenticator::rzSipHandleAKAFailure(SipClientConnection& connection, ReceivedChallenge& challenge) {
  // Cleared as it is read, so the failure is reported once and a later answer to the same
  // challenge is an ordinary one.
  const AkaState state = std::exchange(challenge.akaState, AkaState::kNone);
  if (state == AkaState::kNone) return;

  std::string credentials = connection.latestCredentials();
  if (state == AkaState::kResynchronise) {
    credentials += ",auts=\"" + challenge.auts + '"';
  } else if (const auto response = findAuthParameter(credentials, "response")) {
    // The value is a view into this very string, which makes the subtraction its offset; the view
    // must not be used after the replacement.
    credentials.replace(response->value.data() - credentials.data(), response->value.size(), "\"\"");
  }
  connection.setCredentialsHeader(challenge.status, credentials);
}

// The fallback when no challenge was answered. If the service fails to generate the header, the
// request stays as it is.
void Authenticator::addInitialCredentials(SipClientConnection& connection) {
  const MirelConfig* config = MirelConfig_SO::Instance();
  const int status = config ? statusOf(config->GetInitialAuth()) : 0;
  if (status == 0) return;

  IMS_TRACE("%s | First Auth Header", m_policy.service);
  if (m_service.rzGenerateInitialAuthHeader() != 0) return;
  connection.setHeader(status == kStatusUnauthorized ? "Authorization" : "Proxy-Authorization",
                       m_service.initialAuthHeader());
}

// The SIM.

bool Authenticator::compute(const KelAuthRequest& request) {
  if (rzKelGetAuthenticationInfo(&request) == WT_AKA_AUTH_FAILURE) {
    IMS_ERROR("SipCommonComponentsBase::rzImsInitiateAKA | rzKelGetAuthenticationInfo returned WT_AKA_AUTH_FAILURE");
    return false;
  }
  // Recorded only once the SIM has accepted the request, so a failed one leaves nothing to cancel,
  // and only once each, so none is cancelled twice.
  if (std::find(m_computations.begin(), m_computations.end(), request.userData) == m_computations.end()) {
    m_computations.push_back(request.userData);
  }
  return true;
}

bool Authenticator::isComputing(const void* owner) const {
  return std::any_of(m_computations.begin(), m_computations.end(),
                     [&](const RzAUTHUserData& computation) { return computation.owner == owner; });
}

// The owner is the address of the kept request; accept() and takeSimResult() use the same key.
void Authenticator::cancelComputation(const void* owner) {
  std::erase_if(m_computations, [&](const RzAUTHUserData& computation) {
    if (computation.owner == owner) rzKelCancelAuthenticationInfo(&computation);
    return computation.owner == owner;
  });
}

void Authenticator::cancelComputations() {
  for (const RzAUTHUserData& computation : m_computations) rzKelCancelAuthenticationInfo(&computation);
  m_computations.clear();
}

// The finished computation is removed without a cancel. The request must hold a challenge, since
// back() of an empty vector is undefined.
SimOutcome Authenticator::takeSimResult(KeptRequest& request, eAUTH_MSG outcome, const RzAuthResult* result) {
  std::erase_if(m_computations, [&](const RzAUTHUserData& computation) { return computation.owner == &request; });
  ReceivedChallenge& challenge = request.challenges().back();
  const RzAuthResult data = result ? *result : RzAuthResult{};

  switch (outcome) {
    case kKelAuthResponse: {
      const std::string_view response = simBytes(data.response, data.responseLength);
      if (response.empty()) {
        IMS_ERROR("%s::rzImsProcessAuthCallBack | password too long", m_policy.service);
        return SimOutcome::kUnusable;
      }
      // AKAv1 uses the raw bytes as the password, the other schemes their Base64 form, so 16 bytes
      // become 24 characters.
      challenge.password = challenge.scheme == kAuthSchemeAkaV1 ? std::string(response) : toBase64(response);
      // Kept for later requests too, until an MD5 challenge or setPassword() drops it.
      m_simPassword = challenge.password;
      return SimOutcome::kPassword;
    }
    case kKelAuthResynchronise:
      if (!result) return SimOutcome::kUnusable;
      // The challenge's password may stay, as answer() ignores it in this state;
      // rzSipHandleAKAFailure() later adds the auts text.
      challenge.akaState = AkaState::kResynchronise;
      challenge.auts = toBase64(simBytes(data.auts, data.autsLength));
      return SimOutcome::kResynchronise;
    case kKelAuthNetworkRejected:
      challenge.akaState = AkaState::kNetworkRejected;
      return SimOutcome::kNetworkRejected;
    case kKelAuthFailed:
      return SimOutcome::kFailed;
  }
  // Reached for an outcome that none of the cases names.
  return SimOutcome::kUnusable;
}

}  // namespace vesk
