#include <algorithm>
#include <iterator>

#include "base/Log.h"
#include "base/Text.h"
#include "http/HttpConnection.h"
#include "sip/inc/syntax/HeaderText.h"

using vesk::equalsIgnoreCase;
using vesk::splitOnce;

namespace {

enum Status : uint16_t {
  kOk = 200,
  kResetContent = 205,
  kSeeOther = 303,
  kNotModified = 304,
  kUseProxy = 305,
  kNotFound = 404,
  kRequestTimeout = 408,
  kLengthRequired = 411,
  kContentTooLarge = 413,
  kExpectationFailed = 417,
  kInternalServerError = 500,
  kBadGateway = 502,
  kServiceUnavailable = 503,
  kVersionNotSupported = 505,
};

// The first digit of a status code (RFC 9110, 15).
enum StatusClass : uint16_t { kNoClass, kInformational, kSuccessful, kRedirection, kClientError, kServerError };
constexpr uint16_t kCodesPerClass = 100;

StatusClass classOf(uint16_t status) { return static_cast<StatusClass>(status / kCodesPerClass); }

constexpr std::string_view kTransferEncoding = "Transfer-Encoding";
constexpr size_t kLongestVersion = 15;
constexpr size_t kLongestReason = 511;

constexpr int kResendTimerId = 1;
constexpr uint32_t kMillisecondsPerSecond = 1000;
constexpr uint32_t kLongestDelaySeconds = INT32_MAX / kMillisecondsPerSecond;
constexpr uint16_t kRetriedStatuses[] = {kNotFound,   kRequestTimeout,  kInternalServerError,
                                         kBadGateway, kContentTooLarge, kServiceUnavailable};

// The headers that tell who the user or the device is, or hold the user's credentials: another server gets none of
// them.
constexpr HttpHeaderKind kIdentityHeaders[] = {
    kHttpAuthorization, kHttpProxyAuthorization,   kHttpCookie,
    kHttpSetCookie,     kHttpXcapAssertedIdentity, kHttp3gppIntendedIdentity,
    kHttpRcsUserId,     kHttpRcsServiceTypeImei,   kHttpVolteUserId,
};

uint16_t leadingNumber(std::string_view text) {
  return vesk::readDecimalSaturating<uint16_t>(vesk::leadingDigits(text)).value_or(0);
}

}  // namespace

HttpRetryRule sHttpErrDB[2] = {{0, 0, 0, {3600, 0}}, {0, 0, 0, {3600, 1}}};

HttpRetryRow sHttpFailedDB[6] = {
    {kNotFound, &sHttpErrDB[0]},   {kRequestTimeout, &sHttpErrDB[0]},  {kInternalServerError, &sHttpErrDB[0]},
    {kBadGateway, &sHttpErrDB[0]}, {kContentTooLarge, &sHttpErrDB[1]}, {kServiceUnavailable, &sHttpErrDB[1]},
};

uint16_t getArrIndexBasedOnErrCode(uint16_t statusCode) {
  const auto* row = std::find(std::begin(kRetriedStatuses), std::end(kRetriedStatuses), statusCode);
  return row == std::end(kRetriedStatuses) ? kHttpNoRetryRow : static_cast<uint16_t>(row - kRetriedStatuses);
}

int HttpRetryTimer::StartTimer(uint32_t ms, int id) {
  if (ms == 0 || isTimerRunning()) {
    MAF_TRACE("HttpRetryTimer::StartTimer - Timer already running");
    return 0;
  }
  if (MafTimer::StartTimer(ms) != 0) return 0;
  SetTimerID(id);
  MAF_TRACE("HttpRetryTimer::StartTimer: iDelay:%d, ID:%d", ms, id);
  return 1;
}

void HttpRetryTimer::TimerEventCallback() {
  MAF_TRACE("HttpRetryTimer: Timer fired");
  if (m_pConnection) m_pConnection->HttpRetryTimerFired(GetTimerID());
}

void HttpConnection::HttpRetryTimerFired(int id) {
  MAF_TRACE("HttpConnection::HttpRetryTimerFired: %d ", id);
  if (id == kResendTimerId) resend(__func__);
}

const char* HttpConnection::GetHeader(const char* name) const {
  if (!name) {
    MAF_TRACE("HttpConnection::GetHeader pHeaderName is null");
    return nullptr;
  }
  const auto* header = m_RespHeaders.findByPrefix(name);
  return header ? header->value.c_str() : nullptr;
}

const char* HttpConnection::GetContent(uint32_t& length) const {
  length = m_pContent ? static_cast<uint32_t>(m_pContent->size()) : 0;
  return m_pContent ? m_pContent->c_str() : nullptr;
}

bool HttpConnection::ParseHttpResponse(std::string_view head) {
  clearResponse();
  parseStatusLine(head);
  vesk::TextHalves line = splitOnce(splitOnce(head, "\r\n").after, "\r\n");
  for (; line.found && !line.before.empty(); line = splitOnce(line.after, "\r\n")) {
    if (!AddResponseHeader(line.before)) return false;
  }

  uint16_t length = 0;
  if (const char* body = m_TcpHelper.getContent(&length)) m_pContent.emplace(body, length);
  return line.found;
}

