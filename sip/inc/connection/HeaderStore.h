#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Memory.h"
#include "sip/inc/connection/HeaderKey.h"
#include "sip/inc/connection/TextPool.h"

namespace vesk {

// Gives a vector its first storage from a room that it is made with, and takes the rest from the heap. The room belongs
// to the vector's owner, which keeps it for as long as the vector.
template <typename T>
class InRoom {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  InRoom() = default;
  InRoom(T* room, std::size_t count) : m_room(room), m_count(count), m_isFree(room != nullptr) {}
  template <typename U>
  InRoom(const InRoom<U>&) {}  // a vector of another type has no room of its own

  T* allocate(std::size_t count) {
    if (m_isFree && count <= m_count) {
      m_isFree = false;
      return m_room;
    }
    return std::allocator<T>().allocate(count);
  }
  void deallocate(T* storage, std::size_t count) {
    if (storage == m_room) {
      m_isFree = true;
    } else {
      std::allocator<T>().deallocate(storage, count);
    }
  }
  InRoom select_on_container_copy_construction() const { return {}; }
  bool operator==(const InRoom& other) const { return m_room == other.m_room; }

 private:
  T* m_room = nullptr;
  std::size_t m_count = 0;
  bool m_isFree = false;
};

// The headers of one message in the order in which they were first added, each with its list of
// values. The store keeps texts as it is given them; splitting and decoding are its user's business.
//
// Every name and value is followed by a NUL and stays where it is until it is itself removed.
// References to a Header last until a header is removed or added, spans until the next change.
class VESK_API HeaderStore {
 public:
  static constexpr std::size_t kMaxHeaders = 49;
  static constexpr std::size_t kMaxValues = 21;

  using Values = std::span<const std::string_view>;

  class Header {
   public:
    const HeaderKey& name() const { return m_name; }
    std::size_t valueCount() const { return m_count; }

    // Only needed headers are written into the message text.
    bool isNeeded() const { return (m_flags & kNeeded) != 0; }
    void setNeeded(bool needed) { m_flags = needed ? m_flags | kNeeded : m_flags & ~kNeeded; }
    // Whether the values go out as they stand: as escapeForSending has left them, or as the peer wrote them where a
    // response copies them. Any change of them takes this back.
    bool isEscaped() const { return (m_flags & kEscaped) != 0; }
    void setEscaped() { m_flags |= kEscaped; }

    // What the user has found in the topmost value, which the store forgets whenever that value changes. It may be
    // noted where the header is only read: it records what reading the unchanged text finds.

    // The mark that the value passed its check.
    bool isTopValueValid() const { return (m_flags & kTopValueValid) != 0; }
    void markTopValueValid() const { m_flags |= kTopValueValid; }
    // The value of the one parameter that the user looks up again and again, such as the tag of From: a part of `top`,
    // the topmost value, or without data where the parameter is absent; nothing until it has been noted. A parameter
    // without a value is a part of `top` too, which tells it from an absent one.
    std::optional<std::string_view> notedParameter(std::string_view top) const {
      if ((m_flags & kParameterNoted) == 0) return std::nullopt;
      // A value follows its name, so none starts at the front.
      if (m_parameterAt == 0) return std::string_view();
      return top.substr(m_parameterAt, m_parameterSize);
    }
    // `value` is without data or a part of `top`. A part beyond the reach of the note is not noted.
    void noteParameter(std::string_view top, std::string_view value) const;
    // The mark that the user keeps a reading of the value, which holds views of it.
    bool isTopValueRead() const { return (m_flags & kTopValueRead) != 0; }
    void markTopValueRead() const { m_flags |= kTopValueRead; }

   private:
    friend class HeaderStore;
    Header(HeaderKey name, std::size_t first) : m_name(name), m_first(static_cast<std::uint16_t>(first)) {}

