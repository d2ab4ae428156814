#include "sip/inc/syntax/HeaderText.h"

#include <algorithm>

#include "base/Text.h"
#include "sip/inc/syntax/Grammar.h"

namespace vesk {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

std::string_view trimSpace(std::string_view text) { return trim(text, kWhiteSpace); }

// Whether the trimmed item is the parameter `name`, alone or with a value.
std::optional<HeaderParameter> asParameter(std::string_view item, std::string_view name) {
  if (!startsWithIgnoreCase(item, name)) return std::nullopt;
  std::string_view rest = trimLeft(item.substr(name.size()), kWhiteSpace);
  if (!rest.empty()) {
    if (rest.front() != '=') return std::nullopt;
    rest = trimLeft(rest.substr(1), kWhiteSpace);
  }
  return HeaderParameter{item.substr(0, name.size()), rest, item};
}

// Calls `visit` with each ";" item of `items`, a text that follows a ";", trimmed and not empty, until it answers true.
// Tags and branches are looked up on every message, so the items are taken one by one here, without a splitter.
template <typename Visit>
void visitItems(std::string_view items, Visit visit) {
  while (true) {
    const std::size_t end = findUnshielded(items, ';');
    const std::string_view item = trimSpace(items.substr(0, end));
    if (!item.empty() && visit(item)) return;
    if (end == kNone) return;
    items.remove_prefix(end + 1);
  }
}

// The same for the items after the value.
template <typename Visit>
void visitParameters(std::string_view headerValue, Visit visit) {
  const std::size_t start = findUnshielded(headerValue, ';');
  if (start != kNone) visitItems(headerValue.substr(start + 1), visit);
}

// The parameters of a Via that the stack reads, all found in one walk; the first of each name counts, as for
// findParameter.
void readViaParameters(Via& via) {
  struct Wanted {
    std::string_view name;
    std::string_view Via::*value;
    bool found = false;
  };
  Wanted wanted[] = {{"branch", &Via::branch}, {"received", &Via::received}, {"maddr", &Via::maddr}};
  std::size_t missing = std::size(wanted);
  // They begin with their ";", which needs no search.
  if (via.parameters.empty()) return;
  visitItems(via.parameters.substr(1), [&](std::string_view item) {
    for (Wanted& parameter : wanted) {
      const auto read = parameter.found ? std::nullopt : asParameter(item, parameter.name);
      if (!read) continue;
      via.*parameter.value = read->value;
      parameter.found = true;
      --missing;
      break;
    }
    return missing == 0;
  });
}

std::optional<HeaderParameter> findAmong(ListSplitter items, std::string_view name) {
  for (const std::string_view item : items) {
    if (const auto parameter = asParameter(item, name)) return parameter;
  }
  return std::nullopt;
}

// A leading token is a scheme unless "=" or "," follows it.
std::string_view withoutScheme(std::string_view text) {
  text = trimLeft(text, kWhiteSpace);
  const std::string_view rest = trimLeft(text.substr(grammar::token(text)), kWhiteSpace);
  return rest.starts_with('=') || rest.starts_with(',') ? text : rest;
}

bool readSentBy(Via& via) {
  const std::size_t hostLength = grammar::host(via.sentBy, via.hostIpv4);
  if (hostLength == 0) return false;
  via.host = via.sentBy.substr(0, hostLength);

  const std::string_view rest = via.sentBy.substr(hostLength);
  if (rest.empty()) return true;
  // Nearly every port follows its colon at once; the separator allows white space around the colon.
  const bool isPlainColon = rest.size() > 1 && rest[0] == ':' && chars::kDigit.contains(rest[1]);
  const std::size_t colon = isPlainColon ? 1 : grammar::separator(rest, ':');
  if (colon != 0) via.port = readDecimal<std::uint16_t>(rest.substr(colon));
  return via.port.has_value();
}

}  // namespace

std::size_t findClosingQuote(std::string_view text, std::size_t open) {
  for (std::size_t at = open + 1; at < text.size(); ++at) {
    if (text[at] == '"') return at;
    if (text[at] == '\\') ++at;
  }
  return kNone;
}

std::size_t findUnshielded(std::string_view text, char wanted, Shield shield) {
  // Most values do not hold the character at all, or hold it before any quote or bracket, which the C library finds
  // out fastest.
  const std::size_t first = text.find(wanted);
  if (first == kNone || shield == Shield::kNothing) return first;
  const std::string_view before = text.substr(0, first);
  std::size_t shielded = before.find('"');
  if (shield == Shield::kQuotesAndBrackets) shielded = std::min(shielded, before.find('<'));
  if (shielded == kNone) return first;

  for (std::size_t at = shielded; at < text.size(); ++at) {
    const char c = text[at];
    if (c == wanted) return at;
    if (c == '"') {
      at = findClosingQuote(text, at);
    } else if (c == '<' && shield == Shield::kQuotesAndBrackets) {
      at = text.find('>', at);
    }
    if (at == kNone) break;
  }
  return kNone;
}

std::optional<std::string_view> ListSplitter::next() {
  while (!m_finished) {
    const std::size_t end = findUnshielded(m_rest, m_separator, m_shield);
    const std::string_view item = m_rest.substr(0, end);
    m_finished = end == kNone;
    if (!m_finished) m_rest.remove_prefix(end + 1);

    if (m_items == Items::kRaw) return item;
    if (const std::string_view trimmed = trimSpace(item); !trimmed.empty()) return trimmed;
  }
  return std::nullopt;
}