void HttpConnection::parseStatusLine(std::string_view head) {
  const vesk::TextHalves version = splitOnce(head, ' ');
  m_RespVersion = version.before.substr(0, kLongestVersion);
  if (!vesk::contains(version.after, ' ')) return;

  const vesk::TextHalves code = splitOnce(splitOnce(version.after, "\r\n").before, ' ');
  m_nStatusCode = leadingNumber(code.before);
  m_RespReason = code.after.substr(0, kLongestReason);
}

bool HttpConnection::AddResponseHeader(std::string_view line) {
  const auto [name, padded, hasColon] = splitOnce(line, ':');
  const std::string_view value = vesk::trim(padded);
  if (!hasColon) {
    MAF_TRACE("HttpConnection::ParseHttpResponse pHdrEnd is null");
  } else if (name.empty()) {
    MAF_TRACE("HttpConnection::ParseHttpResponse pHdrBeginning is null");
  } else if (!m_RespHeaders.append(name, value)) {
    MAF_TRACE(" HttpConnection::AddResponseHeader null valued parameters");
    MAF_TRACE("Exceeding %d headers not adding", vesk::HttpHeaders::kCapacity);
  } else {
    return true;
  }
  return false;
}

// A response that answers no request (a 408 that a server sends before it closes an idle connection, say) is neither
// read nor reported: the listener keeps the one that it read.
void HttpConnection::takeResponse(std::string_view head) {
  if (!m_awaitingResponse) {
    MAF_ERROR("HttpConnection::handleMessage | a response to no request, %d bytes; closing", head.size());
    return disconnect();
  }
  if (readResponse(head)) {
    processStatus();
    return;
  }
  disconnect();
  end(End::kUnreadable);
}

bool HttpConnection::readResponse(std::string_view head) {
  MAF_TRACE("HttpConnection::ProcessMessage|Response:\n%s\n%d bytes of headers",
            head.substr(0, head.find_first_of("\r\n")), head.size());
  const bool parsed = ParseHttpResponse(head);
  // A 1xx comes before the response itself.
  m_awaitingResponse = parsed && classOf(m_nStatusCode) == kInformational;
  if (!parsed) {
    MAF_TRACE("Parse Error");
  } else if (!hasOneLength()) {
    MAF_ERROR("HttpConnection::ProcessMessage | Content-Length values differ");
  } else {
    return true;
  }
  return false;
}

// RFC 9112, 6.3: values of Content-Length that differ leave the end of the response unknown; the framer read the
// first, so the same text repeated, as a list or on several lines, is all that may follow.
bool HttpConnection::hasOneLength() const {
  std::optional<std::string_view> first;
  for (const auto& [name, value] : m_RespHeaders) {
    if (!equalsIgnoreCase(name, HttpHeaderNameTable[kHttpContentLength])) continue;
    for (const std::string_view length : vesk::splitList(value)) {
      if (first && length != *first) return false;
      first = length;
    }
  }
  return true;
}

// RFC 9112, 9.3 and 9.6: "close" among the options of Connection ends the connection after this response, and so does
// an HTTP/1.0 server that does not say keep-alive. RFC 9112, 6.1: so does Transfer-Encoding from an HTTP/1.0 server,
// since the framing of such a response is in doubt.
bool HttpConnection::serverCloses() const {
  const bool oldServer = equalsIgnoreCase(m_RespVersion, "HTTP/1.0");
  bool keepAlive = false;
  for (const auto& [name, value] : m_RespHeaders) {
    if (oldServer && equalsIgnoreCase(name, kTransferEncoding)) return true;
    if (!equalsIgnoreCase(name, HttpHeaderNameTable[kHttpConnection])) continue;
    for (const std::string_view option : vesk::splitList(value)) {
      if (equalsIgnoreCase(option, "close")) return true;
      keepAlive = keepAlive || equalsIgnoreCase(option, "keep-alive");
    }
  }
  return oldServer && !keepAlive;
}

rzHttpResult HttpConnection::processStatus() {
  // An interim response says nothing of the connection, on which the final one follows (RFC 9110, 15.2).
  if (classOf(m_nStatusCode) == kInformational) return Process1xxMessage();
  if (serverCloses()) disconnect();

  switch (classOf(m_nStatusCode)) {
    case kNoClass:
    case kSuccessful:
      return Process2xxMessage();
    case kRedirection:
      return Process3xxMessage();
    case kClientError:
      return Process4xxMessage();
    case kServerError:
      return Process5xxMessage();
    default:
      MAF_TRACE("Unknown Status code:%d", m_nStatusCode);
      return end(End::kUnreadable);
  }
}

// Not an end: the response follows.
rzHttpResult HttpConnection::Process1xxMessage() {
  MAF_TRACE("HttpConnection::%s|Received %d response. Ignoring", __func__, m_nStatusCode);
  return kHttpDone;
}

