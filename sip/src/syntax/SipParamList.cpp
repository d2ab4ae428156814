/*
 * Reads, keeps and writes lists of parameters such as ";a=1;b". One loop, readParams(), walks the
 * text and calls matching functions that differ by kind of list; its `store` argument decides
 * whether parameters are kept or only checked. Nodes are linked so that each can take itself out,
 * which is why deleting one is enough to remove it. The array of names points into the nodes and
 * is dropped when the list changes.
 */
#include "sip/inc/syntax/SipParamList.h"

#include <algorithm>
#include <array>
#include <set>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/maf/MafErrorHandler.h"

namespace {

// The names met so far in a list. It allocates only for lists far longer than any in ordinary use, and keeps those in
// a tree, which a peer cannot slow down by its choice of names.
class SeenNames {
 public:
  // False when the name was there already.
  bool add(std::string_view name) {
    const auto same = [name](std::string_view seen) { return vesk::equalsIgnoreCase(seen, name); };
    // The array is searched first even when it is full, so a name is found wherever it was put.
    // Only views are kept, and their texts must outlive this object.
    if (std::any_of(m_first.begin(), m_first.begin() + m_count, same)) return false;
    // Reached from the 17th different name on; insert() itself tells whether the name was new.
    if (m_count == m_first.size()) return m_further.insert(name).second;
    m_first[m_count++] = name;
    return true;
  }

 private:
  // Any order will do in which names that differ only in case are equal.
  struct Order {
    bool operator()(std::string_view a, std::string_view b) const {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                          [](char x, char y) { return vesk::toLowerAscii(x) < vesk::toLowerAscii(y); });
    }
  };

  std::array<std::string_view, 16> m_first;
  std::size_t m_count = 0;
  std::set<std::string_view, Order> m_further;
};

}  // namespace

void SipParam::insert(SipParam** head) {
  if (!head) {
    MAF_ASSERT_FAILURE();
    return;
  }
  m_next = *head;
  // m_link holds the address of whichever pointer leads to this node, the head or the m_next of
  // the node before. The old first node is now reached through this one. The node must not be in a
  // list already.
  if (m_next) m_next->m_link = &m_next;
  m_link = head;
  *head = this;
}

void SipParam::remove() {
  // A null m_link means that the node is in no list, as after an earlier remove().
  if (!m_link) {
    MAF_ASSERT_FAILURE();
    return;
  }
  *m_link = m_next;
  if (m_next) m_next->m_link = m_link;
  m_next = nullptr;
  m_link = nullptr;
}

VESK_EXCEPTION_CODES SipParam::setName(const SipString& name) {
  // The text is stored in either case; the code returned only tells that it was empty.
  m_name = name;
  return name.empty() ? kErrGeneral : kErrNone;
}

VESK_EXCEPTION_CODES SipParam::setValue(const SipString& value) {
  m_value = value;
  return value.empty() ? kErrGeneral : kErrNone;
}

VESK_EXCEPTION_CODES SipParam::setValue(unsigned int count, SipStrStream& stream) {
  m_value.clear();
  return count == 0 ? kErrNone : stream.get(count, m_value);
}

void SipParam::assign(std::string_view name, std::string_view value) {
  m_name.assign(name);
  m_value.assign(value);
}

// Views into the text being read, so they must be copied into a node before that text goes away.
struct SipParamList::Text {
  std::string_view name;
  std::string_view value;
};

// Takes a name and, if '=' follows, a value. "a" alone is valid and has an empty value, but "a="
// is an error. After a failure the stream stays where the reading stopped.
template <typename IsTaken>
bool SipParamList::readParam(SipStrStream& stream, IsTaken isTaken, Text& param) const {
  // This also empties the value, as readParams() uses one Text for all turns: in ";a=1;b" the "b"
  // would otherwise inherit the "1".
  param = {stream.take(matchName(stream, 0)), {}};
  if (param.name.empty()) {
    SIP_ERROR("SipParamList::parseParamList - bad parameter name");
    return false;
  }
  if (isTaken(param.name)) {
    SIP_ERROR("SipParamList::parseParamList - duplicate parameter name");
    return false;
  }
  if (!stream.take(matchEqual(stream, 0)).empty()) {
    param.value = stream.take(valueLength(stream, param.name));
    if (param.value.empty()) {
      SIP_ERROR("SipParamList::parseParamList - bad parameter value");
      return false;
    }
  }
  return admits(param.name);
}

unsigned int SipParamList::valueLength(const SipStrStream& stream, std::string_view name) const {
  if (name == "tag" || name == "branch") return matchTagParamValue(stream, 0);
  const unsigned int length = matchValue(stream, 0);
  // A quoted string is tried only when the ordinary rule matches nothing and a quote comes next.
  if (length != 0 || stream.peek(0) != '"') return length;
  SIP_TRACE("SipParamList::parseParamList - Quoted Feature tag");
  return MatchQuotedTagValue(stream, 0);
}

template <typename Store>
VESK_EXCEPTION_CODES SipParamList::readParams(SipStrStream& stream, Store store) const {
  // No separator at the start means that there is no list, which is a success with nothing taken.
  if (parseSep(stream, true) != kErrNone) return kErrNone;
  SeenNames seen;
  // Names already in the list count as met, so a text cannot repeat a parameter stored earlier.
  for (const SipParam* held = m_head; held; held = held->next()) seen.add(held->getName().view());
  const auto isTaken = [&seen](std::string_view name) { return !seen.add(name); };
  Text param;
  do {
    if (!readParam(stream, isTaken, param)) return kErrInvalidArgument;
    if (const auto error = store(param)) return error;
  } while (parseSep(stream, false) == kErrNone);
  // Text without a separator in front is left in the stream for the caller to judge. After a
  // separator a parameter must follow, so ";a=1;" fails.
  return kErrNone;
}

