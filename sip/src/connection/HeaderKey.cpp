#include "sip/inc/connection/HeaderKey.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "base/Text.h"
#include "sip/inc/syntax/HeaderNames.h"

namespace vesk {
namespace {

// The known names stand in a hash table in which each has a bucket of its own, so a lookup reads one bucket.
constexpr std::size_t kBucketCount = 128;

constexpr std::size_t bucketOf(std::size_t hash) { return hash % kBucketCount; }
constexpr std::size_t bucketOf(std::string_view name) { return bucketOf(HeaderKey::hashOf(name)); }

constexpr auto kBuckets = [] {
  std::array<KnownHeaderName, kBucketCount> buckets{};
  for (const KnownHeaderName& known : kKnownHeaderNames) buckets[bucketOf(known.text)] = known;
  return buckets;
}();

static_assert(
    [] {
      for (const KnownHeaderName& known : kKnownHeaderNames) {
        if (kBuckets[bucketOf(known.text)].id != known.id) return false;
      }
      return true;
    }(),
    "no two known names share a bucket");

// Whether two texts of one length have the same bytes. Texts of two bytes or more are compared in the widest words
// that they fill, the last word overlapping the one before it.
template <typename Word>
bool sameWords(std::string_view a, std::string_view b) {
  const auto wordAt = [](std::string_view text, std::size_t at) {
    Word word = 0;
    std::memcpy(&word, text.data() + at, sizeof(Word));
    return word;
  };
  for (std::size_t at = 0; at + sizeof(Word) < a.size(); at += sizeof(Word)) {
    if (wordAt(a, at) != wordAt(b, at)) return false;
  }
  return wordAt(a, a.size() - sizeof(Word)) == wordAt(b, b.size() - sizeof(Word));
}

bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() >= sizeof(std::uint64_t)) return sameWords<std::uint64_t>(a, b);
  if (a.size() >= sizeof(std::uint32_t)) return sameWords<std::uint32_t>(a, b);
  if (a.size() >= sizeof(std::uint16_t)) return sameWords<std::uint16_t>(a, b);
  return a == b;
}

// Received names are mostly written as the RFCs write them, which a comparison of their bytes finds soonest.
bool sameName(std::string_view name, std::string_view known) {
  if (name.size() != known.size()) return false;
  return sameBytes(name, known) || equalsIgnoreCase(name, known);
}

// `hash` is the hash of `name`, whose compact form is looked up as its long name.
HeaderId idOf(std::string_view name, std::size_t hash) {
  if (name.empty()) return HeaderId::kOther;
  if (name.size() == 1) {
    name = longHeaderName(name);
    hash = HeaderKey::hashOf(name);
  }
  const KnownHeaderName& known = kBuckets[bucketOf(hash)];
  return sameName(name, known.text) ? known.id : HeaderId::kOther;
}

}  // namespace

HeaderKey::HeaderKey(std::string_view text) : HeaderKey(text, hashOf(text)) {}

HeaderKey::HeaderKey(std::string_view text, std::size_t hash)
    : m_text(text), m_id(idOf(text, hash)), m_bit(bitOf(hash)) {}

bool HeaderKey::hasSameText(const HeaderKey& other) const { return equalsIgnoreCase(m_text, other.m_text); }

}  // namespace vesk
