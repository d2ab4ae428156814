#include "framework/coreutils/CCapabilityResult.h"

#include <cstdio>
#include <string_view>

#include "base/Log.h"
#include "base/Text.h"

namespace {

constexpr size_t kLengthDigits = 4;
constexpr char kFieldEnd = '*';

// Takes one field off `text`.
std::optional<std::string_view> takeField(std::string_view& text) {
  if (text.size() < kLengthDigits) {
    MAF_TRACE("CCapabilityResult::FromString - String is too short");
    return std::nullopt;
  }
  size_t length = 0;
  for (const char digit : text.substr(0, kLengthDigits)) {
    if (!vesk::isOneOf(digit, "0123456789ABCDEF")) {
      MAF_TRACE("CCapabilityResult::FromString - Invalid character");
      return std::nullopt;
    }
    length = length * 16 + static_cast<size_t>(vesk::hexValue(digit));
  }
  const std::string_view rest = text.substr(kLengthDigits);
  if (rest.size() <= length || rest[length] != kFieldEnd) {
    MAF_TRACE("CCapabilityResult::FromString - String is too short or invalid");
    return std::nullopt;
  }
  text = rest.substr(length + 1);
  return rest.substr(0, length);
}

}  // namespace

void CCapabilityResult::Cleanup() {
  m_pValues = {};
  m_pString.clear();
}

uint32_t CCapabilityResult::SetValue(eCapabilityId id, const char* value) {
  if (id >= kCapabilityIdCount) return 0;
  const bool fits = value && vesk::viewOf(value).size() <= UINT16_MAX;
  m_pValues[id] = fits ? std::optional<std::string>(value) : std::nullopt;
  return fits;
}

const char* CCapabilityResult::GetValue(eCapabilityId id) const {
  return id < kCapabilityIdCount && m_pValues[id] ? m_pValues[id]->c_str() : nullptr;
}

uint32_t CCapabilityResult::FromString(const char* text) {
  // A copy, since the text may be this object's own.
  const std::string copy(vesk::viewOf(text));
  Cleanup();
  if (!text) return 0;

  std::string_view rest = copy;
  for (auto& value : m_pValues) {
    const auto field = takeField(rest);
    if (!field) return 0;
    if (!field->empty()) value = *field;
  }
  return 1;
}

const char* CCapabilityResult::ToString() {
  m_pString.clear();
  for (const auto& stored : m_pValues) {
    const std::string_view value = stored ? *stored : std::string_view();
    char length[kLengthDigits + 1];
    NumberToString(length, static_cast<uint16_t>(value.size()), sizeof length);
    m_pString.append(length).append(value).push_back(kFieldEnd);
  }
  return m_pString.c_str();
}

void CCapabilityResult::NumberToString(char* buffer, uint16_t value, uint16_t size) {
  if (buffer && size > kLengthDigits) std::snprintf(buffer, size, "%04X", value);
}
