#pragma once

#include <cstdint>

#include "base/Export.h"
#include "base/Memory.h"
#include "sip/inc/syntax/SipServerURI.h"

// What the connector reads out of the URI of a connection being opened. All texts are NUL-terminated.
struct VESK_API rzSipConnParams {
  VESK_TRACKED(kSip);

  enum class UriKind : std::uint32_t { kSip = 0, kTel = 1, kSips = 2, kOther = 3 };
  enum class Transport : std::int32_t { kOther = -1, kUdp = 0, kTcp = 1, kSctp = 2, kTls = 3 };

  rzSipConnParams();
  rzSipConnParams(const rzSipConnParams&) = default;
  rzSipConnParams& operator=(const rzSipConnParams&) = default;
  ~rzSipConnParams();

  char appId[512] = {};  // the "type" of a listening URI
  std::uint16_t port = 0;
  SipServerURI::Mode serverUriMode = SipServerURI::kInvalid;
  UriKind uriKind = UriKind::kOther;
  Transport transport = Transport::kUdp;
  char uri[512] = {};              // without port and parameters
  char headerParameter[150] = {};  // the value of the "header" parameter
  char parameters[100] = {};       // all but "type" and "header", as name=value joined with ";"
};
