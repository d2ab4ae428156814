#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/Export.h"
#include "sip/inc/syntax/SipString.h"

namespace vesk {

// Marks a text that outlives the stream built on it, which therefore needs no copy.
struct Borrowed {
  std::string_view text;
};

}  // namespace vesk

// A read cursor over a text. No operation reads outside the text.
class VESK_API SipStrStream {
 public:
  // Keeps its own copy of the text.
  explicit SipStrStream(const SipString& text) : m_copy(text.view()), m_text(m_copy) {}
  explicit SipStrStream(vesk::Borrowed source) : m_text(source.text) {}
  SipStrStream(const SipStrStream& other);
  SipStrStream& operator=(const SipStrStream&) = delete;
  virtual ~SipStrStream() = default;

  // False over an empty text.
  bool valid() const { return !m_text.empty(); }
  // Of the whole text, not of what is left.
  unsigned int length() const { return static_cast<unsigned int>(m_text.size()); }
  unsigned int position() const { return static_cast<unsigned int>(m_position); }
  virtual bool done() const { return m_position == m_text.size(); }

  // The byte (0 to 255) that lies `offset` after the position, or -1 past the end.
  int peek(unsigned int offset) const;
  // Copies exactly `count` bytes, without a NUL. When fewer are left it copies those, stays and gives kErrTooLong.
  VESK_EXCEPTION_CODES get(char* destination, unsigned int count);
  // Takes up to `count` bytes.
  VESK_EXCEPTION_CODES get(unsigned int count, SipString& destination);
  // Stays and gives kErrTooLong when fewer bytes are left.
  VESK_EXCEPTION_CODES discard(unsigned int count);
  void setpos(unsigned int position) { m_position = position; }

  // The unread text from `offset` on.
  std::string_view rest(std::size_t offset = 0) const {
    return m_text.substr(m_position + offset < m_text.size() ? m_position + offset : m_text.size());
  }

  // Moves past up to `count` bytes and returns them.
  std::string_view take(std::size_t count) {
    const std::string_view taken = rest().substr(0, count);
    m_position += taken.size();
    return taken;
  }

  // Moves past what the grammar rule matches and returns it; empty for no match.
  std::string_view takeMatch(std::size_t (*rule)(std::string_view)) { return take(rule(rest())); }

  // Moves past the literal if it comes next.
  bool skip(std::string_view literal) {
    if (!rest().starts_with(literal)) return false;
    m_position += literal.size();
    return true;
  }

 private:
  std::string m_copy;  // empty when the text is borrowed
  std::string_view m_text;
  std::size_t m_position = 0;
};

// A cursor that starts after leading linear white space and is done when nothing else is left.
class VESK_API SipLWSStrStream : public SipStrStream {
 public:
  explicit SipLWSStrStream(const SipString& text);
  explicit SipLWSStrStream(vesk::Borrowed source);

  bool done() const override;
};
