#include <utility>

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "base/Text.h"
#include "http/HttpConnection.h"
#include "platform/KelConfig.h"
#include "sip/inc/syntax/SipUtils.h"

namespace {

constexpr uint16_t kProfileBufferSize = 3000;
constexpr uint32_t kSendBufferSize = 2000;

// The values of KelTlsSessProfile::mode.
constexpr uint32_t kOperatorTlsMode = 8;
constexpr uint32_t kDefaultTlsMode = 16;

uint32_t configuredTlsMode() {
  int8_t mode = -1;
  if (rzKelIODeviceGetItem(kKelNvOperationMode, &mode, sizeof mode) != 0) {
    MAF_TRACE("HttpConnection: HttpsTLSOpen | no oprt mode defined");
    return kDefaultTlsMode;
  }
  MAF_TRACE("HttpConnection: HttpsTLSOpen | oprt mode = %d", mode);
  return mode == RZ_CONFIG_IMS_OPRT_MODE_6 || mode == RZ_CONFIG_IMS_OPRT_PRESA_MODE ? kOperatorTlsMode
                                                                                    : kDefaultTlsMode;
}

}  // namespace

void HttpConnection::HttpsTLSInitialize(rzHttpConnType type) {
  m_eConnType = type == kHttpSecure ? kHttpSecure : kHttpPlain;
  m_tlsInitialized = isSecure() && rzKelTlsInitialize() == kKelTlsOk;
  if (m_tlsInitialized) MAF_TRACE("HttpConnection: rzKelTlsInitialize is success");
}

void HttpConnection::uninitializeTls() {
  if (!m_tlsInitialized) return;
  if (rzKelTlsUninitialize() != kKelTlsOk) return MAF_TRACE("~HttpConnection: rzKelTlsUnInitialize failed");
  MAF_TRACE("~HttpConnection: rzKelTlsUnInitialize is success");
}

rzHttpResult HttpConnection::Send() {
  m_sentByUser = true;
  m_inSend = true;
  const rzHttpResult result = advance();
  m_inSend = false;
  return result;
}

// The request is built before any step towards the server, so that one that cannot go out goes nowhere.
rzHttpResult HttpConnection::advance() {
  if (isSecure() && !m_tlsInitialized) {
    MAF_ERROR("HttpConnection::Send | TLS is not available");
    return end(End::kNoTls);
  }
  if (!BuildHttpMesg()) return end(End::kCannotBuild);
  if (!m_bDnsDone) return resolveServer();
  if (!m_bTCPConnected) return connect();

  if (isSecure() && !m_bTLSConnected) {
    MAF_TRACE("HttpConnection::Send() Calling HttpsTLSConnect");
    HttpsTLSOpen();
    if (!m_HttpsSessProfile) {
      disconnect();
      return end(End::kNoTls);
    }
    m_eResult = kHttpConnecting;
    return kHttpHandshaking;
  }
  return HttpsSendData();
}

rzHttpResult HttpConnection::resolveServer() {
  if (GetHostType(m_strServerName.c_str()) != kHostName) {
    MAF_TRACE("HttpConnection::Send(), Directly call CB for %s", m_strServerName);
    return sendToAddress(rzKelInetPton(m_strServerName.c_str()));
  }
  if (m_pendingQuery) return kHttpDone;

  MAF_TRACE("HttpConnection::Send(), Invoke rzKelHostResolveByName for %s", m_strServerName);
  if (!rzKelHostResolveByName(m_strServerName.c_str(), DnsLookUp, this, m_pDcmProfile)) {
    MAF_TRACE("HttpConnection::Send | rzKelHostResolveByName() failed");
    return end(End::kNoAddress);
  }
  m_pendingQuery = m_strServerName;
  return kHttpDone;
}

void HttpConnection::cancelNameQuery() {
  if (m_pendingQuery) rzKelCancelHostResolveByName(m_pendingQuery->c_str(), DnsLookUp, this, m_pDcmProfile);
  m_pendingQuery.reset();
}