rzHttpResult HttpConnection::Process2xxMessage() {
  return m_nStatusCode >= kOk && m_nStatusCode <= kResetContent ? report(__func__) : ignore(__func__);
}

rzHttpResult HttpConnection::Process3xxMessage() {
  if (m_nStatusCode > kUseProxy) return ignore(__func__);
  if (m_nStatusCode == kNotModified) return report(__func__);

  disconnect();
  if (!moveToLocation()) return report(__func__);
  if (m_nStatusCode == kSeeOther) m_pMethod = "GET";
  return equalsIgnoreCase(m_pMethod, "GET") || equalsIgnoreCase(m_pMethod, "HEAD") ? sendRedirected()
                                                                                   : report(__func__);
}

// The server stays changed for later requests, and the request URI until the next InitRequest.
bool HttpConnection::moveToLocation() {
  const auto* location = m_RespHeaders.findByPrefix("Location");
  if (!location) return false;
  const auto target = vesk::resolveLocation(location->value, {isSecure(), m_pServerUri, m_pUrl});
  if (!target || (isSecure() && !target->secure)) return false;

  if (target->secure != isSecure()) HttpsTLSInitialize(kHttpSecure);
  const vesk::HttpServer previous{m_strServerName, m_nServerPort};
  m_pServerUri = target->authority;
  m_pUrl = target->requestUri;
  ParseServerAddress();
  // RFC 7616, 3.4: an answer to a challenge holds the URI and method of the request that it answered.
  forgetCredentials();
  if (!equalsIgnoreCase(previous.name, m_strServerName) || previous.port != m_nServerPort) {
    for (const HttpHeaderKind secret : kIdentityHeaders) m_Headers.remove(HttpHeaderNameTable[secret]);
  }
  return true;
}

rzHttpResult HttpConnection::sendRedirected() {
  clearBody();
  if (m_nRetryCount >= RZ_MAX_HTTP_RETRY_COUNT) {
    MAF_TRACE("HttpConnection::Process3xxMessage|Max retry achieved");
    return end(End::kNotRepeated);
  }
  ++m_nRetryCount;
  return resend("Process3xxMessage");
}

rzHttpResult HttpConnection::Process4xxMessage() {
  if (m_nStatusCode > kExpectationFailed) return ignore(__func__);
  if (m_nStatusCode == kLengthRequired) return resendWithLength();
  if ((m_nStatusCode == kNotFound || m_nStatusCode == kRequestTimeout) && retryByTable()) return kHttpDone;
  return report(__func__);
}

rzHttpResult HttpConnection::Process5xxMessage() {
  if (m_nStatusCode > kVersionNotSupported) return ignore(__func__);
  if (m_nStatusCode == kServiceUnavailable) return retryAfterDelay() ? kHttpDone : end(End::kAnswered);
  if ((m_nStatusCode == kInternalServerError || m_nStatusCode == kBadGateway) && retryByTable()) return kHttpDone;
  return report(__func__);
}

rzHttpResult HttpConnection::resendWithLength() {
  if (!addContentLength()) {
    MAF_TRACE("HttpConnection::Process4xxMessage | AddHeader() failed");
    return end(End::kNotRepeated);
  }
  if (m_nRetryCount >= RZ_MAX_HTTP_RETRY_COUNT) return report("Process4xxMessage");
  ++m_nRetryCount;
  return resend("Process4xxMessage");
}

bool HttpConnection::retryByTable() {
  HttpRetryRule* rule = sHttpFailedDB[getArrIndexBasedOnErrCode(m_nStatusCode)].rule;
  if (!rule || rule->retriesMade >= rule->maxRetries) return false;
  const uint32_t delay = std::min(rule->delaySeconds, kLongestDelaySeconds) * kMillisecondsPerSecond;
  if (!m_pRetryTimer.StartTimer(delay, kResendTimerId)) return false;
  ++rule->retriesMade;
  return true;
}

bool HttpConnection::retryAfterDelay() {
  const uint16_t seconds = leadingNumber(vesk::viewOf(GetHeader(HttpHeaderNameTable[kHttpRetryAfter])));
  MAF_TRACE("HttpConnection::Process5xxMessage|Recv=%d ra=%d retry=%d", m_nStatusCode, seconds, m_nRetryCount);
  if (seconds == 0 || m_nRetryCount >= RZ_MAX_HTTP_RETRY_COUNT) return false;
  if (!m_pRetryTimer.StartTimer(seconds * kMillisecondsPerSecond, kResendTimerId)) return false;
  ++m_nRetryCount;
  return true;
}

rzHttpResult HttpConnection::report(const char* operation) {
  MAF_TRACE("HttpConnection::%s|Received %d response.", operation, m_nStatusCode);
  return end(End::kAnswered);
}

rzHttpResult HttpConnection::ignore(const char* operation) {
  MAF_TRACE("HttpConnection::%s|Received %d response. Ignoring", operation, m_nStatusCode);
  return end(End::kIgnored);
}
