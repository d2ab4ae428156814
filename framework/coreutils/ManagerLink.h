#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/coreutils/LoopbackLink.h"

namespace vesk {

// A link to one of the device's managers, which take commands and give their status as short texts.
class VESK_API ManagerLink : public LoopbackLink {
 public:
  struct Manager {
    int8_t task;
    uint16_t loopbackPort;
    int8_t clientIpcPort;
  };

  explicit ManagerLink(const Manager& manager) : m_manager(manager) {}

  bool open(networkBaseHandler* handler, KelIpcCallback callback, void* userData);
  bool post(std::string_view payload);

  // The payload of a received message up to its first NUL; nothing when it has no payload.
  static std::optional<std::string> textOf(const void* message);

 private:
  Manager m_manager;
};

// Reads the number, of at most four characters, between the first two delimiters, and gives the place of the second.
// Null, with `number` unchanged, when there are not two.
VESK_API const char* readDelimitedNumber(const char* text, const char* delimiter, uint32_t& number);

// The decimal number that a text starts with, after any blanks; 0 when there is none.
VESK_API uint32_t readLeadingNumber(std::string_view text);

}  // namespace vesk
