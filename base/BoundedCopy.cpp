/*
 * Copies that stay within a fixed-size field: boundedCopy refuses what is too large, while the
 * text functions cut it and log the cut.
 */
#include "base/BoundedCopy.h"

#include <algorithm>
#include <cstring>

#include "base/Log.h"

namespace vesk {
namespace {

void logOverflow() { VESK_LOG(kKelLogError, kBoundedCopy, "rzKelMemscpy - dst buffer size less than source size"); }

}  // namespace

bool boundedCopy(void* destination, size_t destinationSize, const void* source, size_t sourceSize) {
  if (sourceSize > destinationSize) {
    logOverflow();
    return false;
  }
  if (sourceSize > 0) std::memmove(destination, source, sourceSize);
  return true;
}

bool storeText(std::span<char> field, std::string_view text) {
  // An empty field has no room even for the NUL, so it answers false for an empty text too.
  return !field.empty() && storeTextPart(field, text) == text.size();
}

size_t storeTextPart(std::span<char> field, std::string_view text) {
  const size_t length = storeTextPartInCleared(field, text);
  // At least one byte is left to zero here, and the first of them ends the text.
  if (!field.empty()) std::memset(field.data() + length, 0, field.size() - length);
  return length;
}

size_t storeTextPartInCleared(std::span<char> field, std::string_view text) {
  if (field.empty()) return 0;
  // One byte stays free for the NUL: a field of 4 stores "abc" of "abcd" and returns 3.
  const size_t length = std::min(text.size(), field.size() - 1);
  if (length < text.size()) logOverflow();
  if (length > 0) std::memmove(field.data(), text.data(), length);
  return length;
}

std::string_view fieldText(std::span<const char> field) {
  const std::string_view all(field.data(), field.size());
  return all.substr(0, all.find('\0'));
}

}  // namespace vesk