bool isOneListItem(std::string_view list) {
  // A list without a comma is cut nowhere, so only its ends need a look.
  if (list.find(',') == kNone) return !list.empty() && trimSpace(list).size() == list.size();
  const std::optional<std::string_view> item = splitList(list).next();
  return item && item->size() == list.size();
}

std::optional<HeaderParameter> findParameter(std::string_view headerValue, std::string_view name) {
  std::optional<HeaderParameter> parameter;
  visitParameters(headerValue,
                  [&](std::string_view item) { return (parameter = asParameter(item, name)).has_value(); });
  return parameter;
}

std::optional<HeaderParameter> findAuthParameter(std::string_view headerValue, std::string_view name) {
  return findAmong(splitList(withoutScheme(headerValue), ',', Shield::kQuotes), name);
}

std::string_view parameterValue(std::string_view headerValue, std::string_view name) {
  std::string_view value;
  visitParameters(headerValue, [&](std::string_view item) {
    const auto parameter = asParameter(item, name);
    if (parameter) value = parameter->value;
    return parameter.has_value();
  });
  return value;
}

std::string_view withoutParameters(std::string_view headerValue) {
  return trimSpace(headerValue.substr(0, findUnshielded(headerValue, ';')));
}

std::string_view uriOf(std::string_view headerValue) {
  const std::string_view address = withoutParameters(headerValue);
  const std::size_t open = findUnshielded(address, '<', Shield::kQuotes);
  if (open == kNone) return address;
  const TextHalves inside = splitOnce(address.substr(open + 1), '>');
  return inside.found ? trimSpace(inside.before) : std::string_view();
}

std::string_view routeUri(std::string_view route) {
  const std::string_view uri = findUnshielded(route, '<', Shield::kQuotes) == kNone ? trimSpace(route) : uriOf(route);
  return uri.substr(0, uri.find('?'));
}

bool isLooseRouter(std::string_view route) {
  const auto lr = findParameter(routeUri(route), "lr");
  return lr && !equalsIgnoreCase(lr->value, "off");
}

std::optional<SentProtocol> readSentProtocol(std::string_view via) {
  via = trimLeft(via, kWhiteSpace);
  // The name and the version of the protocol, each with its slash. Nearly every Via has them as RFC 3261 writes them,
  // and the transport right after; the general reading allows white space around the slashes.
  constexpr std::string_view kUsual = "SIP/2.0/";
  const bool isUsual =
      via.starts_with(kUsual) && via.size() > kUsual.size() && chars::kToken.contains(via[kUsual.size()]);
  if (isUsual) via.remove_prefix(kUsual.size());
  for (int field = isUsual ? 2 : 0; field < 2; ++field) {
    const std::size_t token = grammar::token(via);
    const std::size_t slash = grammar::separator(via.substr(token), '/');
    if (token == 0 || slash == 0) return std::nullopt;
    via.remove_prefix(token + slash);
  }
  const std::size_t transport = grammar::token(via);
  if (transport == 0) return std::nullopt;
  return SentProtocol{via.substr(0, transport), trimLeft(via.substr(transport), kWhiteSpace)};
}

std::optional<Via> readViaSentBy(std::string_view headerValue) {
  const auto protocol = readSentProtocol(headerValue.substr(0, findUnshielded(headerValue, ',', Shield::kQuotes)));
  if (!protocol) return std::nullopt;

  const std::string_view sentBy = protocol->rest.substr(0, protocol->rest.find(';'));
  Via via;
  via.transport = protocol->transport;
  via.sentBy = trimSpace(sentBy);
  if (!readSentBy(via)) return std::nullopt;
  via.parameters = trimSpace(protocol->rest.substr(sentBy.size()));
  return via;
}

std::optional<Via> readVia(std::string_view headerValue) {
  auto via = readViaSentBy(headerValue);
  if (via) readViaParameters(*via);
  return via;
}

namespace {

// The shape that peers write, digits, one space and the method with nothing around them, read in one pass; nothing for
// any other shape, which the general reading takes. Each received request has its CSeq read several times.
std::optional<CSeq> readUsualCSeq(std::string_view text) {
  const std::string_view digits = leadingDigits(text);
  const std::string_view method = text.substr(std::min(digits.size() + 1, text.size()));
  if (digits.empty() || digits.size() == text.size() || text[digits.size()] != ' ' || method.empty() ||
      !chars::kToken.covers(method)) {
    return std::nullopt;
  }
  const auto number = readDecimal(digits);
  if (!number) return std::nullopt;
  return CSeq{*number, method};
}

}  // namespace

std::optional<CSeq> readCSeq(std::string_view headerValue) {
  if (auto usual = readUsualCSeq(headerValue)) return usual;
  const std::string_view text = trimSpace(headerValue);
  const std::string_view digits = leadingDigits(text);
  const std::size_t space = grammar::lws(text.substr(digits.size()));
  const std::string_view method = text.substr(digits.size() + space);
  const auto number = readDecimal(digits);
  if (!number || space == 0 || !chars::kToken.covers(method)) return std::nullopt;
  return CSeq{*number, method};
}

}  // namespace vesk
