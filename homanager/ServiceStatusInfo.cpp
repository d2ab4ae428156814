/*
 * Converts the service type and status between numbers and delimited text. Reading accepts what it
 * finds, while writing refuses numbers too large for their digits.
 */
#include "homanager/ServiceStatusInfo.h"

#include "base/Memory.h"
#include "framework/coreutils/ManagerLink.h"

namespace {

constexpr uint32_t kLargestOfOneDigit = 9;
constexpr uint32_t kLargestOfTwoDigits = 99;

void handOut(const std::optional<std::string>& text, char** out) {
  // Release passes ownership to the caller; a null `out` is left alone.
  if (out) *out = text ? vesk::copyText(vesk::MemoryCategory::kHandover, *text).release() : nullptr;
}

}  // namespace

IMSServiceType::IMSServiceType(const char* text) {
  // The second reading goes on from where the first returned, so "#1#12#" gives 1 and 12.
  vesk::readDelimitedNumber(vesk::readDelimitedNumber(text, "#", first), "#", second);
}

void IMSServiceType::GetString(char** out) const { handOut(text(), out); }

std::optional<std::string> IMSServiceType::text() const {
  if (first > kLargestOfOneDigit || second > kLargestOfTwoDigits) return std::nullopt;
  return "#" + std::to_string(first) + "#" + std::to_string(second) + "#";
}

ServiceStatusInfo::ServiceStatusInfo(const char* text) : serviceType(text) {
  vesk::readDelimitedNumber(text, "@", status);
}

void ServiceStatusInfo::GetString(char** out) const { handOut(text(), out); }

std::optional<std::string> ServiceStatusInfo::text() const {
  const auto type = serviceType.text();
  // One bad number voids the whole text: status 10 gives none, even with a valid type.
  if (!type || status > kLargestOfOneDigit) return std::nullopt;
  return *type + "@" + std::to_string(status) + "@";
}
