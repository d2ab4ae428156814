// The next nonce that a registrar announces (RFC 2617, 3.2.3).

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/syntax/SipHeader.h"

void SipConnection::rzSipUpdateNonceValue(const char* nonce) {
  if (!nonce || !config()) return;
  std::string credentials(vesk::viewOf(config()->GetAuthHeader(configId())));
  if (credentials.empty()) return;
  if (SipHeader::validate("Authorization", credentials) != kErrNone) {
    SIP_ERROR("SipConnection::rzSipUpdateNonceValue  | sip header parsing error");
    return;
  }
  const auto stored = vesk::findAuthParameter(credentials, "nonce");
  if (!stored) {
    SIP_TRACE("SipConnection::rzSipUpdateNonceValue| strstr failed");
    return;
  }
  const std::string_view fresh = vesk::unquote(nonce);
  if (vesk::unquote(stored->value) == fresh) return;

  config()->SetNc("00000000", configId());
  const auto position = static_cast<std::size_t>(stored->whole.data() - credentials.data());
  credentials.replace(position, stored->whole.size(), std::string("nonce=\"").append(fresh).append("\""));
  config()->SetAuthHeader(credentials.c_str(), configId());
}
