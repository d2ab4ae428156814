#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Export.h"
#include "base/Memory.h"
#include "base/Weak.h"
#include "framework/maf/MafTimer.h"
#include "framework/osih/networkBaseHandler.h"
#include "http/HttpHeaders.h"
#include "http/HttpTypes.h"
#include "http/HttpUrl.h"
#include "platform/KelTls.h"
#include "sip/inc/framing/TcpHelper.h"

class SipString;

// The wait before a request is sent again.
class VESK_API HttpRetryTimer : public MafTimer {
 public:
  explicit HttpRetryTimer(HttpConnection* connection) : MafTimer(0, 0), m_pConnection(connection) {}

  // 1 when started; 0 for no delay, a timer that runs, or the platform's refusal.
  int StartTimer(uint32_t ms, int id);
  void TimerEventCallback() override;

 private:
  HttpConnection* m_pConnection;
};

// An HTTP/1.1 client for one server. The user owns it.
//
//   HttpConnection connection("xcap.example.com:8080", 4096, kHttpPlain);
//   connection.SetListener(&listener);
//   connection.InitRequest("PUT", "/document");
//   connection.AddContent(body, length);
//   connection.Send();
//
// By itself it follows redirects of GET and HEAD and repeats a request after 411 and after 503 with Retry-After, three
// times in all, and after 404, 408, 500 and 502 as sHttpErrDB says.
//
// Each request ends once. The listener hears 200 to 205, 300 to 305, 400 to 417 and 500 to 505, and, with status 0, of
// a server that cannot be reached (an unknown name, a refused connection, a request that cannot be sent). Of a request
// that the connection sent by itself, after a redirect, a challenge or a delay, it hears every end, since nothing else
// tells of it. Any other end of the user's own request shows in the result of Send or of the next InitRequest: another
// status, a response that cannot be read, TLS that fails, or a close before the response is whole
// (kHttpNetworkFailure). A server that stays silent ends nothing, so the user keeps a time-out of its own.
class VESK_API HttpConnection : public networkBaseHandler, public vesk::Watchable {
 public:
  VESK_TRACKED(kFramework);

  // `serverUri` is a host or a bracketed IPv6 address, with an optional ":port". A chunked response body must fit
  // `receiveBufferSize`.
  HttpConnection(const char* serverUri, uint16_t receiveBufferSize, rzHttpConnType type);
  ~HttpConnection() override;

  void SetListener(HttpListener* listener) { m_pListener = listener; }
  void SetLocalPort(uint16_t port);
  void SetDataConnection(uint32_t pdpId, RzDcmProfile* profile);

  // kHttpInvalid, changing nothing, for a text that would break the request line.
  rzHttpResult SetProtocolVersion(const char* version);

  // Abandons whatever is under way and starts a request without a body. The headers of the last request stay, but not
  // the credentials that answered its challenges.
  // kHttpInvalid for a method or URI that is null or holds a blank or line break; otherwise the request is ready and
  // the result is that of the previous exchange.
  rzHttpResult InitRequest(const char* method, const char* url);

  // Replaces a header that is spelled the same, but keeps the first User-Agent. 1, or 0 for a line break or a 21st
  // header.
  uint32_t AddHeader(const char* name, const char* value);

  // 1, or 0, changing nothing, unless the length is 1 to 8,191 and Content-Length finds room.
  uint32_t AddContent(const char* body, uint32_t length);

  // Takes the next step towards the server; the platform's events take the others. kHttpNetworkFailure when it cannot,
  // also for a request that would be too long or that finds no room for Host in the header table.
  rzHttpResult Send();

  // The response. Its texts are the connection's, and valid until the next response or InitRequest.
  uint16_t GetStatusCode() const { return m_nStatusCode; }
  const char* responseVersion() const { return m_RespVersion.c_str(); }
  const char* reasonPhrase() const { return m_RespReason.c_str(); }
  // The first header whose name begins with `name`, ignoring case; or null.
  const char* GetHeader(const char* name) const;
  // Null, with length 0, when there is no body.
  const char* GetContent(uint32_t& length) const;

  // Called from the listener after a 401 or 407, these send the request again with digest credentials, and tell the
  // listener instead once the request has been repeated three times. The second puts "sip:" in front of the user and
  // always uses Authorization; after a 407 it hashes `alternativeUser`, if there is one.
  void SetAuthResponse(const char* user, const char* password, const char* unused);
  void SetLMAuthResponse(const char* user, const char* password, const char* alternativeUser);

  // The value without its enclosing quotes, valid until the next call; null for null.
  const char* RemoveQoutes(const SipString* value);

  // The platform's and the timer's callbacks.
  static void DnsLookUp(const KelNetAddr* addresses, uint32_t count, void* userData);
  static void HttpsTlsStatusCallback(KelTlsSessProfile* session, eTLS_STATUS status, rzKelTlsStatusInfo info,
                                     void* userData);
  void handleMessage(void* profile, void* receiveDescriptor, unsigned short length) override;
  void handleCloseSocket(void* profile, int param) override;
  void handleClientSocketConnected(void* profile) override;
  void HttpRetryTimerFired(int id);

 private:
  struct Challenge;

