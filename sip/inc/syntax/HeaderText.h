#pragma once

// Readers that pick single facts out of a header value. They are lenient about the parts that they do not read, and
// every view that they return points into the text given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Export.h"
#include "sip/inc/syntax/Grammar.h"

namespace vesk {

// What hides a separator. Inside quotes a backslash escapes the next character; a quote or bracket that is never
// closed hides the rest of the text.
enum class Shield { kNothing, kQuotes, kQuotesAndBrackets };

// The position of the quote that closes the one at `open`, or npos.
std::size_t findClosingQuote(std::string_view text, std::size_t open);

// The position of the first `wanted` that is not hidden, or npos.
VESK_API std::size_t findUnshielded(std::string_view text, char wanted, Shield shield = Shield::kQuotesAndBrackets);

// The items of a list, for a range-based for loop or one by one through next(). See splitList and splitRaw.
class VESK_API ListSplitter {
 public:
  enum class Items { kRaw, kTrimmed };

  ListSplitter(std::string_view text, char separator, Shield shield, Items items)
      : m_rest(text), m_separator(separator), m_shield(shield), m_items(items) {}

  std::optional<std::string_view> next();

  struct End {};
  class Iterator {
   public:
    explicit Iterator(ListSplitter& list) : m_list(&list), m_item(list.next()) {}
    std::string_view operator*() const { return m_item.value_or(std::string_view()); }
    void operator++() { m_item = m_list->next(); }
    bool operator==(End /*end*/) const { return !m_item; }

   private:
    ListSplitter* m_list;
    std::optional<std::string_view> m_item;
  };
  Iterator begin() { return Iterator(*this); }
  static End end() { return {}; }

 private:
  std::string_view m_rest;
  char m_separator;
  Shield m_shield;
  Items m_items;
  bool m_finished = false;
};

// The items without the white space around them; empty items are skipped.
inline ListSplitter splitList(std::string_view text, char separator = ',', Shield shield = Shield::kQuotesAndBrackets) {
  return {text, separator, shield, ListSplitter::Items::kTrimmed};
}

// The items exactly as written: n separators give n + 1 items, empty ones included.
inline ListSplitter splitRaw(std::string_view text, char separator = ',', Shield shield = Shield::kQuotesAndBrackets) {
  return {text, separator, shield, ListSplitter::Items::kRaw};
}

// Whether `list` is one item of splitList just as written, with no white space around it.
VESK_API bool isOneListItem(std::string_view list);

struct HeaderParameter {
  std::string_view name;
  std::string_view value;  // as written, with its quotes; empty for a parameter without value
  std::string_view whole;  // from the start of the name to the end of the value
};

// The first ";" parameter with this whole name (ignoring case) outside quotes and angle brackets. The text is one
// header value, not a list of them, and whatever precedes its first ";" is not a parameter.
VESK_API std::optional<HeaderParameter> findParameter(std::string_view headerValue, std::string_view name);

// The same for the comma-separated parameters of a challenge, credentials or Authentication-Info, with or without a
// scheme in front.
VESK_API std::optional<HeaderParameter> findAuthParameter(std::string_view headerValue, std::string_view name);

// The value that findParameter finds; empty when the parameter is absent or has none.
VESK_API std::string_view parameterValue(std::string_view headerValue, std::string_view name);

// One header value up to its first parameter, trimmed.
VESK_API std::string_view withoutParameters(std::string_view headerValue);

// The parameter that findParameter finds, with the ';' in front of it; empty at the value's end when it is absent.
inline std::string_view parameterWithSeparator(std::string_view headerValue, std::string_view name) {
  const auto parameter = findParameter(headerValue, name);
  if (!parameter) return headerValue.substr(headerValue.size());
  const auto start = static_cast<std::size_t>(parameter->whole.data() - headerValue.data());
  const std::size_t separator = headerValue.rfind(';', start);
  return headerValue.substr(separator, start + parameter->whole.size() - separator);
}

// Calls `visit` with each parameter of this name, with the ';' in front of it, in the order written.
template <typename Visit>
void forEachParameterWithSeparator(std::string_view headerValue, std::string_view name, Visit visit) {
  for (std::string_view found = parameterWithSeparator(headerValue, name); !found.empty();
       found = parameterWithSeparator(headerValue, name)) {
    visit(found);
    headerValue.remove_prefix(static_cast<std::size_t>(found.data() + found.size() - headerValue.data()));
  }
}

// A copy of one header value without the parameter that findParameter finds; the rest stays as it is written.
inline std::string withoutParameter(std::string_view headerValue, std::string_view name) {
  const std::string_view parameter = parameterWithSeparator(headerValue, name);
  std::string rest(headerValue);
  rest.erase(static_cast<std::size_t>(parameter.data() - headerValue.data()), parameter.size());
  return rest;
}

// The URI of one From, To, Contact or Route value: what the angle brackets enclose or, without brackets, the text up
// to the first ";" (RFC 3261, 20.10). Empty when the bracket is not closed.
VESK_API std::string_view uriOf(std::string_view headerValue);

// The URI of a Route or Record-Route value up to its headers, fit for findParameter. A value without angle brackets is
// taken as a URI whole.
VESK_API std::string_view routeUri(std::string_view route);
// Whether its URI has the lr parameter (RFC 3261, 19.1.1), which "lr=off" takes back.
VESK_API bool isLooseRouter(std::string_view route);

// The start of a Via value, as in "SIP/2.0/UDP".
struct SentProtocol {
  std::string_view transport;
  std::string_view rest;  // what follows, from the sent-by on
};

VESK_API std::optional<SentProtocol> readSentProtocol(std::string_view via);

struct Via {
  std::string_view transport;  // as written; any token
  std::string_view sentBy;     // host and port as written
  std::string_view host;       // an IPv6 reference keeps its brackets
  std::optional<std::uint16_t> port;
  // The numbers of `host` where it is an IPv4 address, in the order written: the address that the transport compares
  // and that the answer goes to.
  std::optional<std::array<std::uint8_t, grammar::kIpv4Octets>> hostIpv4;
  std::string_view parameters;  // from the first ";" on, fit for findParameter
  // The values of the parameters that answering reads (RFC 3261, 18.2.1 and 18.2.2), as findParameter finds them;
  // empty, without data, when absent.
  std::string_view branch;
  std::string_view received;
  std::string_view maddr;
};

// The first value of a Via header; nothing when its sent-protocol or sent-by is malformed.
VESK_API std::optional<Via> readVia(std::string_view headerValue);
// The same without the walk over its parameters, for a reader that needs only where they lie: branch, received and
// maddr stay empty.
VESK_API std::optional<Via> readViaSentBy(std::string_view headerValue);

struct CSeq {
  std::uint32_t number = 0;
  std::string_view method;
};

// Nothing unless the value is a 32-bit number, white space and one token.
VESK_API std::optional<CSeq> readCSeq(std::string_view headerValue);

}  // namespace vesk
