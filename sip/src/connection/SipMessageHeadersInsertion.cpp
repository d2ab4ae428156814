// Adding and replacing header values.

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "base/Memory.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/CredentialMask.h"
#include "sip/inc/connection/HeaderEncoding.h"
#include "sip/inc/connection/MessageWriter.h"
#include "sip/inc/connection/SipMessageHeaders.h"
#include "sip/inc/syntax/HeaderNames.h"

using vesk::HeaderId;
using vesk::HeaderKey;
using vesk::HeaderStore;

// How a value text goes into a header's list.
struct vesk::Insertion {
  bool atTail = false;
  bool split = false;
  bool keepEscapes = false;
  bool dropStored = false;     // an item that equals a stored value is left out
  bool decodeInPlace = false;  // a received value is decoded where it lies in the received copy
};

namespace {

using vesk::Insertion;

Insertion forAdding(const HeaderKey& name) {
  const bool isReferTo = name.text() == "Refer-To" || name.text() == "r";
  return {.split = !name.isAuthentication(),
          .keepEscapes = name.namesParty() || name.isSecurityAgreement() || isReferTo,
          .dropStored = true};
}

Insertion forReceiving(const HeaderKey& name) {
  return {.atTail = true,
          .split = !name.isAuthentication(),
          .keepEscapes = SipMessageHeaders::keepsReceivedEscapes(name),
          .dropStored = !name.namesHops()};
}

Insertion forSetting(const HeaderKey& name) {
  return {.split = !name.isAuthentication(),
          .keepEscapes = name.id() == HeaderId::kContact || name.isSecurityAgreement()};
}

// Calls `take` with each of the first `limit` items of a list, empty ones included. False when more items follow
// them, which the caller reports with reportItemLimit where it has dealt with those taken.
template <typename Take>
bool forEachItem(std::string_view list, int limit, Take take) {
  // Most lists have neither quotes nor brackets, and then each comma ends an item.
  const bool shielded = vesk::contains(list, '"') || vesk::contains(list, '<');
  for (; limit > 0; --limit) {
    const std::size_t comma = shielded ? vesk::findUnshielded(list, ',') : list.find(',');
    take(vesk::trim(list.substr(0, comma)));
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
  return false;
}

void reportItemLimit() {
  SIP_ERROR("SipConnection::rzSipSplitHeaderValue | Max supported multiple values reached. Exiting");
}

bool holds(HeaderStore::Values values, std::string_view wanted) {
  return std::any_of(values.begin(), values.end(), [&](auto value) { return vesk::equalsIgnoreCase(value, wanted); });
}

// The value as one line, when both arguments are fit to be stored. Being a copy, it outlasts changes of the store.
std::optional<std::string> checkedValue(const char* name, const char* value) {
  if (!name || !*name || !value || vesk::hasLineBreak(name)) return std::nullopt;
  return vesk::unfold(value);
}

// The same for a value that is stored without first changing the store: the value itself, unless it has to be
// unfolded into `unfolded`, or `store` holds it: storing it ends each of its items with a NUL, and a stored value
// must stay as it is.
std::optional<std::string_view> addedValue(const HeaderStore& store, const char* name, const char* value,
                                           std::string& unfolded) {
  if (!name || !*name || !value || vesk::hasLineBreak(name)) return std::nullopt;
  if (!vesk::hasLineBreak(value)) return store.holds(value) ? unfolded = value : std::string_view(value);
  auto line = vesk::unfold(value);
  if (!line) return std::nullopt;
  return unfolded = std::move(*line);
}

std::optional<std::string> verbatimValue(std::string_view value) {
  return vesk::contains(value, '\0') ? std::nullopt : vesk::unfold(value);
}

// Whether a value goes through verbatimValue before it replaces values of `store`. One that is a line already, and
// that changing the store cannot take away, is stored as it is.
bool needsCopy(const HeaderStore& store, std::string_view value) {
  return vesk::hasLineBreak(value) || vesk::contains(value, '\0') || store.holds(value);
}

}  // namespace

std::string_view SipMessageHeaders::configuredName(std::string_view name) {
  const MirelConfig* config = MirelConfig_SO::Instance();
  return config && config->GetCompactFormValue() ? vesk::compactHeaderName(name) : name;
}

bool SipMessageHeaders::insertValue(Header& header, std::string_view value, const Insertion& how) {
  const HeaderKey& name = header.name();
  if (!how.keepEscapes && vesk::contains(value, '%') && !name.isOpaque()) {
    Insertion decodedHow = how;
    decodedHow.keepEscapes = true;
    // Nothing views a received value before it is stored, and decoding never lengthens it: it needs no copy.
    char* const bytes = how.decodeInPlace && !name.isCredentials() ? m_headers.rewritable(value) : nullptr;
    if (bytes) return insertValue(header, {bytes, vesk::decodeEscapesInto(value, bytes)}, decodedHow);
    const std::string decoded =
        name.isCredentials() ? vesk::decodeCredentialEscapes(value) : vesk::decodeEscapes(value);
    return insertValue(header, decoded, decodedHow);
  }
  if (!m_headers.insertValue(header, how.atTail ? header.valueCount() : 0, value)) {
    SIP_ERROR("SipConnection::rzSipAddHdrValueinList%s | Exceded the max header values", how.atTail ? "Tail" : "Head");
    return false;
  }
  SIP_TRACE("rzSipAddHdrValueinListHead: %s", vesk::loggableValue(name, value));
  return true;
}

// The items keep their order at either end of the list, and are compared with the values stored before them only.
void SipMessageHeaders::insertValues(Header& header, std::string_view text, const Insertion& asked) {
  Insertion how = asked;
  // Where the whole text has no escape, no item has one to decode.
  how.keepEscapes = how.keepEscapes || !vesk::contains(text, '%');
  header.setNeeded(true);
  m_lastError = kErrNone;
  const std::size_t storedBefore = header.valueCount();
  const auto isNew = [&](std::string_view item) {
    if (!how.split || !how.dropStored || storedBefore == 0) return true;
    // Items that go in at the tail stand behind those values.
    const HeaderStore::Values stored = m_headers.values(header).first(storedBefore);
    // A value that was added before has had its escapes decoded.
    const bool isDecoded = !how.keepEscapes && vesk::contains(item, '%');
    return !holds(stored, item) && !(isDecoded && holds(stored, vesk::decodeEscapes(item)));
  };

  if (!how.split || !vesk::contains(text, ',')) {
    if (const std::string_view value = vesk::trim(text); isNew(value)) insertValue(header, value, how);
    return;
  }
  std::array<std::string_view, kMaxSplitValues> items;
  std::size_t count = 0;
  if (!forEachItem(text, kMaxSplitValues, [&](std::string_view item) {
        if (isNew(item)) items[count++] = item;
      })) {
    reportItemLimit();
  }
  insertItems(header, std::span(items).first(count), how);
}

// Items that have no escapes to decode go in as one block; those that find the list full are refused one by one.
void SipMessageHeaders::insertItems(Header& header, std::span<const std::string_view> items, const Insertion& how) {
  if (!how.keepEscapes) {
    if (how.atTail) {
      for (const std::string_view item : items) insertValue(header, item, how);
    } else {
      for (auto item = items.rbegin(); item != items.rend(); ++item) insertValue(header, *item, how);
    }
    return;
  }
  const std::size_t room = HeaderStore::roomOf(header);
  const std::size_t taken = std::min(items.size(), room);
  // At the head the items go in from the last, so the first ones are those refused.
  const std::span<const std::string_view> stored = how.atTail ? items.first(taken) : items.last(taken);
  m_headers.insertValues(header, how.atTail ? header.valueCount() : 0, stored);
  const HeaderKey& name = header.name();
  if (how.atTail) {
    for (const std::string_view value : stored) {
      SIP_TRACE("rzSipAddHdrValueinListHead: %s", vesk::loggableValue(name, value));
    }
  } else {
    for (auto value = stored.rbegin(); value != stored.rend(); ++value) {
      SIP_TRACE("rzSipAddHdrValueinListHead: %s", vesk::loggableValue(name, *value));
    }
  }
  for (std::size_t refused = taken; refused < items.size(); ++refused) {
    SIP_ERROR("SipConnection::rzSipAddHdrValueinList%s | Exceded the max header values", how.atTail ? "Tail" : "Head");
  }
}

void SipMessageHeaders::addValues(const HeaderKey& name, std::string_view text, const Insertion& how) {
  const auto holds = [](std::string_view part, char separator) { return vesk::contains(part, separator); };
  if (goesInWhole(name, text, !how.keepEscapes && !name.isOpaque(), how.split, holds)) {
    appendWhole(name, text);
  } else {
    addInParts(name, text, how);
  }
}

void SipMessageHeaders::addInParts(const HeaderKey& name, std::string_view text, const Insertion& how) {
  if (m_headers.isFull()) {
    SIP_ERROR("SipConnection::%s | Reached Maximum headres limit, No Adding",
              how.atTail ? "rzSipParserAddHeader" : "rzSipAddHeader");
    m_lastError = kErrGeneral;
    return;
  }
  Header* header = m_headers.find(name);
  if (header) {
    insertValues(*header, text, how);
    return;
  }
  const bool decodes = !how.keepEscapes && !name.isOpaque() && vesk::contains(text, '%');
  Header& added = m_headers.append(name);
  if (decodes || !how.atTail) {
    insertValues(added, text, how);
  } else {
    appendItems(added, text);
  }
}

void SipMessageHeaders::traceAdded(const HeaderKey& name, std::string_view value) const {
  SIP_TRACE("rzSipAddHdrValueinListHead: %s", vesk::loggableValue(name, value));
}

// The items of a received list that has nothing to decode, in their order. The header is new, so no item repeats a
// value stored before it.
void SipMessageHeaders::appendItems(Header& header, std::string_view list) {
  static_assert(kMaxSplitValues <= HeaderStore::kMaxValues, "a new header has room for every item of a list");
  m_lastError = kErrNone;
  const bool isWhole =
      m_headers.takesReceivedItems(header, list)
          ? forEachItem(list, kMaxSplitValues,
                        [&](std::string_view item) { m_headers.appendReceivedItem(header, item); })
          : forEachItem(list, kMaxSplitValues, [&](std::string_view item) { m_headers.appendValue(header, item); });
  // One test of the level for the line: the items are the header's values.
  if (vesk::isLogged(kKelLogTrace)) {
    for (const std::string_view value : m_headers.values(header)) traceAdded(header.name(), value);
  }
  if (!isWhole) reportItemLimit();
}

void SipMessageHeaders::rzSipAddHeader(const char* name, const char* value) {
  std::string unfolded;
  if (const auto line = addedValue(m_headers, name, value, unfolded)) {
    const HeaderKey key(name);
    addValues(key, *line, forAdding(key));
  } else {
    SIP_ERROR("SipConnection::rzSipAddHeader : input paramater is null");
    m_lastError = kErrInvalidArgument;
  }
}

void SipMessageHeaders::rzSipParserAddHeader(const char* name, const char* value) {
  std::string unfolded;
  const auto line = addedValue(m_headers, name, value, unfolded);
  addReceived(line ? name : "", line.value_or(""), false);
}

void SipMessageHeaders::addReceivedInParts(const HeaderKey& name, std::string_view value) {
  Insertion how = forReceiving(name);
  how.decodeInPlace = true;
  addInParts(name, value, how);
}

// What addInParts does with such a text: a new header takes its items in their order, or its one value decoded, and a
// stored header of hops (Via, Record-Route, Route...) takes one more hop behind its own, as the parser cuts a Via list
// into hops.
bool SipMessageHeaders::appendReceivedItems(const HeaderKey& name, std::string_view text,
                                            vesk::SeparatorSearch& search) {
  if (m_headers.isFull() || name.isAuthentication()) return false;
  const bool decodes = decodesReceivedEscapes(name) && search.holds(text, '%');
  Header* const header = m_headers.find(name);
  if (!header && decodes) return appendDecoded(name, text, search);
  if (!header) {
    appendItems(m_headers.append(name), text);
    return true;
  }
  if (!name.namesHops() || HeaderStore::roomOf(*header) == 0 || search.holds(text, ',')) return false;
  m_lastError = kErrNone;
  header->setNeeded(true);
  const std::string_view value = vesk::trim(text);
  m_headers.insertValue(*header, header->valueCount(), value);
  if (vesk::isLogged(kKelLogTrace)) traceAdded(name, value);
  return true;
}

// The one value of a new header, decoded where it lies in the received copy.
bool SipMessageHeaders::appendDecoded(const HeaderKey& name, std::string_view text, vesk::SeparatorSearch& search) {
  const std::string_view value = vesk::trim(text);
  char* const bytes = search.holds(text, ',') ? nullptr : m_headers.rewritable(value);
  if (!bytes) return false;
  const std::string_view decoded(bytes, vesk::decodeEscapesInto(value, bytes));
  m_lastError = kErrNone;
  m_headers.append(name, decoded);
  if (vesk::isLogged(kKelLogTrace)) traceAdded(name, decoded);
  return true;
}

void SipMessageHeaders::addReceived(const HeaderKey& name, std::string_view value, bool decodeInPlace) {
  if (name.text().empty()) {
    SIP_ERROR("SipConnection::rzSipParserAddHeader : input paramater is null");
    m_lastError = kErrInvalidArgument;
    return;
  }
  Insertion how = forReceiving(name);
  how.decodeInPlace = decodeInPlace;
  addValues(name, value, how);
}

int SipMessageHeaders::rzSipSetHeader(const char* name, const char* value) {
  return rzSipSetHeader(name ? HeaderKey(std::string_view(name)) : HeaderKey(""), value);
}

int SipMessageHeaders::rzSipSetHeader(const HeaderKey& name, const char* value) {
  std::string unfolded;
  // The old value goes first, and it may be the very text that is set: addedValue copies it.
  const auto line = addedValue(m_headers, name.text().data(), value, unfolded);
  if (!line || !rzValidateHeaderName(name.text().data())) {
    SIP_ERROR("SipConnection::rzSipSetHeader | Null/Empty/Invalid Header name or value");
    m_lastError = kErrInvalidArgument;
    return 1;
  }

  Header* header = m_headers.find(name);
  if (!header) {
    const HeaderKey key(configuredName(name.text()));
    addValues(key, *line, forAdding(key));
  } else if (m_headers.values(*header).front() == *line) {
    header->setNeeded(true);
    m_lastError = kErrNone;
  } else {
    m_headers.removeValues(*header, 1);
    insertValues(*header, *line, forSetting(header->name()));
  }
  return m_lastError == kErrNone ? 0 : 1;
}

void SipMessageHeaders::rzSipRemoveandAddHeaderValues(const char* name, const char* value, int keepEscapes) {
  const auto line = checkedValue(name, value);
  if (!line) {
    SIP_ERROR("SipConnection::rzSipRemoveandAddHeader : input paramater is null");
    m_lastError = kErrInvalidArgument;
    return;
  }
  Header* header = m_headers.find(name);
  if (!header) {
    SIP_ERROR("SipConnection::rzSipRemoveandAddHeaderValues | Header NOT FOUND to Add the Values");
    m_lastError = kErrGeneral;
    return;
  }
  const bool whole = header->name().isAuthentication() || header->name().isSecurityAgreement();
  m_headers.removeValues(*header);
  insertValues(*header, *line, {.split = !whole, .keepEscapes = keepEscapes == 1});
}

int SipMessageHeaders::insertInSlot(const char* value, int slot, const Insertion& how) {
  Header* header = headerInSlot(slot);
  const auto line = value ? vesk::unfold(value) : std::nullopt;
  if (!header || !line) {
    SIP_ERROR("SipConnection::rzSipAddHdrValueinList%s | input paramater is not valid", how.atTail ? "Tail" : "Head");
    m_lastError = kErrInvalidArgument;
    return 0;
  }
  if (insertValue(*header, vesk::trim(*line), how)) return 1;
  m_lastError = kErrGeneral;
  return 0;
}

int SipMessageHeaders::rzSipAddHdrValueinListHead(const char* value, signed char slot, int keepEscapes) {
  return insertInSlot(value, slot, {.keepEscapes = keepEscapes == 1});
}

int SipMessageHeaders::rzSipAddHdrValueinListTail(const char* value, signed char slot, int keepEscapes) {
  return insertInSlot(value, slot, {.atTail = true, .keepEscapes = keepEscapes == 1});
}

// Null when the header is new and cannot be added.
SipMessageHeaders::Header* SipMessageHeaders::findOrAppend(const HeaderKey& name) {
  if (Header* header = m_headers.find(name)) return header;
  if (m_headers.isFull() || name.text().empty() || vesk::hasLineBreak(name.text())) return nullptr;
  return &m_headers.append(HeaderKey(configuredName(name.text())));
}

bool SipMessageHeaders::replaceHeader(const HeaderKey& name, HeaderStore::Values values) {
  if (values.empty()) {
    if (Header* header = m_headers.find(name)) m_headers.remove(*header);
    return true;
  }
  if (std::none_of(values.begin(), values.end(), [&](std::string_view value) { return needsCopy(m_headers, value); })) {
    return storeValues(name, values);
  }
  std::vector<std::string> lines;
  lines.reserve(values.size());
  for (const std::string_view value : values) {
    auto line = verbatimValue(value);
    if (!line) return false;
    lines.push_back(std::move(*line));
  }
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  return storeValues(name, views);
}

bool SipMessageHeaders::replaceHeader(const HeaderKey& name, std::string_view list) {
  // The value stays where it is, and what is known of it stays too: whether it is valid, and escaped.
  if (keepsAsItIs(name, list)) return true;
  std::optional<std::string> copy;
  if (needsCopy(m_headers, list)) {
    copy = verbatimValue(list);
    if (!copy) return false;
    list = *copy;
  }
  std::array<std::string_view, HeaderStore::kMaxValues> values;
  std::size_t count = 0;
  if (name.isAuthentication() || vesk::isOneListItem(list)) {
    if (!list.empty()) values[count++] = list;
  } else {
    for (const std::string_view item : vesk::splitList(list)) {
      if (count == values.size()) return false;
      values[count++] = item;
    }
  }
  // Each item is a part of a line that the store does not hold, so none needs a copy of its own.
  const HeaderStore::Values items(values.data(), count);
  return items.empty() ? replaceHeader(name, items) : storeValues(name, items);
}

bool SipMessageHeaders::keepsAsItIs(const HeaderKey& name, std::string_view list) {
  Header* header = m_headers.find(name);
  if (!header || header->valueCount() != 1 || m_headers.values(*header).front() != list) return false;
  // A list of one item, as written, or the one value of an authentication header.
  if (!name.isAuthentication() && !vesk::isOneListItem(list)) return false;
  header->setNeeded(true);
  return true;
}

// The values as one line each; they must not lie in the store, since the old values go first.
bool SipMessageHeaders::storeValues(const HeaderKey& name, HeaderStore::Values values) {
  Header* header = values.size() <= HeaderStore::kMaxValues ? findOrAppend(name) : nullptr;
  if (!header) return false;

  m_headers.removeValues(*header);
  for (const std::string_view value : values) m_headers.insertValue(*header, header->valueCount(), value);
  header->setNeeded(true);
  return true;
}

bool SipMessageHeaders::replaceTopValue(const HeaderKey& name, std::string_view value) {
  std::optional<std::string> copy;
  if (needsCopy(m_headers, value)) {
    copy = verbatimValue(value);
    if (!copy) return false;
    value = *copy;
  }
  Header* header = findOrAppend(name);
  if (!header) return false;

  if (header->valueCount() == 0) {
    m_headers.insertValue(*header, 0, value);
  } else {
    m_headers.replaceValue(*header, 0, value);
  }
  header->setNeeded(true);
  return true;
}

// What escapeForSending has done to the value it need not do again for the tail.
bool SipMessageHeaders::extendTopValue(const HeaderKey& name, std::string_view extended) {
  const Header* header = m_headers.find(name);
  const std::string_view top = header && header->valueCount() != 0 ? m_headers.values(*header).front() : "";
  const bool staysEscaped =
      header && header->isEscaped() && extended.starts_with(top) && vesk::keepsEscapes(extended.substr(top.size()));
  if (!replaceTopValue(name, extended)) return false;
  if (staysEscaped) m_headers.find(name)->setEscaped();
  return true;
}

bool SipMessageHeaders::copyHeader(const SipMessageHeaders& source, const HeaderKey& name) {
  return copyHeader(source, name, name);
}

bool SipMessageHeaders::copyHeader(const SipMessageHeaders& source, const HeaderKey& name, const HeaderKey& as) {
  const HeaderStore::Values values = source.headerValues(name);
  return !values.empty() && replaceHeader(as, values);
}

void SipMessageHeaders::copyAllHeaders(const SipMessageHeaders& source) {
  m_headers = source.m_headers.clone();
  m_topVia.reset();
  rzSipSetAllHeaders();
}

void SipMessageHeaders::takeAllHeaders(SipMessageHeaders& source) {
  if (&source == this) return;
  m_headers = source.m_headers.take();
  m_topVia.reset();
  source.m_topVia.reset();
  rzSipSetAllHeaders();
}

void SipMessageHeaders::rzSipSplitHeaderValue(const char* value, char* (&values)[kMaxSplitValues], signed char& count) {
  if (!value || count < 0) {
    SIP_ERROR("SipConnection::rzSipSplitHeaderValue | input paramater is not valid");
    m_lastError = kErrInvalidArgument;
    return;
  }
  m_lastError = kErrNone;
  const bool isWhole = forEachItem(value, kMaxSplitValues - count, [&](std::string_view item) {
    if (m_lastError != kErrNone) return;
    if (vesk::Text copy = vesk::copyText(vesk::MemoryCategory::kSip, item)) {
      values[count++] = copy.release();
    } else {
      SIP_SERIOUS("SipConnection::rzSipSplitHeaderValue | StrDup Failed");
      m_lastError = kErrNoMemory;
    }
  });
  if (!isWhole) reportItemLimit();
}

char* SipMessageHeaders::TokenizeByComma(char* text, char** rest) {
  if (!rest || !vesk::contains(vesk::viewOf(text), ',')) return nullptr;
  const std::size_t comma = vesk::findUnshielded(text, ',');
  *rest = nullptr;
  if (comma != std::string_view::npos) {
    text[comma] = '\0';
    *rest = text + comma + 1;
  }
  return vesk::copyText(vesk::MemoryCategory::kSip, text).release();
}