    static constexpr std::uint8_t kNeeded = 1;
    static constexpr std::uint8_t kEscaped = 2;
    static constexpr std::uint8_t kTopValueValid = 4;
    static constexpr std::uint8_t kParameterNoted = 8;
    static constexpr std::uint8_t kTopValueRead = 16;

    // The other members fit into its padding.
    [[no_unique_address]] HeaderKey m_name;
    std::uint16_t m_first;  // The header's values are m_count entries of m_values, from this one on.
    std::uint8_t m_count = 0;
    // One byte that a plain store sets, so that making a header stays cheap. What the user notes may change in a header
    // that is only read.
    mutable std::uint8_t m_flags = kNeeded;
    // Where the noted parameter value starts, and its length: a tag or a branch is short and near the start.
    mutable std::uint8_t m_parameterAt = 0;
    mutable std::uint8_t m_parameterSize = 0;

    void forgetEscaping() { m_flags &= ~kEscaped; }
    void forgetTopValue() { m_flags &= ~(kTopValueValid | kParameterNoted | kTopValueRead); }
  };

  // Makes room in an empty store for a received header section of `lines` lines, of which the store keeps one copy,
  // and for what a response adds to it: names and values that are then given to it as views of that copy are stored
  // where they stand rather than copied again. Returns the copy.
  //
  // The room is taken from `room` when that holds receivingBytes of the section, and from the heap otherwise. `room`,
  // aligned as the heap aligns, belongs to the owner of the store, which keeps it for as long as the store and never
  // moves the store out: take() copies such a store.
  //
  // A section in which no ',' stands holds no list (`holdsLists` false): each line gives one value at most.
  std::string_view receive(std::string_view section, std::size_t lines, std::span<std::byte> room = {},
                           bool holdsLists = true);
  // The room that receive takes for a section of `sectionBytes` bytes and `lines` lines; no less for a shorter section.
  static std::size_t receivingBytes(std::size_t sectionBytes, std::size_t lines, bool holdsLists = true);
  // Room that receive makes, aligned for any object, for what the user reads from the received texts and keeps while
  // they last, such as the reading of a value: it goes with them when the store is moved, and a store that is cleared
  // or cloned has none. Null where there is none. The user places its object there before it reads one, and the store
  // never destroys it.
  void* readingRoom() const { return m_block || isInGivenRoom() ? m_readingRoom : nullptr; }
  // Its size: that of the reading of a Via.
  static constexpr std::size_t kReadingBytes = 160;
  void clear() { *this = {}; }
  // The owner of the room given to receive gives up `block`, the allocation of the platform that holds it: the store
  // keeps it for as long as its vectors and texts may lie in it, and frees it then.
  void adoptRoom(std::byte* block);
  // A copy that takes no more room than it needs.
  HeaderStore clone() const;
  // The store, which is left empty: moved, or where it lies in room of its owner a clone(), whose texts no longer count
  // as the received copy.
  HeaderStore take();

  std::size_t size() const { return m_headers.size(); }
  bool isFull() const { return size() >= kMaxHeaders; }
  std::span<Header> headers() { return m_headers; }
  std::span<const Header> headers() const { return m_headers; }

  Header* find(const HeaderKey& name) { return const_cast<Header*>(std::as_const(*this).find(name)); }
  const Header* find(const HeaderKey& name) const {
    if (name.id() == HeaderId::kOther) return m_index.mayHold(name) ? findOther(name) : nullptr;
    const std::size_t place = m_index.placeOf(name.id());
    return place == 0 ? nullptr : &m_headers[place - 1];
  }

  // Adds a needed header without values. The name must be absent and the store not full.
  Header& append(const HeaderKey& name);
  // The same with one value. Always inline, since it stores most received headers.
  [[gnu::always_inline]] Header& append(const HeaderKey& name, std::string_view value) {
    Header& header = appendHeader(name);
    // No header stands behind the new one, whose values are the last.
    m_values.push_back(keep(value));
    header.m_count = 1;
    return header;
  }
  void remove(Header& header);

