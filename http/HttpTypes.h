#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Export.h"

class HttpConnection;

enum rzHttpConnType : uint32_t { kHttpPlain = 0, kHttpSecure = 1 };

enum rzHttpResult : uint32_t {
  kHttpDone = 0,            // or a step has started that completes later
  kHttpBadResponse = 1,     // it cannot be parsed, or its status is 600 or above
  kHttpInvalid = 3,         // a bad argument, or a repeat that cannot be made: one redirect too many, say
  kHttpNetworkFailure = 6,  // the server cannot be reached, or the request cannot go out (too long a text, say)
  kHttpHandshaking = 7,
  kHttpConnecting = 8,
  kHttpIgnored = 9,  // a status that reaches no listener
};

class VESK_API HttpListener {
 public:
  virtual ~HttpListener() = default;

  // An exchange has ended. The listener may read the response, answer a challenge, start another request or delete the
  // connection. The status code is 0 when the server could not be reached.
  virtual void NotifyHttpResult(HttpConnection* connection) = 0;
};

// The rows of HttpHeaderNameTable.
enum HttpHeaderKind : uint32_t {
  kHttpContentType,
  kHttpContentLength,
  kHttpHost,
  kHttpAccept,
  kHttpConnection,
  kHttpDate,
  kHttpServer,
  kHttpWwwAuthenticate,
  kHttpAuthorization,
  kHttpSetCookie,
  kHttpProxyAuthenticate,
  kHttpProxyAuthorization,
  kHttpUserAgent,
  kHttpAcceptEncoding,
  kHttpXcapAssertedIdentity,
  kHttp3gppIntendedIdentity,
  kHttpCookie,
  kHttpRcsUserId,
  kHttpRcsServiceType,
  kHttpRcsServiceTypeImei,
  kHttpVolteUserId,
  kHttpServiceId,
  kHttpImsAuthType,
  kHttpAuthenticationInfo,
  kHttpRetryAfter,
  kHttpHeaderKindCount,
};

inline constexpr char HttpHeaderNameTable[kHttpHeaderKindCount][25] = {
    "Content-Type",
    "Content-Length",
    "Host",
    "Accept",
    "Connection",
    "Date",
    "Server",
    "WWW-Authenticate",
    "Authorization",
    "Set-cookie",
    "Proxy-Authenticate",
    "Proxy-Authorization",
    "User-Agent",
    "Accept-Encoding",
    "X-XCAP-Asserted-Identity",
    "X-3GPP-Intended-Identity",
    "Cookie",
    "X-RCS-USER-ID",
    "X-RCS-SERVICE-TYPE",
    "X-RCS-SERVICE-TYPE-IMEI",
    "X-VOLTE-USER-ID",
    "X-SERVICE-ID",
    "X-IMS-AUTH-TYPE",
    "Authentication-Info",
    "Retry-After",
};

// How often, and after how long, a request that failed with 404, 408, 500 or 502 is sent again. Users may change the
// tables; as they start, nothing is retried. All connections of the process share a record's count, and nothing but the
// user resets it.
struct HttpRetryRule {
  uint32_t maxRetries;
  uint32_t delaySeconds;  // at most 2,147,483
  uint32_t retriesMade;
  uint32_t userWords[2];
};

struct HttpRetryRow {
  uint16_t statusCode;
  HttpRetryRule* rule;
};

extern VESK_API HttpRetryRule sHttpErrDB[2];
extern VESK_API HttpRetryRow sHttpFailedDB[6];

inline constexpr uint16_t kHttpNoRetryRow = 0xFFFF;

// The row of sHttpFailedDB for a status code, or kHttpNoRetryRow.
VESK_API uint16_t getArrIndexBasedOnErrCode(uint16_t statusCode);
