#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/Export.h"
#include "base/Memory.h"

// The index of a value, 0 to 5. What each one means is up to the components that exchange them.
enum eCapabilityId : uint32_t { kCapabilityIdCount = 6 };

// Six texts that travel as one. Each is written as its length in four upper-case hexadecimal digits, its characters
// and a "*"; an empty value reads back as unset. The object owns every text that it returns.
class VESK_API CCapabilityResult {
 public:
  VESK_TRACKED(kFramework);

  CCapabilityResult() = default;
  explicit CCapabilityResult(const char* text) { FromString(text); }
  virtual ~CCapabilityResult() = default;

  void Reset() { Cleanup(); }
  void Cleanup();

  // 1 when the value was stored. A null value, or one of 65,536 characters or more, leaves it unset and gives 0.
  uint32_t SetValue(eCapabilityId id, const char* value);

  // Null when unset.
  const char* GetValue(eCapabilityId id) const;

  // 1, or 0 for a malformed text; the values in front of the fault stay set.
  uint32_t FromString(const char* text);

  // Valid until the next ToString, FromString or Reset.
  const char* ToString();

  // Writes four hexadecimal digits and a NUL, if `size` allows.
  static void NumberToString(char* buffer, uint16_t value, uint16_t size);

 private:
  std::array<std::optional<std::string>, kCapabilityIdCount> m_pValues;
  std::string m_pString;
};
