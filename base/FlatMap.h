#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk {

// A hash of a text, read eight bytes at a time: the tables of calls and dialogs hash a Call-ID or a dialog id on each
// search, and std::hash reads it more slowly.
inline std::uint64_t hashText(std::string_view text) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  constexpr int kTurn = 31;
  const auto mixIn = [](std::uint64_t hash, std::uint64_t word) {
    return std::rotl((hash ^ word) * kMultiplier, kTurn);
  };

  std::uint64_t hash = (text.size() + 1) * kMultiplier;
  const char* at = text.data();
  std::size_t left = text.size();
  for (; left > kWord; left -= kWord, at += kWord) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, kWord);
    hash = mixIn(hash, word);
  }
  // The last word ends with the text, and may overlap the one before it.
  std::uint64_t word = 0;
  if (text.size() >= kWord) {
    std::memcpy(&word, text.data() + text.size() - kWord, kWord);
  } else {
    for (std::size_t i = 0; i < left; ++i) word = word << CHAR_BIT | static_cast<unsigned char>(at[i]);
  }
  hash = mixIn(hash, word);
  return hash ^ hash >> kTurn;
}

// A key together with its hash, for a caller that looks the same key up more than once: it is hashed once. Every map
// whose keys are viewed as KeyView hashes them alike, so one serves them all.
template <class KeyView>
struct HashedKey {
  KeyView key;
  std::uint32_t hash;
};

// A hash map whose entries lie in one array, for the tables that grow with the traffic: an operation touches one place
// in memory, where std::unordered_map follows pointers through several. A text is looked up without being copied.
//
// Adding or erasing an entry moves others, so a pointer to a value lasts only until then.
template <class Key, class Value>
class FlatMap {
 public:
  using KeyView = std::conditional_t<std::is_same_v<Key, std::string>, std::string_view, Key>;

  using Hashed = HashedKey<KeyView>;
  static Hashed hashed(KeyView key) { return {key, hashOf(key)}; }

  std::size_t size() const { return m_size; }
  bool contains(KeyView key) const { return find(key) != nullptr; }

  // Null when the key is absent.
  const Value* find(KeyView key) const { return find(hashed(key)); }
  Value* find(KeyView key) { return find(hashed(key)); }
  const Value* find(const Hashed& key) const {
    if (m_size == 0) return nullptr;
    const Slot& slot = m_slots[placeOf(key.key, key.hash)];
    return slot.isUsed() ? &slot.value : nullptr;
  }
  Value* find(const Hashed& key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

  // Adds the key, with an empty value, when it is absent.
  Value& operator[](KeyView key) { return slotFor(hashed(key)).value; }
  Value& operator[](const Hashed& key) { return slotFor(key).value; }

  // Adds the entry unless the key is there: false when it was, and the value there stays. One search serves both.
  bool insert(KeyView key, Value value) { return insert(hashed(key), std::move(value)); }
  bool insert(const Hashed& key, Value value) {
    const std::size_t sizeBefore = m_size;
    Slot& slot = slotFor(key);
    if (m_size == sizeBefore) return false;
    slot.value = std::move(value);
    return true;
  }

  void erase(KeyView key) { erase(hashed(key)); }
  void erase(const Hashed& key) {
    if (m_size == 0) return;
    std::size_t gap = placeOf(key.key, key.hash);
    if (!m_slots[gap].isUsed()) return;
    // The value goes last, when the map is whole again.
    [[maybe_unused]] const Slot erased = std::exchange(m_slots[gap], {});
    --m_size;
    // A search stops at a free slot, so each entry that would be searched for across the gap moves into it.
    for (std::size_t at = wrap(gap + 1); m_slots[at].isUsed(); at = wrap(at + 1)) {
      if (wrap(at - m_slots[at].hash) < wrap(at - gap)) continue;
      std::swap(m_slots[gap], m_slots[at]);
      gap = at;
    }
  }

  void clear() { *this = {}; }

  // Calls visit(key, value) in no particular order. The visit must not change the map.
  template <class Visit>
  void forEach(Visit visit) const {
    for (const Slot& slot : m_slots) {
      if (slot.isUsed()) visit(slot.key, slot.value);
    }
  }

 private:
  static constexpr std::size_t kFewestSlots = 8;
  static constexpr std::uint32_t kUsed = 1U << 31;

  struct Slot {
    bool isUsed() const { return hash != 0; }

    std::uint32_t hash = 0;
    Key key{};
    Value value{};
  };

  // std::hash leaves numbers and addresses as they are; multiplying by the golden ratio spreads them. Consecutive ids
  // tend to come and go together, so they stay neighbours in small groups.
  static std::uint32_t hashOf(KeyView key) {
    constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
    constexpr std::uint64_t kGroupSize = std::is_integral_v<Key> ? 16 : 1;
    std::uint64_t plain = 0;
    if constexpr (std::is_same_v<KeyView, std::string_view>) {
      plain = hashText(key);
    } else {
      plain = std::hash<KeyView>()(key);
    }
    return static_cast<std::uint32_t>((plain / kGroupSize * kGoldenRatio >> 32) + plain % kGroupSize) | kUsed;
  }

  // The number of slots is a power of two.
  std::size_t wrap(std::size_t place) const { return place & (m_slots.size() - 1); }

  // The key's slot, which gets the key and an empty value when it is absent. The array grows first when it is three
  // quarters full, beyond which searches grow long.
  Slot& slotFor(const Hashed& key) {
    if (4 * m_size >= 3 * m_slots.size()) grow();
    Slot& slot = m_slots[placeOf(key.key, key.hash)];
    if (!slot.isUsed()) {
      slot.hash = key.hash;
      slot.key = Key(key.key);
      ++m_size;
    }
    return slot;
  }

  // The slot of the key, or else the free one where it belongs.
  std::size_t placeOf(KeyView key, std::uint32_t hash) const {
    std::size_t at = wrap(hash);
    while (m_slots[at].isUsed() && (m_slots[at].hash != hash || m_slots[at].key != key)) at = wrap(at + 1);
    return at;
  }

  void grow() {
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(std::max(kFewestSlots, 2 * m_slots.size())));
    for (Slot& slot : old) {
      if (slot.isUsed()) m_slots[placeOf(slot.key, slot.hash)] = std::move(slot);
    }
  }

  std::vector<Slot> m_slots;
  std::size_t m_size = 0;
};

}  // namespace vesk
