#pragma once

#include <cstdint>
#include <string_view>

namespace vesk {

// Where an object stands in an index that files it under a key (see ConnectionIndex). The object carries it, so that
// filing allocates nothing; an object is in one such index at a time, and only that index touches the fields.
struct IndexLink {
  const void* index = nullptr;  // null while it is in none
  void* previous = nullptr;     // in the order of arrival
  void* next = nullptr;
  void* nextWithKey = nullptr;  // the next younger one of the same key
  std::string_view key;         // empty for none; the index keeps the text while the object is filed under it
  std::uint32_t keyHash = 0;    // the index's hash of the key
  std::uint64_t serial = 0;
};

}  // namespace vesk
