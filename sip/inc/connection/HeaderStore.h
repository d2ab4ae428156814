#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sip/inc/connection/HeaderKey.h"
#include "sip/inc/connection/TextPool.h"

namespace vesk {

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
    bool isNeeded() const { return m_needed; }
    void setNeeded(bool needed) { m_needed = needed; }

   private:
    friend class HeaderStore;
    Header(HeaderKey name, std::size_t first) : m_name(name), m_first(static_cast<std::uint16_t>(first)) {}

    // The other members fit into its padding.
    [[no_unique_address]] HeaderKey m_name;
    std::uint16_t m_first;  // The header's values are m_count entries of m_values, from this one on.
    std::uint8_t m_count = 0;
    bool m_needed = true;
  };

  // Makes room in an empty store for a received header section of `bytes`, and for what a response adds to it.
  void reserve(std::size_t bytes);
  // The same for `section`, of which the store keeps one copy: names and values that are then given to it as views of
  // that copy are stored where they stand rather than copied again. Returns the copy.
  std::string_view receive(std::string_view section);
  void clear() { *this = {}; }
  // A copy that takes no more room than it needs.
  HeaderStore clone() const;

  std::size_t size() const { return m_headers.size(); }
  bool isFull() const { return size() >= kMaxHeaders; }
  std::span<Header> headers() { return m_headers; }
  std::span<const Header> headers() const { return m_headers; }

  Header* find(const HeaderKey& name);
  const Header* find(const HeaderKey& name) const;

  // Adds a needed header without values. The name must be absent and the store not full.
  Header& append(const HeaderKey& name);
  void remove(Header& header);

  // The values, topmost first.
  Values values(const Header& header) const { return Values(m_values).subspan(header.m_first, header.m_count); }
  std::string join(const Header& header, std::string_view separator = ",") const;
  // Whether `text` overlaps a name or a value that the store keeps, so that changing the store may take it away.
  bool holds(std::string_view text) const;

  // False when the header already has kMaxValues.
  bool insertValue(Header& header, std::size_t position, std::string_view value);
  void replaceValue(Header& header, std::size_t position, std::string_view value);
  // Removes the `count` topmost values, or all if there are fewer. The header stays.
  void removeValues(Header& header, std::size_t count = kMaxValues);

 private:
  void setValueCount(Header& header, std::size_t count);
  std::string_view keep(std::string_view text);

  static constexpr std::uint64_t bitOf(HeaderId id) { return std::uint64_t{1} << static_cast<unsigned>(id); }

  std::vector<Header> m_headers;
  // A bit for each kind of header that is stored, so that looking for an absent one takes no search.
  std::uint64_t m_stored = 0;
  std::vector<std::string_view> m_values;
  TextPool m_texts;
  std::string_view m_received;
};

}  // namespace vesk