VESK_EXCEPTION_CODES SipParamList::parseParamList(SipStrStream& stream) {
  // Parameters stored before an error stay in the list.
  return readParams(stream, [this](const Text& param) { return add(param); });
}

VESK_EXCEPTION_CODES SipParamList::skipParamList(SipStrStream& stream) const {
  return readParams(stream, [](const Text& /*param*/) { return kErrNone; });
}

VESK_EXCEPTION_CODES SipParamList::add(const Text& param) {
  SipParam* node = vesk::make<SipParam>(&m_head).release();  // the list holds it
  if (!node) return kErrNoMemory;
  node->assign(param.name, param.value);
  clearParamNames();
  return kErrNone;
}

VESK_EXCEPTION_CODES SipParamList::parseSep(SipStrStream& stream, int first) const {
  return stream.take(matchSep(stream, 0, first)).empty() ? kErrInvalidArgument : kErrNone;
}

// Reads a single parameter, without a separator, into a node that the caller supplies. The node
// keeps its old texts when the reading fails.
VESK_EXCEPTION_CODES SipParamList::parseParam(SipParam* param, SipStrStream& stream) {
  if (!param) return kErrNullArgument;
  clearParamNames();
  const auto isTaken = [this](std::string_view name) { return findByName(name) != nullptr; };
  Text text;
  if (!readParam(stream, isTaken, text)) return kErrInvalidArgument;
  param->assign(text.name, text.value);
  return kErrNone;
}

// Case is ignored, and an empty name finds nothing.
SipParam* SipParamList::findByName(std::string_view name) const {
  if (name.empty()) return nullptr;
  SipParam* param = m_head;
  while (param && !vesk::equalsIgnoreCase(param->getName().view(), name)) param = param->next();
  return param;
}

const SipString* SipParamList::getParameter(const SipString& name) const {
  const SipParam* param = find(name);
  // Null means that the parameter is absent; one without a value gives a pointer to an empty
  // string.
  return param ? &param->getValue() : nullptr;
}

VESK_EXCEPTION_CODES SipParamList::setParameter(const SipString& name, const SipString& value) {
  if (name.empty()) {
    SIP_ERROR("SipParameterList::setParameter name is empty");
    return kErrInvalidArgument;
  }
  SipLWSStrStream nameStream(vesk::Borrowed{name.view()});
  const std::string_view nameText = nameStream.take(matchName(nameStream, 0));
  if (!nameStream.done()) {
    SIP_ERROR("SipParameterList::setParameter invalid name");
    return kErrInvalidArgument;
  }
  SipLWSStrStream valueStream(vesk::Borrowed{value.view()});
  // An empty value is not matched at all and makes a parameter that is written without '='.
  const std::string_view valueText = value.empty() ? "" : valueStream.take(matchValue(valueStream, 0));
  if (!valueStream.done()) {
    SIP_ERROR("SipParameterList::setParameter invalid value");
    return kErrInvalidArgument;
  }
  const bool onlyWhiteSpace = nameText.empty() || (valueText.empty() && !value.empty());
  if (onlyWhiteSpace) return kErrGeneral;

  // The arguments may be texts of the parameter that is replaced, so it goes last.
  const SipParam* replaced = findByName(nameText);
  // If this fails the former parameter is still in the list, since its removal comes after.
  if (const auto error = add({nameText, valueText})) return error;
  delete replaced;
  return kErrNone;
}

VESK_EXCEPTION_CODES SipParamList::removeParameter(const SipString& name) {
  // A name that is not in the list is no error, as deleting null does nothing.
  delete find(name);
  clearParamNames();
  return kErrNone;
}

void SipParamList::clearParamList() {
  while (m_head) delete m_head;  // a node unlinks itself
  clearParamNames();
}

const SipString** SipParamList::getParameterNames(VESK_EXCEPTION_CODES* error) {
  if (!error) {
    MAF_ASSERT_FAILURE();
    return nullptr;
  }
  *error = kErrNone;
  // An empty list gives null with kErrNone, so callers must look at the pointer and not only at
  // the error.
  if (empty()) return nullptr;
  if (m_names.empty()) {
    for (const SipParam* param = m_head; param; param = param->next()) m_names.push_back(&param->getName());
    // The null pointer marks the end. The array is kept for later calls until clearParamNames()
    // drops it.
    m_names.push_back(nullptr);
  }
  return m_names.data();
}

// Has to count what appendToString() writes, as callers reserve space by it. Where ';' is the
// separator, "a=1" and "b" give (1 + 1 + 1 + 1) + (1 + 1) = 6, the length of ";a=1;b".
unsigned int SipParamList::getStringLength() const {
  unsigned int length = 0;
  for (const SipParam* param = m_head; param; param = param->next()) {
    length += vesk::viewOf(getSep(param == m_head)).size() + param->getName().length();
    if (!param->getValue().empty()) length += 1 + param->getValue().length();
  }
  return length;
}

VESK_EXCEPTION_CODES SipParamList::appendToString(SipString& out) const {
  const SipParam* const first = firstParam();
  for (const SipParam* param = first; param; param = nextParam(param)) appendParam(*param, param == first, out);
  return kErrNone;
}

void SipParamList::appendParam(const SipParam& param, bool first, SipString& out) const {
  out.append(getSep(first));
  out.append(param.getName());
  // Without a value the '=' is left out too, since "a=" could not be read back.
  if (param.getValue().empty()) return;
  out.append('=');
  out.append(param.getValue());
}
