#pragma once

// Copies into and out of fixed-size fields.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/Export.h"
#include "base/Text.h"

namespace vesk {

// Copies `source` when it fits. Otherwise logs that, leaves `destination` alone and answers false.
VESK_API bool boundedCopy(void* destination, size_t destinationSize, const void* source, size_t sourceSize);

// Stores as much of `text` as fits in front of a NUL, and zeroes the rest of the field. A cut is logged, and
// answers false.
VESK_API bool storeText(std::span<char> field, std::string_view text);
// The same, answering how many bytes of `text` it stored.
VESK_API size_t storeTextPart(std::span<char> field, std::string_view text);
// storeTextPart for a field that holds nothing but NULs already, as one of a record that has just been cleared: the
// rest of it is left as it is.
VESK_API size_t storeTextPartInCleared(std::span<char> field, std::string_view text);

// The text of a field: up to its first NUL, or all of it.
VESK_API std::string_view fieldText(std::span<const char> field);

inline std::span<const uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view asText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace vesk
