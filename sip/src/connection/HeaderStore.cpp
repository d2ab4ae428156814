#include "sip/inc/connection/HeaderStore.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace vesk {
namespace {

static_assert(HeaderStore::kMaxHeaders < UINT8_MAX, "the place of every header fits a byte");
static_assert(sizeof(HeaderStore::Header) == sizeof(HeaderKey), "a header's other members fit into the key's padding");
// The vectors let go of their room in the block only after a move assignment has freed it.
static_assert(std::is_trivially_destructible_v<HeaderStore::Header> &&
                  std::is_trivially_destructible_v<std::string_view>,
              "a moved-over store destroys nothing in its old block");

constexpr std::size_t kTypicalHeaderCount = 20;
constexpr std::size_t kTypicalValueCount = 24;
// The room for the values of a received section is planned at one value for so many of its bytes, as a typical value
// takes with its name or the comma before it; a section of long lists may outgrow it.
constexpr std::size_t kBytesPerValue = 32;
// A received INVITE of a phone lists its methods, its extensions and its media types one value each: some 35 values.
constexpr std::size_t kMostReceivedValues = 40;
// The names and values of a typical request.
constexpr std::size_t kTypicalTextBytes = 768;
// A To with its tag, and a few short headers, that a response adds to the headers of its request.
constexpr std::size_t kResponseBytes = 128;
constexpr std::size_t kResponseHeaders = 2;
// The received copy is kept with a NUL on either side.
constexpr std::size_t kCopyBytes = 2;

// The vector has no storage yet, so it is made again over the room rather than given it by a move, which would first
// free what it holds and then grow through its allocator.
template <typename T>
void takeRoom(std::vector<T, InRoom<T>>& vector, T* room, std::size_t count) {
  std::destroy_at(&vector);
  std::construct_at(&vector, InRoom(room, count));
  vector.reserve(count);
}

}  // namespace

// Sized from what the section holds and no more: the block of a typical request stays small enough for the allocator
// to take it from its cache of small blocks. Without lists, each header has its one value.
HeaderStore::Plan HeaderStore::planReceiving(std::size_t sectionBytes, std::size_t lines, bool holdsLists) {
  const std::size_t textBytes = sectionBytes + kCopyBytes + kResponseBytes;
  const std::size_t headers = std::min(lines, kMaxHeaders) + kResponseHeaders;
  const std::size_t values =
      holdsLists ? std::max(headers, std::min(textBytes / kBytesPerValue, kMostReceivedValues)) : headers;
  return {headers, values, textBytes};
}

std::size_t HeaderStore::receivingBytes(std::size_t sectionBytes, std::size_t lines, bool holdsLists) {
  const Plan plan = planReceiving(sectionBytes, lines, holdsLists);
  return blockBytes(plan.headers, plan.values, plan.textBytes, kReadingBytes);
}

std::string_view HeaderStore::receive(std::string_view section, std::size_t lines, std::span<std::byte> room,
                                      bool holdsLists) {
  const Plan plan = planReceiving(section.size(), lines, holdsLists);
  allot(plan.headers, plan.values, plan.textBytes, room, kReadingBytes);
  m_received = m_texts.keepInPlace(section);
  return m_received;
}

void HeaderStore::allot(std::size_t headers, std::size_t values, std::size_t textBytes, std::span<std::byte> given,
                        std::size_t readingBytes) {
  if (m_block || m_headers.capacity() != 0 || m_values.capacity() != 0) return;
  // Both arrays keep the alignment that the block starts with.
  static_assert(alignof(Header) <= alignof(std::max_align_t) && sizeof(Header) % alignof(std::string_view) == 0);
  static_assert(kReadingBytes % alignof(std::max_align_t) == 0);
  const std::size_t headerBytes = headers * sizeof(Header);
  const std::size_t valueBytes = values * sizeof(std::string_view);
  const std::size_t bytes = blockBytes(headers, values, textBytes, readingBytes);
  if (given.size() < bytes) {
    // From the platform's allocator, as the connection that holds the store: most blocks are larger than the C
    // library's cache of small blocks, which would take its slow path for each message.
    m_block.reset(static_cast<std::byte*>(allocate(MemoryCategory::kSip, bytes)));
    // Without it the vectors and the texts grow on the heap, as those of a store that has no plan.
    if (!m_block) return;
  }
  std::byte* const block = m_block ? m_block.get() : given.data();
  m_readingRoom = readingBytes == 0 ? nullptr : block;

  std::byte* const room = block + readingBytes;
  takeRoom(m_headers, reinterpret_cast<Header*>(room), headers);
  takeRoom(m_values, reinterpret_cast<std::string_view*>(room + headerBytes), values);
  m_texts.reserve(std::span(reinterpret_cast<char*>(room + headerBytes + valueBytes), textBytes));
}

void HeaderStore::adoptRoom(std::byte* block) {
  if (isInGivenRoom()) {
    m_block.reset(block);
  } else {
    BlockRelease()(block);
  }
}

HeaderStore HeaderStore::clone() const {
  if (m_headers.empty()) return {};
  std::size_t bytes = m_headers.size() + m_values.size();
  for (const Header& header : m_headers) bytes += header.m_name.text().size();
  for (const std::string_view value : m_values) bytes += value.size();

  HeaderStore copy;
  copy.allot(m_headers.size(), m_values.size(), bytes);
  copy.m_headers.assign(m_headers.begin(), m_headers.end());
  copy.m_index.rebuild(copy.m_headers);
  copy.m_values.assign(m_values.begin(), m_values.end());
  for (Header& header : copy.m_headers) header.m_name = header.m_name.viewing(copy.m_texts.keep(header.m_name.text()));
  for (std::string_view& value : copy.m_values) value = copy.m_texts.keep(value);
  return copy;
}