  // The ways an exchange ends. HttpExchange.cpp gives each its result, and whether the listener hears of it.
  enum class End : uint8_t {
    kAnswered,     // a status that the listener hears
    kIgnored,      // a status that it does not
    kUnreadable,   // a response that cannot be parsed or framed, or of a status of 600 and above
    kNoAddress,    // the name has none, or cannot be looked up
    kRefused,      // the connection was not opened
    kNoTls,        // TLS could not start
    kNoHandshake,  // the TLS handshake failed
    kCut,          // the connection or its session closed before the response was whole
    kCannotBuild,  // the request would be too long, or has no room for Host
    kCannotSend,   // the platform refused to send it
    kNotRepeated,  // the response asks for a repeat that cannot be made: one redirect too many, no room for the length
  };

  static constexpr uint8_t RZ_MAX_HTTP_RETRY_COUNT = 3;

  bool isSecure() const { return m_eConnType == kHttpSecure; }

  // HttpRequest.cpp: the object and the request.
  void ParseServerAddress();
  bool addHeader(std::string_view name, std::string_view value);
  void forgetCredentials();
  bool writeOwnHeaders();
  bool addContentLength();
  void clearBody();
  void clearResponse();
  std::optional<std::string> BuildHttpMesg();

  // HttpExchange.cpp: the end of an exchange, and the repeats that the connection makes by itself.
  rzHttpResult end(End how);
  rzHttpResult resend(const char* operation);

  // HttpTransport.cpp: name, TCP and TLS.
  rzHttpResult advance();
  void HttpsTLSInitialize(rzHttpConnType type);
  void uninitializeTls();
  rzHttpResult resolveServer();
  void cancelNameQuery();
  rzHttpResult sendToAddress(const KelNetAddr& address);
  rzHttpResult connect();
  void InitializeNetConnProfile();
  void HttpsTLSOpen();
  void onTlsStatus(eTLS_STATUS status, const rzKelTlsStatusInfo& info);
  bool continueAfterAlert(const rzKelTlsStatusInfo& info);
  void sessionEnded(bool closureAlert);
  void connectionClosed(bool bodyMayEnd);
  rzHttpResult HttpsSendData();
  void HttpsTLSClose();
  void HttpTCPClose();
  void disconnect();

  // HttpResponse.cpp: what each status leads to. Each of these may have told the listener, and so be gone, on return.
  void takeResponse(std::string_view head);
  bool readResponse(std::string_view head);
  bool hasOneLength() const;
  bool serverCloses() const;
  rzHttpResult processStatus();
  bool ParseHttpResponse(std::string_view head);
  void parseStatusLine(std::string_view head);
  bool AddResponseHeader(std::string_view line);
  rzHttpResult Process1xxMessage();
  rzHttpResult Process2xxMessage();
  rzHttpResult Process3xxMessage();
  rzHttpResult Process4xxMessage();
  rzHttpResult Process5xxMessage();
  bool moveToLocation();
  rzHttpResult sendRedirected();
  rzHttpResult resendWithLength();
  bool retryByTable();
  bool retryAfterDelay();
  rzHttpResult report(const char* operation);
  rzHttpResult ignore(const char* operation);

  // HttpAuthentication.cpp.
  void GetCnonceStr();
  std::optional<Challenge> readChallenge() const;
  bool computeResponse(Challenge& challenge, const std::string& user, const char* password) const;
  void sendAnswer(const char* operation, HttpHeaderKind kind, const std::optional<std::string>& answer);

  // The server.
  rzHttpConnType m_eConnType = kHttpPlain;
  std::string m_pServerUri;
  std::string m_strServerName;
  uint16_t m_nServerPort = 0;
  uint16_t m_nLocalPort = 0;
  uint32_t m_nPdpId = 0;
  RzDcmProfile* m_pDcmProfile = nullptr;

  // The way to it. A profile exists while it is open.
  std::optional<std::string> m_pendingQuery;
  KelNetAddr m_ServerAddr;
  std::optional<NetConnProfile> m_HttpConnProfile;
  std::optional<KelTlsSessProfile> m_HttpsSessProfile;
  bool m_tlsInitialized = false;
  bool m_bDnsDone = false;
  bool m_bTCPConnected = false;
  bool m_bTLSConnected = false;
  // A request has gone out on the connection and its final response has not come.
  bool m_awaitingResponse = false;
  TcpHelper m_TcpHelper;

  // The request.
  std::string m_pMethod;
  std::string m_pUrl;
  std::string m_pProtocolVersion = "HTTP/1.1";
  vesk::HttpHeaders m_Headers;
  std::string m_Content;
  uint8_t m_nRetryCount = 0;
  // The user sent the request under way with Send; it was not repeated by the connection.
  bool m_sentByUser = true;
  // Inside the user's Send, which returns the result of what ends there.
  bool m_inSend = false;
  // The headers that hold answers to this request's challenges.
  std::vector<HttpHeaderKind> m_credentials;
  HttpRetryTimer m_pRetryTimer{this};

  // The response.
  std::string m_RespVersion;
  uint16_t m_nStatusCode = 0;
  std::string m_RespReason;
  vesk::HttpHeaders m_RespHeaders;
  std::optional<std::string> m_pContent;

  HttpListener* m_pListener = nullptr;
  rzHttpResult m_eResult = kHttpDone;
  std::string m_Cnonce;
  std::string m_pUnquoted;
};
