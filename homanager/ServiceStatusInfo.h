#pragma once

// The values that the handover manager and its clients exchange. Their meaning is the manager's.

#include <cstdint>
#include <optional>
#include <string>

#include "base/Export.h"

// Written "#first#second#".
struct VESK_API IMSServiceType {
  IMSServiceType() = default;
  IMSServiceType(uint32_t firstNumber, uint32_t secondNumber) : first(firstNumber), second(secondNumber) {}

  // A number that the text lacks is 0.
  explicit IMSServiceType(const char* text);

  // A new text, which the caller frees with __free; null when a number is out of range.
  void GetString(char** out) const;
  std::optional<std::string> text() const;

  uint32_t first = 0;   // 0 to 9
  uint32_t second = 0;  // 0 to 99
};

// Written as the service type, followed by "@status@".
struct VESK_API ServiceStatusInfo {
  ServiceStatusInfo() = default;
  ServiceStatusInfo(IMSServiceType type, uint32_t statusNumber) : serviceType(type), status(statusNumber) {}
  explicit ServiceStatusInfo(const char* text);

  // As for IMSServiceType.
  void GetString(char** out) const;
  std::optional<std::string> text() const;

  IMSServiceType serviceType;
  uint32_t status = 0;  // 0 to 9
};
