#include "sip/inc/syntax/SipUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/KelIdentity.h"
#include "sip/inc/syntax/CharSet.h"
#include "sip/src/syntax/NewText.h"

namespace {

constexpr std::size_t kMostHeaderValues = 20;

std::nullopt_t refuseQValue(const char* reason) {
  SIP_ERROR("SipUtils:ValidateAndGetMaxQValue | %s", reason);
  return std::nullopt;
}

// In thousandths (RFC 3261, 25.1).
std::optional<int> readQValue(std::string_view text) {
  if (text.find_first_of("+-") != std::string_view::npos) return refuseQValue("Sign present in q value");
  const auto [integer, fraction, hasFraction] = vesk::splitOnce(text, '.');
  if (!hasFraction) SIP_TRACE("SipUtils:ValidateAndGetMaxQValue | NO Fractional part in q value");

  if (integer.empty()) return refuseQValue("NO Integer part in q value");
  if (integer.size() > 1) return refuseQValue("ILLEGAL! Integer part in q value MUST be a single digit");
  if (integer != "0" && integer != "1") return refuseQValue("ILLEGAL! Integer part in q value MUST be 0/1");
  if (fraction.size() > 3 || !vesk::chars::kDigit.covers(fraction)) {
    return refuseQValue("ILLEGAL! Decimal part in q value MUST have atmost 3 digits");
  }
  if (integer == "1" && !vesk::trimLeft(fraction, "0").empty()) {
    return refuseQValue("ILLEGAL! Decimal part in q value MUST have only 0's when integer part is 1");
  }
  std::string digits = std::string(integer).append(fraction);
  digits.resize(4, '0');
  return vesk::readDecimal<int>(digits);
}

// The index of the largest value, or -1.
int findMaxQValue(std::span<const char* const> values) {
  std::vector<int> weights(values.size(), 0);  // entries from the first null on count as 0
  for (std::size_t i = 0; i < values.size() && values[i]; ++i) {
    const auto weight = readQValue(values[i]);
    if (!weight) return -1;
    weights[i] = *weight;
  }
  const auto largest = std::max_element(weights.begin(), weights.end()) - weights.begin();
  std::sort(weights.begin(), weights.end());
  if (std::adjacent_find(weights.begin(), weights.end()) == weights.end()) return static_cast<int>(largest);
  refuseQValue("ILLEGAL! Two or more q values are same");
  return -1;
}

std::string twoDigits(long number) { return (number < 10 ? "0" : "") + std::to_string(number); }

}  // namespace

char* NSIP_strtok(char* text, const char* delimiter, char** rest) {
  if (!text || !delimiter || !rest) {
    SIP_ERROR("NSIP_strtok | One or more NULL input parameters");
    return nullptr;
  }
  char* found = std::strstr(text, delimiter);
  if (!found) return nullptr;
  *rest = found + std::strlen(delimiter);
  *found = '\0';
  return text;
}

char* RemoveSpaces(char* text) {
  if (!text) return nullptr;
  const std::string_view whole = text;
  const std::size_t length = vesk::trimRight(whole, " ").size();
  std::fill(text + length, text + whole.size(), '\0');
  return text + std::strspn(text, " ");
}

unsigned char ValidateAndGetMaxQValue(const char* const* values, unsigned char count) {
  if (!values || count == 0) {
    refuseQValue("Input paramter NULL or Arr Count is 0");
    return kNoQValue;
  }
  if (!values[0]) return kNoQValue;
  const int index = findMaxQValue({values, count});
  SIP_TRACE("SipUtils:ValidateAndGetMaxQValue | Return MaxValue Index is %d", index);
  return index < 0 ? kNoQValue : static_cast<unsigned char>(index);
}

int rzSipCheckIfHeaderValuePresent(const char* const* values, const char* value, int caseInsensitive) {
  if (!value) {
    SIP_ERROR("SipUtils::rzSipCheckIfHeaderValuePresent| Invalid Input");
    return 0;
  }
  const std::string_view wanted = value;
  for (std::size_t i = 0; values && i < kMostHeaderValues && values[i]; ++i) {
    if (caseInsensitive ? vesk::equalsIgnoreCase(values[i], wanted) : values[i] == wanted) return 1;
  }
  return 0;
}

unsigned int rzAtoi32(const char* text) {
  if (vesk::viewOf(text).empty()) {
    SIP_ERROR("rzAtoi32 | Input Param NULL");
    return 0;
  }
  const auto value = vesk::readDecimal(text);
  if (!value) SIP_ERROR("rzAtoi32 | Conversion Failed");
  return value.value_or(0);
}

unsigned char* strToH8(const char* hex, unsigned short* length) {
  if (!length) return nullptr;
  *length = 0;
  const auto bytes = hex ? vesk::decodeHex(hex) : std::nullopt;
  if (!bytes || bytes->size() > std::numeric_limits<unsigned short>::max()) return nullptr;

  // One spare byte, so that the empty text too gives an array.
  auto array = vesk::makeBlock<unsigned char>(vesk::MemoryCategory::kSip, bytes->size() + 1);
  if (!array) {
    SIP_SERIOUS("strToH8 | rzKelCalloc failure");
    return nullptr;
  }
  SIP_TRACE("SIG rzKelCalloc strToH8 pArrStr: %x", array.get());
  std::copy(bytes->begin(), bytes->end(), array.get());
  *length = static_cast<unsigned short>(bytes->size());
  return array.release();
}

char* rzGetLocalTimeZoneForPANI() {
  const long quarterHours = -static_cast<long>(rzKelGetTimeZone());
  SIP_TRACE("rzGetLocalTimeZoneForPANI | time zone offset - %d", quarterHours);
  const long minutes = std::labs(quarterHours) * 15;
  const std::string offset = (quarterHours < 0 ? "-" : "+") + twoDigits(minutes / 60) + ":" + twoDigits(minutes % 60);
  return vesk::newText("\"UTC" + offset + "\"", "rzGetLocalTimeZoneForPANI | malloc failed - return null");
}

char* SipFormatIMEInumber(const char* imei) {
  constexpr std::size_t kImeiLength = 15;
  constexpr std::size_t kSerialNumberStart = 8;
  if (!imei) {
    SIP_ERROR("rzSipCommon::FormatIMEInumber - strIMEInumber NULL");
    return nullptr;
  }
  std::string text = imei;
  if (text.size() < kImeiLength) {
    SIP_ERROR("rzSipCommon::FormatIMEInumber - IMEI must be at least 15 digits, not adding, %d", text.size());
    return nullptr;
  }
  text.resize(kImeiLength);
  text.insert(kImeiLength - 1, "-").insert(kSerialNumberStart, "-");
  vesk::Text copy = vesk::copyText(vesk::MemoryCategory::kSip, text);
  if (!copy) SIP_ERROR("rzSipCommon::FormatIMEInumber - Memory allocation failed");
  return copy.release();
}