HeaderStore HeaderStore::take() {
  if (!isInGivenRoom()) return std::exchange(*this, {});
  HeaderStore copy = clone();
  clear();
  return copy;
}

const HeaderStore::Header* HeaderStore::findOther(const HeaderKey& name) const {
  for (const Header& header : m_headers) {
    if (header.m_name == name) return &header;
  }
  return nullptr;
}

HeaderStore::Header& HeaderStore::append(const HeaderKey& name) { return appendHeader(name); }

HeaderStore::Header& HeaderStore::appendHeaderElsewhere(const HeaderKey& name) {
  if (m_headers.capacity() == 0) allotTypical();
  m_index.add(name, m_headers.size());
  return m_headers.emplace_back(Header(name.viewing(keep(name.text())), m_values.size()));
}

void HeaderStore::pushValueElsewhere(std::string_view value) { m_values.push_back(value); }

void HeaderStore::allotTypical() { allot(kTypicalHeaderCount, kTypicalValueCount, kTypicalTextBytes); }

void HeaderStore::remove(Header& header) {
  removeValues(header);
  m_texts.release(header.m_name.text());
  m_headers.erase(m_headers.begin() + (&header - m_headers.data()));
  m_index.rebuild(m_headers);
}

HeaderStore::Index& HeaderStore::Index::operator=(Index&& other) noexcept {
  m_places = std::exchange(other.m_places, {});
  m_others = std::exchange(other.m_others, 0);
  return *this;
}

void HeaderStore::Index::rebuild(std::span<const Header> headers) {
  *this = {};
  for (std::size_t position = 0; position < headers.size(); ++position) add(headers[position].name(), position);
}

std::string HeaderStore::join(const Header& header, std::string_view separator) const {
  std::string joined;
  std::string_view before;
  for (const std::string_view value : values(header)) {
    joined.append(std::exchange(before, separator)).append(value);
  }
  return joined;
}

bool HeaderStore::holds(std::string_view text) const {
  if (!m_texts.mayHold(text)) return false;
  // Texts from different objects have an order only through std::less.
  const std::less<const char*> before;
  const auto overlaps = [&](std::string_view kept) {
    return !before(kept.data() + kept.size(), text.data()) && !before(text.data() + text.size(), kept.data());
  };
  return std::any_of(m_values.begin(), m_values.end(), overlaps) ||
         std::any_of(m_headers.begin(), m_headers.end(),
                     [&](const Header& header) { return overlaps(header.m_name.text()); });
}

void HeaderStore::Header::noteParameter(std::string_view top, std::string_view value) const {
  const std::size_t at = value.data() ? static_cast<std::size_t>(value.data() - top.data()) : 0;
  if (at > UINT8_MAX || value.size() > UINT8_MAX) return;
  m_parameterAt = static_cast<std::uint8_t>(at);
  m_parameterSize = static_cast<std::uint8_t>(value.size());
  m_flags |= kParameterNoted;
}

bool HeaderStore::insertValue(Header& header, std::size_t position, std::string_view value) {
  if (header.m_count >= kMaxValues) return false;
  if (position == 0) header.forgetTopValue();
  m_values.insert(m_values.begin() + static_cast<std::ptrdiff_t>(header.m_first + position), keep(value));
  setValueCount(header, header.m_count + 1U);
  return true;
}

void HeaderStore::insertValues(Header& header, std::size_t position, Values values) {
  if (position == 0 && !values.empty()) header.forgetTopValue();
  const std::size_t at = header.m_first + position;
  if (at == m_values.size()) {
    // Behind every stored value, where the lists of a received message go.
    for (const std::string_view value : values) m_values.push_back(keep(value));
  } else {
    const auto first =
        m_values.insert(m_values.begin() + static_cast<std::ptrdiff_t>(at), values.begin(), values.end());
    for (std::string_view& value : std::span(first, values.size())) value = keep(value);
  }
  setValueCount(header, header.m_count + values.size());
}

void HeaderStore::replaceValue(Header& header, std::size_t position, std::string_view value) {
  std::string_view& stored = m_values[header.m_first + position];
  if (stored == value) return;
  m_texts.release(std::exchange(stored, keep(value)));
  header.forgetEscaping();
  if (position == 0) header.forgetTopValue();
}

void HeaderStore::removeValues(Header& header, std::size_t count) {
  count = std::min(count, header.valueCount());
  if (count != 0) header.forgetTopValue();
  for (const std::string_view value : values(header).first(count)) m_texts.release(value);
  const auto first = m_values.begin() + header.m_first;
  m_values.erase(first, first + static_cast<std::ptrdiff_t>(count));
  setValueCount(header, header.m_count - count);
}

// The values of the headers behind this one have moved by as much.
void HeaderStore::setValueCount(Header& header, std::size_t count) {
  for (Header* later = &header + 1; later != m_headers.data() + m_headers.size(); ++later) {
    later->m_first = static_cast<std::uint16_t>(later->m_first + count - header.m_count);
  }
  header.m_count = static_cast<std::uint8_t>(count);
  header.forgetEscaping();
}

}  // namespace vesk