  // The values, topmost first.
  Values values(const Header& header) const { return Values(m_values).subspan(header.m_first, header.m_count); }
  std::string join(const Header& header, std::string_view separator = ",") const;
  // Whether every value of `header` is a text of the received copy.
  bool isReceived(const Header& header) const {
    for (const std::string_view value : values(header)) {
      if (!isReceived(value)) return false;
    }
    return true;
  }
  // Whether `text` overlaps a name or a value that the store keeps, so that changing the store may take it away.
  bool holds(std::string_view text) const;

  // The bytes of `text` when it is a part of the received copy that is yet to be stored, and that its user may then
  // rewrite into a text of no more bytes before it stores a view of that; null for any other text.
  char* rewritable(std::string_view text) { return isReceived(text) ? const_cast<char*>(text.data()) : nullptr; }

  // False when the header already has kMaxValues.
  bool insertValue(Header& header, std::size_t position, std::string_view value);
  // The same behind the header's values, which is quicker where they are the last ones, as those of a received list.
  bool appendValue(Header& header, std::string_view value) {
    if (header.m_first + header.m_count != m_values.size() || header.m_count >= kMaxValues) {
      return insertValue(header, header.m_count, value);
    }
    if (header.m_count == 0) header.forgetTopValue();
    m_values.push_back(keep(value));
    ++header.m_count;
    header.forgetEscaping();
    return true;
  }
  // Whether `header` may take the items of `list` through appendReceivedItem: it has no values, stands behind every
  // stored value, and `list` is a part of the received copy that is yet to be stored. It is then as if new.
  bool takesReceivedItems(Header& header, std::string_view list) {
    if (header.m_count != 0 || header.m_first != m_values.size() || !isReceived(list)) return false;
    header.forgetTopValue();
    header.forgetEscaping();
    return true;
  }
  // appendValue for such a header, with an item of that list, as long as it holds fewer than kMaxValues: each item is
  // behind the one before, with no other view of the copy between them.
  void appendReceivedItem(Header& header, std::string_view item) {
    // Its NUL follows, as a store that the compiler cannot tell from the vector's pointers.
    pushValue(item);
    const_cast<char*>(item.data())[item.size()] = '\0';
    ++header.m_count;
  }
  // Inserts `values` in their order before the value at `position`. They must fit within kMaxValues.
  void insertValues(Header& header, std::size_t position, Values values);
  // How many more values the header has room for.
  static std::size_t roomOf(const Header& header) {
    return kMaxValues - std::min<std::size_t>(header.m_count, kMaxValues);
  }
  void replaceValue(Header& header, std::size_t position, std::string_view value);
  // Removes the `count` topmost values, or all if there are fewer. The header stays.
  void removeValues(Header& header, std::size_t count = kMaxValues);

