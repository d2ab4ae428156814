#include "sip/inc/connection/RzSipDigest.h"

#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/syntax/RzMd5.h"
#include "sip/inc/syntax/SipUtils.h"

namespace {

constexpr int kCountDigits = 8;
constexpr std::string_view kHexDigits = "0123456789abcdef";

struct Input {
  RZ_SIP_DIGEST_AUTH_PARAM id;
  const char* name;
  bool onlyWithQop = false;
};

constexpr Input kRequiredInputs[] = {
    {RZ_SIP_AUTH_USERNAME, "RZ_SIP_AUTH_USERNAME"},   {RZ_SIP_AUTH_REALM, "RZ_SIP_AUTH_REALM"},
    {RZ_SIP_AUTH_METHOD, "RZ_SIP_AUTH_METHOD"},       {RZ_SIP_AUTH_URI, "RZ_SIP_AUTH_URI"},
    {RZ_SIP_AUTH_NONCE, "RZ_SIP_AUTH_NONCE"},         {RZ_SIP_AUTH_NC, "RZ_SIP_AUTH_NC", true},
    {RZ_SIP_AUTH_CNONCE, "RZ_SIP_AUTH_CNONCE", true},
};

// Any list that offers auth-int is answered with auth.
RZ_SIP_QOP_TYPE chooseQop(std::string_view offered) {
  if (offered == "auth-int") return RZ_SIP_QOP_AUTH_INT;
  return offered == "auth" || vesk::contains(offered, "auth-int") ? RZ_SIP_QOP_AUTH : RZ_SIP_QOP_NONE;
}

int writeHash(const std::string& hash, char* out) {
  std::memcpy(out, hash.c_str(), RzSipDigest::kHashTextSize);
  return 0;
}

// A count that another component stored may be short or in capitals.
std::uint32_t readCount(const char* count) {
  std::uint32_t value = 0;
  for (int i = 0; i < kCountDigits && vesk::hexValue(count[i]) >= 0; ++i) {
    value = value * 16 + static_cast<std::uint32_t>(vesk::hexValue(count[i]));
  }
  return value;
}

void writeDigits(std::uint32_t value, char* digits, int count) {
  for (; count > 0; value /= 16) digits[--count] = kHexDigits[value % 16];
}

}  // namespace

void RzSipDigest::rzAuthSetParamValue(RZ_SIP_DIGEST_AUTH_PARAM id, const char* value) {
  rzAuthSetParamValue(id, value, static_cast<unsigned int>(vesk::viewOf(value).size()));
}

void RzSipDigest::rzAuthSetParamValue(RZ_SIP_DIGEST_AUTH_PARAM id, const char* bytes, unsigned int length) {
  if (bytes && id < kParameterCount) m_pDigestChallenge[id] = std::string(bytes, length);
}

const char* RzSipDigest::parameter(RZ_SIP_DIGEST_AUTH_PARAM id) const {
  if (id >= kParameterCount) return nullptr;
  const auto& entry = m_pDigestChallenge[id];
  return entry ? entry->c_str() : nullptr;
}

std::string_view RzSipDigest::value(RZ_SIP_DIGEST_AUTH_PARAM id) const {
  const auto& entry = m_pDigestChallenge[id];
  return entry ? std::string_view(*entry) : "";
}

const char* RzSipDigest::FillAuthorization() {
  m_qopType = chooseQop(value(RZ_SIP_AUTH_QOP));
  char response[kHashTextSize];
  if (SipGenrateAuthRes(response, m_qopType) != 0) return nullptr;
  rzAuthSetParamValue(RZ_SIP_AUTH_RESPONSE, response);
  return parameter(RZ_SIP_AUTH_RESPONSE);
}

bool RzSipDigest::hasInputsFor(RZ_SIP_QOP_TYPE qop) const {
  for (const Input& input : kRequiredInputs) {
    if (parameter(input.id) || (input.onlyWithQop && qop == RZ_SIP_QOP_NONE)) continue;
    SIP_SERIOUS("RzSipDigest::SipGenrateAuthRes : m_pDigestChallenge[%s].pDigestRespose%s", input.name,
                input.id == RZ_SIP_AUTH_USERNAME ? "" : " ");
    return false;
  }
  return true;
}

