#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "http/HttpConnection.h"

namespace {

constexpr size_t kLongestBody = 8191;
constexpr size_t kLongestRequest = 9999;
constexpr std::string_view kDefaultUserAgent = "XDM-Client/OMA1.0";

}  // namespace

HttpConnection::HttpConnection(const char* serverUri, uint16_t receiveBufferSize, rzHttpConnType type)
    : m_pServerUri(vesk::viewOf(serverUri)), m_TcpHelper(receiveBufferSize) {
  MAF_TRACE("HttpConnection::HttpConnection | this: %x", this);
  HttpsTLSInitialize(type);
  GetCnonceStr();
}

HttpConnection::~HttpConnection() {
  MAF_TRACE("HttpConnection::~HttpConnection | this: %x", this);
  disconnect();
  uninitializeTls();
}

void HttpConnection::SetLocalPort(uint16_t port) {
  MAF_TRACE("HttpConnection::SetLocalPort = %d", port);
  m_nLocalPort = port;
}

void HttpConnection::SetDataConnection(uint32_t pdpId, RzDcmProfile* profile) {
  const bool wasResolving = m_pendingQuery.has_value();
  cancelNameQuery();
  m_nPdpId = pdpId;
  m_pDcmProfile = profile;
  // The name is looked up again, over the new data connection.
  if (wasResolving) advance();
}

rzHttpResult HttpConnection::SetProtocolVersion(const char* version) {
  if (!vesk::staysOnOneLine(vesk::viewOf(version))) return kHttpInvalid;
  m_pProtocolVersion = vesk::viewOf(version);
  return kHttpDone;
}

rzHttpResult HttpConnection::InitRequest(const char* method, const char* url) {
  m_nRetryCount = 0;
  if (!method || !url || !vesk::isOneWord(method) || !vesk::isOneWord(url)) {
    MAF_TRACE("HttpConnection::InitRequest Invalid parameters");
    return kHttpInvalid;
  }
  m_pMethod = method;
  m_pUrl = url;
  forgetCredentials();
  m_pRetryTimer.StopTimer();
  disconnect();
  ParseServerAddress();
  clearBody();
  clearResponse();
  return m_eResult;
}

void HttpConnection::ParseServerAddress() {
  if (m_pServerUri.empty()) return MAF_TRACE("HttpConnection::ParseServerAddress m_pServerUri is null");
  const auto server = vesk::readHttpServer(m_pServerUri, isSecure());
  if (!server) return MAF_ERROR("HttpConnection::ParseServerAddress Open/Close Braces mismatch");
  m_strServerName = server->name;
  m_nServerPort = server->port;
  MAF_TRACE("HttpConnection::ParseServerAddress| m_strServerName: %s", m_strServerName);
  MAF_TRACE("HttpConnection::ParseServerAddress | port: %d", m_nServerPort);
}

uint32_t HttpConnection::AddHeader(const char* name, const char* value) {
  if (!name || !value) {
    MAF_TRACE(" HttpConnection::AddHeader null valued parameters");
    return 0;
  }
  if (!addHeader(name, value)) return 0;
  // What the user sets stays.
  std::erase_if(m_credentials,
                [name](HttpHeaderKind kind) { return std::string_view(name) == HttpHeaderNameTable[kind]; });
  return 1;
}

// The answers to the challenges of the request before.
void HttpConnection::forgetCredentials() {
  for (const HttpHeaderKind kind : std::exchange(m_credentials, {})) m_Headers.removeExact(HttpHeaderNameTable[kind]);
}

bool HttpConnection::addHeader(std::string_view name, std::string_view value) {
  if (!vesk::staysOnOneLine(name) || !vesk::staysOnOneLine(value)) {
    MAF_ERROR(" HttpConnection::AddHeader line break refused");
    return false;
  }
  if (auto* present = m_Headers.findExact(name)) {
    if (name == HttpHeaderNameTable[kHttpUserAgent]) {
      MAF_TRACE(" HttpConnection::AddHeader RZ_USER_AGENT already present");
    } else {
      present->value = value;
    }
    return true;
  }
  if (m_Headers.append(name, value)) return true;
  MAF_TRACE(" HttpConnection::AddHeader null valued parameters");
  return false;
}

uint32_t HttpConnection::AddContent(const char* body, uint32_t length) {
  if (!body || length == 0 || length > kLongestBody) return 0;
  m_Content.assign(body, length);
  if (addContentLength()) return 1;
  // Without its length the body would read as the next request. A body before this one had its Content-Length.
  m_Content.clear();
  MAF_TRACE("HttpConnection::AddContent | AddHeader() failed");
  return 0;
}

bool HttpConnection::addContentLength() {
  return addHeader(HttpHeaderNameTable[kHttpContentLength], std::to_string(m_Content.size()));
}

void HttpConnection::clearBody() {
  m_Content.clear();
  m_Headers.remove(HttpHeaderNameTable[kHttpContentLength]);
}

void HttpConnection::clearResponse() {
  m_RespVersion.clear();
  m_nStatusCode = 0;
  m_RespReason.clear();
  m_RespHeaders.clear();
  m_pContent.reset();
}

// Host is required (RFC 9112, 3.2); a User-Agent is not.
bool HttpConnection::writeOwnHeaders() {
  const bool hasHost = addHeader(HttpHeaderNameTable[kHttpHost], m_pServerUri);
  if (!hasHost || !addHeader(HttpHeaderNameTable[kHttpUserAgent], kDefaultUserAgent)) {
    MAF_TRACE("HttpConnection::BuildHttpMesg | AddHeader() failed");
  }
  return hasHost;
}

std::optional<std::string> HttpConnection::BuildHttpMesg() {
  if (!writeOwnHeaders()) return std::nullopt;

  std::string text = m_pMethod + " " + (m_pUrl.empty() ? "/" : m_pUrl) + " " + m_pProtocolVersion + "\r\n";
  for (const auto& [name, value] : m_Headers) text.append(name).append(": ").append(value).append("\r\n");
  text.append("\r\n").append(m_Content);
  if (text.size() <= kLongestRequest) return text;
  MAF_ERROR("HttpConnection::BuildHttpMesg buffer too small");
  return std::nullopt;
}
