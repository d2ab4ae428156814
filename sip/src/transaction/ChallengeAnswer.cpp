#include "sip/inc/transaction/ChallengeAnswer.h"

#include "base/Text.h"
#include "sip/inc/connection/HeaderEncoding.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/SipUtils.h"

namespace vesk {
namespace {

constexpr std::size_t kCaveResponseBytes = 3;

// A server looks the user up under the plain name, whatever escapes it had as the user part of a URI.
std::string wireUserName(std::string_view name) {
  const std::string_view user = splitOnce(name, '@').before;
  return decodeEscapes(user) + std::string(name.substr(user.size()));
}

std::string wireUri(std::string_view uri) {
  return contains(uri, "sip:") ? escapeUserInfos(uri).value_or(std::string(uri)) : std::string(uri);
}

// For a text that needs no escapes, or has them already.
std::string inQuotes(std::string_view text) { return '"' + std::string(text) + '"'; }

std::string formatDigest(const Challenge& challenge, const DigestInput& input, const DigestResponse& response,
                         QopForm form) {
  std::string value = "Digest username=" + quotedString(wireUserName(viewOf(input.userName)));
  const auto add = [&](std::string_view name, std::string_view text) {
    value.append(",").append(name).append("=").append(text);
  };
  const auto echo = [&](std::string_view name) {
    if (const auto text = challenge.parameter(name)) add(name, inQuotes(*text));
  };
  const bool usesQop = response.qop != RZ_SIP_QOP_NONE;
  const std::string qop = response.qop == RZ_SIP_QOP_AUTH ? "auth" : "auth-int";

  echo("realm");
  add("uri", quotedString(wireUri(viewOf(input.uri))));
  if (usesQop) add("qop", form == QopForm::kQuoted ? inQuotes(qop) : qop);
  echo("nonce");
  if (usesQop) {
    add("nc", viewOf(input.nonceCount));
    add("cnonce", inQuotes(viewOf(input.clientNonce)));
  }
  add("algorithm", challenge.parameter("algorithm").value_or("MD5"));
  add("response", inQuotes(response.text));
  echo("opaque");
  return value;
}

}  // namespace

std::optional<Challenge> Challenge::read(std::string_view value) {
  if (SipHeader::validate("WWW-Authenticate", value) != kErrNone) return std::nullopt;
  return Challenge(value);
}

std::optional<std::string_view> Challenge::parameter(std::string_view name) const {
  const auto found = findAuthParameter(m_value, name);
  if (!found) return std::nullopt;
  return unquote(found->value);
}

std::optional<DigestResponse> computeDigest(const Challenge& challenge, const DigestInput& input) {
  RzSipDigest digest;
  const auto setBytes = [&](RZ_SIP_DIGEST_AUTH_PARAM id, std::optional<std::string_view> bytes) {
    if (bytes) digest.rzAuthSetParamValue(id, bytes->data(), static_cast<unsigned int>(bytes->size()));
  };
  setBytes(RZ_SIP_AUTH_REALM, challenge.parameter("realm"));
  setBytes(RZ_SIP_AUTH_NONCE, challenge.parameter("nonce"));
  const std::string_view offeredQop = challenge.parameter("qop").value_or("");
  setBytes(RZ_SIP_AUTH_QOP, offeredQop.empty() ? viewOf(input.defaultQop) : offeredQop);
  setBytes(RZ_SIP_AUTH_PASSWORD, input.password);
  setBytes(RZ_SIP_AUTH_ENTITY_BODY, input.body);
  digest.rzAuthSetParamValue(RZ_SIP_AUTH_USERNAME, input.userName);
  digest.rzAuthSetParamValue(RZ_SIP_AUTH_METHOD, input.method);
  digest.rzAuthSetParamValue(RZ_SIP_AUTH_URI, input.uri);
  digest.rzAuthSetParamValue(RZ_SIP_AUTH_NC, input.nonceCount);
  digest.rzAuthSetParamValue(RZ_SIP_AUTH_CNONCE, input.clientNonce);
  digest.rzAuthSetParamValue(RZ_SIP_AUTH_EXTRA_A2, input.extraA2);

  const char* response = digest.FillAuthorization();
  if (!response) return std::nullopt;
  return DigestResponse{response, digest.qopType()};
}

std::optional<std::string> digestCredentials(const Challenge& challenge, const DigestInput& input, QopForm form) {
  if (!input.userName || !input.uri) return std::nullopt;
  const std::string userName = wireUserName(input.userName);
  const std::string uri = wireUri(input.uri);
  DigestInput hashed = input;
  hashed.userName = userName.c_str();
  hashed.uri = uri.c_str();

  const auto response = computeDigest(challenge, hashed);
  if (!response) return std::nullopt;
  return formatDigest(challenge, input, *response, form);
}

std::optional<std::string> caveCredentials(const Challenge& challenge, const DigestInput& input) {
  if (input.password.size() < kCaveResponseBytes) return std::nullopt;
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  DigestResponse response;
  for (const char character : input.password.substr(0, kCaveResponseBytes)) {
    const auto byte = static_cast<unsigned char>(character);
    response.text += {kDigits[byte / kDigits.size()], kDigits[byte % kDigits.size()]};
  }
  return formatDigest(challenge, input, response, QopForm::kToken);
}

std::string tokenCredentials(const Challenge& challenge, std::string_view userName, bool isRegister) {
  const std::string scheme = "IMS_GPRS_SCHEMA ";
  const std::string user = "username=" + quotedString(wireUserName(userName));
  const auto token = challenge.parameter("token");
  if (!token) return scheme + user;
  return scheme + (isRegister ? user + ", " : "") + "token=" + inQuotes(*token);
}

}  // namespace vesk