std::string RzSipDigest::hashA2(RZ_SIP_QOP_TYPE qop) const {
  std::string a2(value(RZ_SIP_AUTH_METHOD));
  a2.append(":").append(value(RZ_SIP_AUTH_URI));
  if (parameter(RZ_SIP_AUTH_EXTRA_A2)) a2.append(":").append(value(RZ_SIP_AUTH_EXTRA_A2));

  if (qop == RZ_SIP_QOP_AUTH_INT) {
    SIP_ERROR("RzSipDigest auth-int ");
    const std::string bodyHash = vesk::md5Hex({value(RZ_SIP_AUTH_ENTITY_BODY)});
    if (value(RZ_SIP_AUTH_ENTITY_BODY).empty()) {
      SIP_ERROR("RzSipDigest body NULL");
    } else {
      SIP_ERROR("RzSipDigest body not null");
      SIP_ERROR("entitybodyhash %s", bodyHash);
    }
    a2.append(":").append(bodyHash);
  }
  return vesk::md5Hex({a2});
}

// RFC 2617, 3.2.2.1.
int RzSipDigest::SipGenrateAuthRes(char* response, RZ_SIP_QOP_TYPE qop) const {
  if (!response || !hasInputsFor(qop)) return 1;

  const std::string_view password = value(RZ_SIP_AUTH_PASSWORD);
  SIP_TRACE("pSipDigest::SipGenrateAuthRes | Password Length used to generate Response %d", password.size());
  const std::string ha1 = vesk::md5Hex({value(RZ_SIP_AUTH_USERNAME), ":", value(RZ_SIP_AUTH_REALM), ":", password});
  const std::string ha2 = hashA2(qop);
  const std::string_view nonce = value(RZ_SIP_AUTH_NONCE);

  if (qop == RZ_SIP_QOP_NONE) return writeHash(vesk::md5Hex({ha1, ":", nonce, ":", ha2}), response);
  return writeHash(vesk::md5Hex({ha1, ":", nonce, ":", value(RZ_SIP_AUTH_NC), ":", value(RZ_SIP_AUTH_CNONCE), ":",
                                 qop == RZ_SIP_QOP_AUTH ? "auth" : "auth-int", ":", ha2}),
                   response);
}

int RzSipDigest::SipGenrateCnonce(char* cnonce) const {
  return GetMd5CheckSum(parameter(RZ_SIP_AUTH_USERNAME), cnonce);
}

int RzSipDigest::GetMd5CheckSum(const char* text, char* hash) {
  return text && hash ? writeHash(vesk::md5Hex({text}), hash) : 1;
}

void RzSipDigest::IncrementNcByOne(char* nc, RZ_SIP_MIREL_ID id) {
  if (!nc) return;
  AddHex(nc, "00000001");
  if (MirelConfig* config = MirelConfig_SO::Instance()) {
    config->SetNc(nc, id);
  } else {
    SIP_SERIOUS("RzSipDigest::IncrementNcByOne | Critical member NULL");
  }
}

void RzSipDigest::AddHex(char* count, const char* addend) {
  writeDigits(readCount(count) + readCount(addend), count, kCountDigits);
}

int RzSipDigest::ConvertToInt(char digit) { return vesk::contains(kHexDigits, digit) ? vesk::hexValue(digit) : -1; }

char RzSipDigest::ConvertToHex(int value) {
  return value >= 0 && value < 16 ? kHexDigits[static_cast<std::size_t>(value)] : '0';
}

void RzSipDigest::DecToHex(int value, char* count) {
  writeDigits(static_cast<std::uint32_t>(value), count, kCountDigits);
}

void RzSipDigest::HexToDec(int* sum, const char* count) {
  *sum = static_cast<int>(static_cast<std::uint32_t>(*sum) + readCount(count));
}

void RzSipDigest::Md5DecToHex(int byte, char* digits) { writeDigits(static_cast<std::uint32_t>(byte), digits, 2); }

unsigned char* RzSipDigest::strToH8(const char* hex, unsigned short* length) { return ::strToH8(hex, length); }

void RzSipDigest::initDigestData(DigestData* accumulator) { *accumulator = {}; }

void RzSipDigest::CopyData(const char* source, DigestData* accumulator, unsigned char length) {
  if (!source || !accumulator) return;
  for (const char byte : std::string_view(source, length)) {
    if (accumulator->length >= sizeof accumulator->data) accumulator->length = 0;
    accumulator->data[accumulator->length++] = static_cast<std::uint8_t>(byte);
  }
}
