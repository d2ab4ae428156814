#pragma once

// The records that the components of the device exchange are little-endian and lie at any alignment.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

namespace vesk {

static_assert(std::endian::native == std::endian::little, "records are read and written in the machine's byte order");

// The number or structure at `offset`; nothing when the record is too short for it.
template <typename T>
std::optional<T> readField(std::span<const uint8_t> record, size_t offset = 0) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (offset > record.size() || sizeof(T) > record.size() - offset) return std::nullopt;
  T value;
  std::memcpy(static_cast<void*>(&value), record.data() + offset, sizeof(T));
  return value;
}

// Writes a number or structure at `offset`; false, with nothing written, when the record is too short for it.
template <typename T>
bool writeField(std::span<uint8_t> record, size_t offset, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (offset > record.size() || sizeof(T) > record.size() - offset) return false;
  std::memcpy(record.data() + offset, &value, sizeof(T));
  return true;
}

template <typename T>
std::span<const uint8_t> bytesOf(const T& record) {
  static_assert(std::is_trivially_copyable_v<T>);
  return {reinterpret_cast<const uint8_t*>(&record), sizeof(T)};
}

}  // namespace vesk