void HttpConnection::DnsLookUp(const KelNetAddr* addresses, uint32_t count, void* userData) {
  auto* connection = static_cast<HttpConnection*>(userData);
  // An answer that nobody waits for any more.
  if (!connection || !connection->m_pendingQuery) return;
  connection->m_pendingQuery.reset();
  if (!addresses || count == 0) {
    MAF_TRACE("HttpConnection::DnsLookUp | no address for %s", connection->m_strServerName);
    connection->end(End::kNoAddress);
    return;
  }
  connection->sendToAddress(*addresses);
}

rzHttpResult HttpConnection::sendToAddress(const KelNetAddr& address) {
  m_ServerAddr = address;
  m_bDnsDone = true;
  const rzHttpResult result = advance();
  if (result != kHttpNetworkFailure) return kHttpDone;
  MAF_TRACE("HttpConnection::DnsLookUp | Send() failed");
  return result;
}

rzHttpResult HttpConnection::connect() {
  if (m_HttpConnProfile) {
    MAF_TRACE("HttpConnection::InitializeNetConnProfile: m_HttpConnProfile %x available", &*m_HttpConnProfile);
    return kHttpConnecting;
  }
  InitializeNetConnProfile();
  MAF_TRACE("HttpConnection::Send| PDP - ID %d", m_nPdpId);
  if (rzKelNetOpen(&*m_HttpConnProfile) != kKelNetOk) {
    MAF_TRACE("Connect to the server failed");
    m_HttpConnProfile.reset();
    return end(End::kRefused);
  }
  rzKelNetSetSockOpt(&*m_HttpConnProfile, kKelNetOptionSendBuffer, &kSendBufferSize, sizeof kSendBufferSize);
  return m_eResult = kHttpConnecting;
}

void HttpConnection::InitializeNetConnProfile() {
  m_HttpConnProfile = {.remoteAddress = m_ServerAddr,
                       .remotePort = m_nServerPort,
                       .localPort = m_nLocalPort,
                       .protocol = KelNetMode::kStream,
                       .socketType = KelNetMode::kStream,
                       .bufferSize = kProfileBufferSize,
                       .keepOpen = 1,
                       .pdpId = m_nPdpId,
                       .handler = this};
  MAF_TRACE("HttpConnection::InitializeNetConnProfile: m_HttpConnProfile %x created", &*m_HttpConnProfile);
}

void HttpConnection::handleClientSocketConnected(void* profile) {
  if (!m_HttpConnProfile || profile != &*m_HttpConnProfile) return;
  m_bTCPConnected = true;
  if (!isSecure()) {
    HttpsSendData();
    return;
  }
  HttpsTLSOpen();
  if (m_HttpsSessProfile) return;
  disconnect();
  end(End::kNoTls);
}

void HttpConnection::HttpsTLSOpen() {
  if (!m_HttpConnProfile || m_HttpsSessProfile) return;
  m_HttpsSessProfile = {.connection = &*m_HttpConnProfile,
                        .mode = configuredTlsMode(),
                        .userData = this,
                        .callback = HttpsTlsStatusCallback};
  KelTlsSessProfile* session = &*m_HttpsSessProfile;
  vesk::storeText(session->serverName, m_strServerName);

  const int created = rzKelTlsNewSession(session);
  if (created == kKelTlsRefused) return m_HttpsSessProfile.reset();
  if (created == kKelTlsOk && rzKelTlsConnect(session) == kKelTlsRefused) HttpsTLSClose();
}

void HttpConnection::HttpsTlsStatusCallback(KelTlsSessProfile* /*session*/, eTLS_STATUS status, rzKelTlsStatusInfo info,
                                            void* userData) {
  MAF_ERROR("HttpsTlsStatusCallback: TLS_STATUS %d ", status);
  if (!userData) return MAF_TRACE("HttpsTlsStatusCallback: TLS_STATUS %d UserData is NULL", status);
  static_cast<HttpConnection*>(userData)->onTlsStatus(status, info);
}

