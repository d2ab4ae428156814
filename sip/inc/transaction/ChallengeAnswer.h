#pragma once

// The header values that answer a challenge. None of the texts here may be logged.

#include <optional>
#include <string>
#include <string_view>

#include "sip/inc/connection/RzSipDigest.h"

namespace vesk {

// A view of a WWW-Authenticate or Proxy-Authenticate value.
class Challenge {
 public:
  // Nothing when the value does not parse.
  static std::optional<Challenge> read(std::string_view value);

  // Without its quotes, and otherwise as the peer wrote it.
  std::optional<std::string_view> parameter(std::string_view name) const;

 private:
  explicit Challenge(std::string_view value) : m_value(value) {}

  std::string_view m_value;
};

// What a client puts into a digest (RFC 2617, 3.2.2). A text that is null is missing.
struct DigestInput {
  const char* userName = nullptr;
  std::string_view password{};
  const char* method = nullptr;
  const char* uri = nullptr;
  const char* nonceCount = nullptr;
  const char* clientNonce = nullptr;
  std::string_view body{};
  const char* extraA2 = nullptr;
  const char* defaultQop = nullptr;  // for a challenge that offers none
};

struct DigestResponse {
  std::string text;
  RZ_SIP_QOP_TYPE qop = RZ_SIP_QOP_NONE;
};

// Hashes the texts as they are given. Nothing when one that the challenge calls for is missing.
std::optional<DigestResponse> computeDigest(const Challenge& challenge, const DigestInput& input);

enum class QopForm { kToken, kQuoted };

// A whole Digest value. User name and URI are first brought into the form that goes on the wire, and hashed in that.
std::optional<std::string> digestCredentials(const Challenge& challenge, const DigestInput& input, QopForm form);

// A Digest value whose response is the CAVE result that `input.password` holds. Nothing when that is too short.
std::optional<std::string> caveCredentials(const Challenge& challenge, const DigestInput& input);

// The value for the IMS_GPRS_SCHEMA scheme.
std::string tokenCredentials(const Challenge& challenge, std::string_view userName, bool isRegister);

}  // namespace vesk
