/*
 * Answers a 401 or 407 response with Digest credentials and sends the request again. Both entry
 * points read the challenge from the response header, hash it with the user and password, lay out
 * the answer as a header and leave the rest to sendAnswer(). They differ in the user that is
 * hashed and in the layout. The m_Cnonce that GetCnonceStr() sets goes into both hash and header,
 * so it must not change between the two, and both entry points share the retry count.
 */
#include "base/Log.h"
#include "base/Text.h"
#include "http/HttpConnection.h"
#include "platform/KelTask.h"
#include "sip/inc/connection/RzSipDigest.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipString.h"

namespace {

constexpr uint16_t kUnauthorized = 401;
constexpr uint16_t kProxyAuthenticationRequired = 407;
// Goes into the hash as well as into the header, and the two have to agree. Each answer uses the
// same count.
constexpr const char* kNonceCount = "00000001";

// A value of our own as a quoted string.
std::string quoted(std::string_view value) {
  std::string text = "\"";
  for (const char c : value) {
    // Escaped so that the value cannot end the quoted string early: a"b becomes "a\\"b".
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text + '"';
}

// A value of the challenge, which keeps the escapes that it came with.
std::string echoed(const std::optional<std::string>& value) { return '"' + value.value_or("") + '"'; }

// Takes at most one quote from each end, independently of the other end. A text that is a single
// quote becomes empty, because the first step leaves nothing for the second.
std::string_view withoutOuterQuotes(std::string_view text) {
  if (text.starts_with('"')) text.remove_prefix(1);
  if (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

}  // namespace

// The parameters of one challenge without their outer quotes, and what was computed from them. One
// that the server left out has no value, which is kept apart from an empty one because the second
// form and the hash skip it.
struct HttpConnection::Challenge {
  std::optional<std::string> realm;
  std::optional<std::string> nonce;
  std::optional<std::string> opaque;
  std::optional<std::string> offeredQop;

  // Set by computeResponse. The qop is the one that was hashed, or empty.
  std::string qop;
  std::string response;

  // Writes realm, nonce and qop even when they are empty; opaque alone is left out if the server
  // sent none.
  std::string answer(const std::string& user, const std::string& uri, const std::string& cnonce) const {
    return "Digest username=" + quoted(user) + ",realm=" + echoed(realm) + ",uri=" + quoted(uri) +
           ",qop=" + quoted(qop) + ",nonce=" + echoed(nonce) + ",nc=" + kNonceCount + ",cnonce=" + quoted(cnonce) +
           ",algorithm=MD5,response=" + quoted(response) + (opaque ? ",opaque=" + echoed(opaque) : "");
  }

  std::string answerInSecondForm(const std::string& user, const std::string& uri, const std::string& cnonce) const {
    std::string text = "Digest username=" + quoted(user);
    if (realm) text += ", realm=" + echoed(realm);
    if (nonce) text += ", nonce=" + echoed(nonce);
    text += ", uri=" + quoted(uri) + ", response=" + quoted(response);
    // The cnonce and qop appear only if a qop was hashed. In this form the qop is not quoted, and
    // the space stands before the comma.
    if (!qop.empty()) text += " ,cnonce=" + quoted(cnonce) + " ,qop=" + qop;
    if (opaque) text += ", opaque=" + echoed(opaque);
    return text + ", nc=" + kNonceCount + ", algorithm=MD5";
  }
};

void HttpConnection::GetCnonceStr() {
  // The time is cut to 32 bits and its lowest bit set, so the number is odd and never 0: 1000
  // becomes 1001.
  m_Cnonce = std::to_string(static_cast<uint32_t>(rzKelGetTimeInMilliSeconds()) | 1);
}

const char* HttpConnection::RemoveQoutes(const SipString* value) {
  if (!value) return nullptr;
  // The member owns the text, so the returned pointer holds until the next call or the end of the
  // connection.
  m_pUnquoted = withoutOuterQuotes(value->view());
  return m_pUnquoted.c_str();
}

std::optional<HttpConnection::Challenge> HttpConnection::readChallenge() const {
  // A 401 carries its challenge in one header and a 407 in another; any status but 401 is taken
  // for the latter, so callers check the status first.
  const char* header =
      GetHeader(HttpHeaderNameTable[m_nStatusCode == kUnauthorized ? kHttpWwwAuthenticate : kHttpProxyAuthenticate]);
  if (!header) return std::nullopt;
  const auto parameter = [header](std::string_view name) -> std::optional<std::string> {
    const auto found = vesk::findAuthParameter(header, name);
    return found ? std::optional<std::string>(withoutOuterQuotes(found->value)) : std::nullopt;
  };
  return Challenge{parameter("realm"), parameter("nonce"), parameter("opaque"), parameter("qop")};
}

// Expects a password that is not null, which both callers check. If it fails, the challenge is
// left as it was read.
bool HttpConnection::computeResponse(Challenge& challenge, const std::string& user, const char* password) const {
  RzSipDigest digest;
  const auto set = [&digest](RZ_SIP_DIGEST_AUTH_PARAM id, const std::optional<std::string>& value) {
    // A parameter that the challenge lacks is not set at all, rather than set to an empty text.
    if (value) digest.rzAuthSetParamValue(id, value->c_str());
  };
  set(RZ_SIP_AUTH_USERNAME, user);
  set(RZ_SIP_AUTH_PASSWORD, password);
  set(RZ_SIP_AUTH_CNONCE, m_Cnonce);
  set(RZ_SIP_AUTH_REALM, challenge.realm);
  set(RZ_SIP_AUTH_NONCE, challenge.nonce);
  set(RZ_SIP_AUTH_QOP, challenge.offeredQop);
  set(RZ_SIP_AUTH_URI, m_pUrl);
  set(RZ_SIP_AUTH_NC, kNonceCount);
  set(RZ_SIP_AUTH_METHOD, m_pMethod);
  // Passed with its size, since a body may contain zero bytes. Digest needs it for a qop of
  // auth-int, which covers the body.
  digest.rzAuthSetParamValue(RZ_SIP_AUTH_ENTITY_BODY, m_Content.data(), static_cast<unsigned>(m_Content.size()));

  const char* response = digest.FillAuthorization();
  if (!response) return false;
  challenge.response = response;
  // The server may offer several values, so the one that the digest settled on is recorded for the
  // header to name.
  if (digest.qopType() != RZ_SIP_QOP_NONE) challenge.qop = digest.qopType() == RZ_SIP_QOP_AUTH ? "auth" : "auth-int";
  return true;
}

void HttpConnection::SetAuthResponse(const char* user, const char* password, const char* /*unused*/) {
  if (!user || !password) return MAF_TRACE("HttpConnection::SetAuthResponse|Invalid parameters");
  if (m_nStatusCode != kUnauthorized && m_nStatusCode != kProxyAuthenticationRequired) {
    return MAF_TRACE("HttpConnection::SetAuthResponse|Invalid Status Code:%d.Ignoring", m_nStatusCode);
  }
  // A count equal to the limit still passes, because sendAnswer() has to see it to report that the
  // limit was reached.
  if (m_nRetryCount > RZ_MAX_HTTP_RETRY_COUNT) return;

  auto challenge = readChallenge();
  // A failed hash stops here and nothing is sent. A response without a challenge goes on, and the
  // request is repeated without a new answer.
  if (challenge && !computeResponse(*challenge, user, password)) {
    return MAF_TRACE("HttpConnection::SetAuthResponse failed to allocate pAuthHeader");
  }
  const HttpHeaderKind kind = m_nStatusCode == kUnauthorized ? kHttpAuthorization : kHttpProxyAuthorization;
  sendAnswer(__func__, kind, challenge ? std::optional(challenge->answer(user, m_pUrl, m_Cnonce)) : std::nullopt);
}

void HttpConnection::SetLMAuthResponse(const char* user, const char* password, const char* alternativeUser) {
  if (!user || !password) return MAF_TRACE("HttpConnection::SetLMAuthResponse|Invalid parameters");
  if (m_nStatusCode != kUnauthorized && m_nStatusCode != kProxyAuthenticationRequired) {
    return MAF_ERROR("HttpConnection::SetLMAuthResponse|Invalid Status Code:%d.Ignoring", m_nStatusCode);
  }

  if (m_nRetryCount > RZ_MAX_HTTP_RETRY_COUNT) return;

  const std::string sipUser = std::string("sip:") + user;
  // With a 407 the hash is made for the alternative user, if there is one, while the header names
  // the sip: user in either case.
  const bool hashesAlternative = m_nStatusCode == kProxyAuthenticationRequired && alternativeUser;
  auto challenge = readChallenge();
  // Without a challenge or a hash there is no answer to add, but the request is still sent again
  // and counted.
  const bool computed =
      challenge && computeResponse(*challenge, hashesAlternative ? alternativeUser : sipUser, password);
  sendAnswer(__func__, kHttpAuthorization,
             computed ? std::optional(challenge->answerInSecondForm(sipUser, m_pUrl, m_Cnonce)) : std::nullopt);
}

// A listener that answers every challenge is told of the limit once, and not again for its answer to that.
void HttpConnection::sendAnswer(const char* operation, HttpHeaderKind kind, const std::optional<std::string>& answer) {
  // The kind is noted only once the header has really been added. A failure to add it is logged
  // and does not hold up the request.
  if (answer && addHeader(HttpHeaderNameTable[kind], *answer)) {
    m_credentials.push_back(kind);
  } else if (answer) {
    MAF_TRACE("HttpConnection::%s | AddHeader() failed", operation);
  }

  // Compares the old count and then raises it. With a limit of 3 and a count from 0, three answers
  // are sent, the fourth ends the request, and the callers ignore later ones.
  if (m_nRetryCount++ == RZ_MAX_HTTP_RETRY_COUNT) {
    MAF_ERROR("HttpConnection::%s notify application RZ_MAX_HTTP_RETRY_COUNT hit", operation);
    end(End::kAnswered);
  } else {
    resend(operation);
  }
}