 private:
  // The header of an other name whose bit the index holds, or null.
  const Header* findOther(const HeaderKey& name) const;
  // A received header finds room planned for it and its name in the received copy: that takes no call, so the
  // function saves no registers. Any other goes through appendHeaderElsewhere. The header goes in before anything
  // else is written, so that the compiler sees that the room it was asked for is there.
  Header& appendHeader(const HeaderKey& name) {
    if (m_headers.size() == m_headers.capacity() || !isReceived(name.text())) return appendHeaderElsewhere(name);
    Header& header = m_headers.emplace_back(Header(name, m_values.size()));
    m_index.add(name, m_headers.size() - 1);
    const_cast<char*>(name.text().data())[name.text().size()] = '\0';
    return header;
  }
  [[gnu::noinline]] Header& appendHeaderElsewhere(const HeaderKey& name);
  // Puts `value` behind every value. A received store has room planned for its values, and the vector's growth is
  // apart, so that the inline push saves no registers for it.
  void pushValue(std::string_view value) {
    if (m_values.size() == m_values.capacity()) return pushValueElsewhere(value);
    m_values.push_back(value);
  }
  [[gnu::noinline]] void pushValueElsewhere(std::string_view value);
  void allotTypical();
  void setValueCount(Header& header, std::size_t count);
  bool isReceived(std::string_view text) const {
    const std::less_equal<const char*> notAfter;
    return !m_received.empty() && notAfter(m_received.data(), text.data()) &&
           notAfter(text.data() + text.size(), m_received.data() + m_received.size());
  }
  // A view of the received copy ends before its NUL or on a separator that no other view covers, which becomes its
  // NUL. Any other text is copied.
  std::string_view keep(std::string_view text) {
    if (!isReceived(text)) return m_texts.keep(text);
    const_cast<char*>(text.data())[text.size()] = '\0';
    return text;
  }
  // Gives an empty store one block for its first headers, values and texts, behind `readingBytes` of readingRoom:
  // `room` when it is large enough.
  void allot(std::size_t headers, std::size_t values, std::size_t textBytes, std::span<std::byte> room = {},
             std::size_t readingBytes = 0);
  // The headers, values and text bytes that receive plans for a section.
  struct Plan {
    std::size_t headers;
    std::size_t values;
    std::size_t textBytes;
  };
  static Plan planReceiving(std::size_t sectionBytes, std::size_t lines, bool holdsLists);
  static std::size_t blockBytes(std::size_t headers, std::size_t values, std::size_t textBytes,
                                std::size_t readingBytes = 0) {
    return readingBytes + headers * sizeof(Header) + values * sizeof(std::string_view) + textBytes;
  }
  // Whether the vectors may lie in room that the store does not own.
  bool isInGivenRoom() const { return !m_block && (m_headers.capacity() != 0 || m_values.capacity() != 0); }

  // Where the header of each known kind stands, and a sign of the other names, so that most lookups take no search.
  // A moved-from index is empty, as the vectors of a moved-from store are.
  class Index {
   public:
    Index() = default;
    Index(Index&& other) noexcept { *this = std::move(other); }
    Index& operator=(Index&& other) noexcept;
    ~Index() = default;

    // The position of the header of this kind, plus one; 0 when there is none.
    std::size_t placeOf(HeaderId id) const { return m_places[static_cast<std::size_t>(id)]; }
    // False when no header of this other name is stored.
    bool mayHold(const HeaderKey& name) const { return (m_others & bitOf(name)) != 0; }
    void add(const HeaderKey& name, std::size_t position) {
      if (name.id() == HeaderId::kOther) {
        m_others |= bitOf(name);
      } else if (m_places[static_cast<std::size_t>(name.id())] == 0) {
        m_places[static_cast<std::size_t>(name.id())] = static_cast<std::uint8_t>(position + 1);
      }
    }
    void rebuild(std::span<const Header> headers);

   private:
    static constexpr std::size_t kKinds = static_cast<std::size_t>(HeaderId::kWwwAuthenticate) + 1;
    static std::uint64_t bitOf(const HeaderKey& name) { return std::uint64_t{1} << name.bit(); }

    std::array<std::uint8_t, kKinds> m_places{};
    std::uint64_t m_others = 0;
  };

  struct BlockRelease {
    void operator()(std::byte* block) const noexcept { deallocate(MemoryCategory::kSip, block); }
  };

  // Comes first, so that it goes last: the vectors and the texts may live in it. A move assignment, member by member,
  // frees it first, which is harmless while nothing kept in it needs destroying.
  std::unique_ptr<std::byte[], BlockRelease> m_block;
  TextPool m_texts;
  std::vector<Header, InRoom<Header>> m_headers;
  Index m_index;
  std::vector<std::string_view, InRoom<std::string_view>> m_values;
  std::string_view m_received;
  // Set with each new block, at its start; it lasts with the block, which a moved-from store has not.
  std::byte* m_readingRoom = nullptr;
};

}  // namespace vesk