void HttpConnection::onTlsStatus(eTLS_STATUS status, const rzKelTlsStatusInfo& info) {
  if (status == TLS_STATUS_ALERT) {
    MAF_TRACE("HttpsTlsStatusCallback: Received TLS_STATUS_ALERT level[%d] Mask[0x%x]", info.level, info.mask);
  } else if (status == TLS_STATUS_CONNECTED) {
    MAF_TRACE("HttpsTlsStatusCallback: TLS_STATUS_CONNECTED");
  } else {
    MAF_TRACE("HttpsTlsStatusCallback: TLS_STATUS %d", status);
  }
  if (!m_HttpsSessProfile) return;

  // The alert comes first, so that nothing is sent to a server that has failed verification.
  if (info.kind == kKelTlsInfoAlert && !continueAfterAlert(info)) return;
  if (status == TLS_STATUS_CLOSED || status == TLS_STATUS_FAILED) return sessionEnded(status == TLS_STATUS_CLOSED);
  if (status == TLS_STATUS_CONNECTED && !m_bTLSConnected) {
    m_bTLSConnected = true;
    HttpsSendData();
  }
}

bool HttpConnection::continueAfterAlert(const rzKelTlsStatusInfo& info) {
  if (info.level == kKelTlsAlertFatal || (info.mask & (kKelTlsAlertUntrustedChain | kKelTlsAlertWrongName))) {
    sessionEnded(false);
    return false;
  }
  if (info.level != kKelTlsAlertSuspended) return true;

  MAF_TRACE("HttpsTlsStatusCallback: calling rzKelTlsCntlSess(TLS_CONTROL_SESS_CONTINUE)");
  const int result = rzKelTlsCntlSess(&*m_HttpsSessProfile, TLS_CONTROL_SESS_CONTINUE);
  if (result == kKelTlsOk || result == kKelTlsRefused) return true;
  MAF_ERROR("HttpsTlsStatusCallback: rzKelTLSCntlSess() failed with %d", result);
  return false;
}

// After the session the connection carries nothing more.
void HttpConnection::sessionEnded(bool closureAlert) {
  if (m_bTLSConnected) return connectionClosed(closureAlert);
  disconnect();
  end(End::kNoHandshake);
}

// Only once the connection, and for HTTPS the session, is up.
rzHttpResult HttpConnection::HttpsSendData() {
  const auto text = BuildHttpMesg();
  if (!text) {
    MAF_TRACE("HttpConnection::HttpsTLSSend|BuildHttpMesg() Failure");
    disconnect();
    return end(End::kCannotBuild);
  }
  m_TcpHelper.expectHeadersOnly(m_pMethod == "HEAD");
  if (!m_HttpConnProfile ||
      rzKelNetSendData(&*m_HttpConnProfile, text->data(), static_cast<uint16_t>(text->size())) != kKelNetOk) {
    MAF_TRACE("HttpConnection::HttpsSendData|NetSendData Failure");
    disconnect();
    return end(End::kCannotSend);
  }
  m_awaitingResponse = true;
  m_eResult = kHttpDone;
  MAF_TRACE(isSecure() ? "HttpConnection::HttpsSendData()| TLS message sent out"
                       : "HttpConnection::HttpsSendData()| TCP message sent out");
  MAF_TRACE("HttpConnection::HttpsSendData| HTTP message :\n%s\n%d bytes, %d of them body",
            vesk::splitOnce(*text, "\r\n").before, text->size(), m_Content.size());
  return kHttpDone;
}

void HttpConnection::handleMessage(void* /*profile*/, void* receiveDescriptor, unsigned short length) {
  const auto* received = static_cast<const KelNetReceiveInfo*>(receiveDescriptor);
  if (!received || !received->data || length == 0) {
    return MAF_TRACE("HttpConnection::handleMessage | incomming parameters are null");
  }
  // Outside its session, anyone on the path could have written an HTTPS connection's bytes.
  if (isSecure() && !m_bTLSConnected) return;

  const vesk::Weak self(this);
  short status = 0;
  int whole = m_TcpHelper.processHttpMessage(reinterpret_cast<const char*>(received->data), length, &status);
  if (!whole) MAF_TRACE("HttpConnection::handleMessage |Received Fragmented Response:\n%d bytes", length);
  for (; whole; whole = m_TcpHelper.processHttpExtraMessage(&status)) {
    takeResponse({m_TcpHelper.getTcpMsgBuffer(), m_TcpHelper.getMessageLength()});
    if (!self) return;
  }
  if (status == 0) return;
  // Where the next response starts is no longer known.
  const bool awaited = m_awaitingResponse;
  disconnect();
  if (awaited) end(End::kUnreadable);
}

void HttpConnection::handleCloseSocket(void* profile, int param) {
  NetConnProfile* own = m_HttpConnProfile ? &*m_HttpConnProfile : nullptr;
  MAF_TRACE("HttpConnection::handleCloseSocket %x %x %d", profile, own, param);
  if (!own || profile != own) return MAF_TRACE("HttpConnection::handleCloseSocket - Ignoring event");

  if (!m_bTCPConnected) {
    disconnect();
    MAF_TRACE("HttpConnection::handleCloseSocket| Notify app %d", m_nStatusCode);
    end(End::kRefused);
  } else if (m_HttpsSessProfile && !m_bTLSConnected) {
    disconnect();
    end(End::kNoHandshake);
  } else {
    // RFC 9112, 9.8: over TLS only the closure alert ends a body that lasts until the close.
    connectionClosed(!isSecure());
  }
}

// RFC 9112, 6.3: a response without Content-Length or chunks ends with the connection. It is read before the
// connection goes, and dealt with after, so that a listener may open the next one.
void HttpConnection::connectionClosed(bool bodyMayEnd) {
  const bool awaited = m_awaitingResponse;
  const bool ended = awaited && bodyMayEnd && m_TcpHelper.processHttpClose();
  const bool readable = ended && readResponse({m_TcpHelper.getTcpMsgBuffer(), m_TcpHelper.getMessageLength()});
  disconnect();
  if (!awaited) return;
  if (!ended) {
    MAF_TRACE("HttpConnection::handleCloseSocket| closed before the response");
    end(End::kCut);
  } else if (!readable) {
    end(End::kUnreadable);
  } else {
    processStatus();
  }
}

void HttpConnection::HttpsTLSClose() {
  if (!m_HttpsSessProfile) return;
  KelTlsSessProfile* session = &*m_HttpsSessProfile;
  MAF_TRACE("HttpConnection::HttpsTLSClose for m_HttpsSessProfile[%p]", session);
  if (rzKelTlsClose(session) != kKelTlsOk) MAF_TRACE("HttpConnection::HttpsTLSClose | rzKelTlsClose() failed");
  rzKelTlsReleaseSess(session);
  m_HttpsSessProfile.reset();
  m_bTLSConnected = false;
}

void HttpConnection::HttpTCPClose() {
  if (!m_HttpConnProfile) return;
  MAF_TRACE("Closing connected TCP Socket, m_HttpConnProfile=%x", &*m_HttpConnProfile);
  if (rzKelNetClose(&*m_HttpConnProfile) != kKelNetOk)
    MAF_TRACE("HttpConnection::HttpTCPClose | rzKelNetClose() failed");
  m_HttpConnProfile.reset();
  m_bTCPConnected = false;
  m_TcpHelper.cleanup();
}

// The next Send starts again from the server's name.
void HttpConnection::disconnect() {
  cancelNameQuery();
  HttpsTLSClose();
  HttpTCPClose();
  m_bDnsDone = false;
  m_awaitingResponse = false;
}
