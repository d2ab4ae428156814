// Reading and removing headers, and the needed flags.

#include "sip/inc/connection/SipMessageHeaders.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "base/Log.h"
#include "base/Text.h"

using vesk::HeaderKey;
using vesk::HeaderStore;

namespace {

// Slots count down while the store's positions count up: the header at position 0 has slot
// kFirstSlot, the one at position 2 has kFirstSlot - 2.
constexpr int kFirstSlot = RZ_SIP_MAX_NUM_HDRS - 1;

template <typename Store>
auto* inSlot(Store& store, int slot) {
  // A slot above kFirstSlot gives a negative difference, which turns into a huge index, so the one
  // comparison below catches it as well as a slot not in use.
  const auto index = static_cast<std::size_t>(kFirstSlot - slot);
  return index < store.size() ? &store.headers()[index] : nullptr;
}

}  // namespace

// What the reading operations have handed out.
struct SipMessageHeaders::Copies {
  // Overwritten by each rzSipGetHdrValue, so a pointer from an earlier call does not outlast the
  // next one.
  std::string joined;

  std::vector<std::string> values;
  // One place more than the values allowed, so that a null pointer always ends the array.
  std::array<char*, kMaxSplitValues + 1> valueArray{};

  std::vector<SipHdrValueNode> nodes;
  std::vector<SipHdrStruct> records;
  std::vector<SipHdrStruct*> m_pArrSiphdrStructs;
};

SipMessageHeaders::SipMessageHeaders() = default;
SipMessageHeaders::~SipMessageHeaders() = default;

SipMessageHeaders::Copies& SipMessageHeaders::copies() {
  if (!m_copies) m_copies = std::make_unique<Copies>();
  return *m_copies;
}

SipMessageHeaders::Header* SipMessageHeaders::headerInSlot(int slot) { return inSlot(m_headers, slot); }

VESK_EXCEPTION_CODES SipMessageHeaders::GetLastErrorCode() const {
  // Callers see lack of memory only as kErrGeneral.
  return m_lastError == kErrNoMemory ? kErrGeneral : m_lastError;
}

std::string SipMessageHeaders::joinedHeader(const HeaderKey& name, std::string_view separator) const {
  const Header* header = m_headers.find(name);
  return header ? m_headers.join(*header, separator) : std::string();
}

// Keeps the parameter it found with the header, for as long as the top value is the same. The
// lookup of the kept one is not told the parameter's name, so each header must be asked for one
// parameter only: the tag for From and To, the branch for Via. A second parameter of the same
// header would get the first one's value.
std::string_view SipMessageHeaders::keyParameter(const HeaderKey& name, std::string_view parameter) const {
  const Header* header = m_headers.find(name);
  if (!header || header->valueCount() == 0) return {};
  const std::string_view top = m_headers.values(*header).front();
  if (const auto noted = header->notedParameter(top)) return *noted;
  const std::string_view value = vesk::parameterValue(top, parameter);
  header->noteParameter(top, value);
  return value;
}

std::string_view SipMessageHeaders::fromTag() const { return keyParameter("From", "tag"); }

std::string_view SipMessageHeaders::toTag() const { return keyParameter("To", "tag"); }

std::string_view SipMessageHeaders::topViaBranch() const {
  // A Via without a comma is read whole for its transaction anyway, and that reading keeps the branch.
  const bool isPlain = headerValue("Via").find(',') == std::string_view::npos;
  // A comma may mean several hops in one value, so only the parameter is looked up, without a full
  // reading.
  if (!isPlain) return keyParameter("Via", "branch");
  const std::optional<vesk::Via>& via = topVia();
  return via ? via->branch : keyParameter("Via", "branch");
}

SipMessageHeaders::ReadVia* SipMessageHeaders::placeOfTopVia() const {
  // The store frees its room without destroying what it holds.
  static_assert(std::is_trivially_destructible_v<ReadVia> && alignof(ReadVia) <= alignof(std::max_align_t) &&
                sizeof(ReadVia) <= vesk::HeaderStore::kReadingBytes);
  // These may be raw bytes in which no ReadVia has been made yet. Only the mark on the header
  // tells, so topVia checks it before reading from here.
  if (void* room = m_headers.readingRoom()) return static_cast<ReadVia*>(room);
  if (!m_topVia) m_topVia = std::make_unique<ReadVia>();
  return m_topVia.get();
}

// Although const, this writes to the place it reads from. The reference returned stays good only
// until another reading replaces it or the headers are cleared.
const std::optional<vesk::Via>& SipMessageHeaders::topVia() const {
  const Header* header = m_headers.find("Via");
  const std::string_view top =
      header && header->valueCount() != 0 ? m_headers.values(*header).front() : std::string_view();
  ReadVia* const place = placeOfTopVia();
  // The store's room holds a reading once the mark is set. The mark alone could be one that the reading of another
  // message left: the value must also be the one read.
  if (header && header->isTopValueRead()) {
    const ReadVia& kept = *std::launder(place);
    // Compares where the text lies and how long it is, not its characters.
    if (top.data() == kept.text.data() && top.size() == kept.text.size()) return kept.via;
  }
  // Without a Via header an empty text is read, and as there is no header to mark, it is read anew
  // on each call.
  const ReadVia* read = ::new (static_cast<void*>(place)) ReadVia{top, vesk::readVia(top)};
  if (header) header->markTopValueRead();
  return read->via;
}

std::optional<vesk::CSeq> SipMessageHeaders::cseq() const { return vesk::readCSeq(headerValue("CSeq")); }

// Returns a slot, not a truth value. In a store holding RZ_SIP_MAX_NUM_HDRS headers the last one
// has slot 0, so the result must be compared with kNoSlot.
unsigned char SipMessageHeaders::rzSipIsHeaderSet(const char* name) const {
  if (!name) {
    SIP_ERROR("SipConnection::rzSipIsHeaderSet : input parameter is NULL");
    return kNoSlot;
  }
  const Header* header = m_headers.find(name);
  return header ? static_cast<unsigned char>(kFirstSlot - (header - m_headers.headers().data())) : kNoSlot;
}

const char* SipMessageHeaders::rzSipGetHeader(const char* name) {
  if (!name) {
    SIP_ERROR("SipConnection::rzSipGetHeader : input parameter is NULL");
    m_lastError = kErrInvalidArgument;
    return nullptr;
  }
  return rzSipGetHeader(vesk::HeaderKey(std::string_view(name)));
}

// An absent header gives null with kErrNone, so null alone is no sign of an error. The pointer
// leads into the store and is not a copy.
const char* SipMessageHeaders::rzSipGetHeader(const vesk::HeaderKey& name) {
  m_lastError = kErrNone;
  const HeaderStore::Values values = headerValues(name);
  return values.empty() ? nullptr : values.front().data();
}

HeaderStore::Values SipMessageHeaders::givenValues(const HeaderKey& name) {
  m_lastError = kErrNone;
  const HeaderStore::Values values = headerValues(name);
  // The cap matches the size of valueArray, which copiesOf fills without a check of its own.
  return values.first(std::min<std::size_t>(values.size(), kMaxSplitValues));
}

char** SipMessageHeaders::copiesOf(HeaderStore::Values values) {
  if (values.empty()) return nullptr;
  Copies& out = copies();
  out.values.assign(values.begin(), values.end());
  // Clears what a longer earlier list left behind, so the array ends right after the new values.
  out.valueArray.fill(nullptr);
  // The pointers are taken once all strings are in place, since a short string keeps its
  // characters inside itself and would move with the vector. A further call ends the pointers
  // given before.
  std::transform(out.values.begin(), out.values.end(), out.valueArray.begin(), [](auto& copy) { return copy.data(); });
  return out.valueArray.data();
}

const char* SipMessageHeaders::rzSipGetHdrName(unsigned char slot) const {
  if (const Header* header = inSlot(m_headers, slot)) return header->name().text().data();
  SIP_ERROR("SipConnection::rzSipGetHdrName : Failed to return Header Name");
  return nullptr;
}

const char* SipMessageHeaders::rzSipGetHdrValue(unsigned char slot) {
  const Header* header = headerInSlot(slot);
  if (!header) {
    SIP_ERROR("SipConnection::rzSipGetHdrValue | No header in slot %d", slot);
    return nullptr;
  }
  copies().joined = m_headers.join(*header);
  return copies().joined.c_str();
}

SipHdrStruct** SipMessageHeaders::getAllHeaders(int* count) {
  if (!count) {
    SIP_ERROR("SipConnection::getAllHeaders  | parameter is Null/m_iSipHdrCount is in valid");
    return nullptr;
  }
  *count = static_cast<int>(m_headers.size());
  // An empty store is not an error: the count is 0 and the result null, without a log line.
  if (*count == 0) return nullptr;

  Copies& out = copies();
  out.nodes.clear();
  out.records.clear();
  out.m_pArrSiphdrStructs.clear();
  out.nodes.reserve(m_headers.size() * HeaderStore::kMaxValues);  // so that the links stay valid
  // Pointers to the records are handed out, so this vector must not grow beyond its reserve
  // either.
  out.records.reserve(m_headers.size());

  // Backwards through the store means upwards through the slots: three headers come out as
  // kFirstSlot - 2, kFirstSlot - 1, kFirstSlot.
  for (auto header = m_headers.headers().rbegin(); header != m_headers.headers().rend(); ++header) {
    SipHdrStruct& record = out.records.emplace_back(SipHdrStruct{
        header->name().text().data(), header->isNeeded(), static_cast<signed char>(header->valueCount()), {}, {}});
    for (const std::string_view value : m_headers.values(*header)) {
      // Names and values point into the store, so the list is to be used before the headers
      // change.
      SipHdrValueNode* node = &out.nodes.emplace_back(SipHdrValueNode{value.data(), nullptr});
      (record.tail ? record.tail->next : record.head) = node;
      record.tail = node;
    }
    out.m_pArrSiphdrStructs.push_back(&record);
  }
  return out.m_pArrSiphdrStructs.data();
}

void SipMessageHeaders::rzSipRemoveHeader(const char* name) {
  if (!name || !*name) {
    SIP_ERROR("SipConnection::removeHeader : Input Parameter is NULL");
    m_lastError = kErrInvalidArgument;
    return;
  }
  // Removing a header that is not there only leaves a trace and counts as success.
  m_lastError = kErrNone;
  Header* header = m_headers.find(name);
  if (m_headers.size() == 0) {
    SIP_TRACE("SipConnection::rzSipRemoveHeader | Nothing to remove");
  } else if (!header) {
    SIP_TRACE("SipConnection::rzSipRemoveHeader | Header NOT FOUND");
  } else if (header->valueCount() > 1) {
    // Takes off the first value only. A header with three values needs three calls, the last of
    // which removes the header itself.
    m_headers.removeValues(*header, 1);
  } else {
    m_headers.remove(*header);
  }
}

void SipMessageHeaders::removeHeaderAllValues(const char* name) {
  if (Header* header = m_headers.find(vesk::viewOf(name))) {
    m_headers.remove(*header);
    m_lastError = kErrNone;
  }
}

void SipMessageHeaders::rzSipInitHdrStructs() {
  SIP_TRACE("Inside SipConnection::rzSipInitHdrStructs()|m_iSipHdrCount:%d this:%x", m_headers.size(), this);
  m_headers.clear();
}

void SipMessageHeaders::clearHeaders() {
  rzSipInitHdrStructs();
  // The records handed out point into the store that has just been emptied, and the kept Via was
  // read from it.
  m_copies.reset();
  m_topVia.reset();
}

void SipMessageHeaders::keepOnlyHeaders(std::initializer_list<vesk::HeaderKey> kept) {
  const auto isKept = [kept](const Header& header) { return std::ranges::find(kept, header.name()) != kept.end(); };
  // Going from the back, a removal does not disturb the positions still to be visited. The
  // decrement inside the test lets the unsigned counter stop at 0, also for an empty store.
  for (std::size_t slot = m_headers.size(); slot-- > 0;) {
    Header& header = m_headers.headers()[slot];
    if (!isKept(header)) m_headers.remove(header);
  }
  // The old store is given up here, so pointers and views into it end, and with them the copies
  // and the Via reading dropped below.
  m_headers = m_headers.clone();
  m_copies.reset();
  m_topVia.reset();
}

void SipMessageHeaders::rzSipSetThisHeader(const char* name) {
  if (!name || !*name) {
    SIP_ERROR("SipConnection::rzSipSetThisHeader | input parameter is null");
  } else {
    rzSipSetThisHeader(vesk::HeaderKey(std::string_view(name)));
  }
}

void SipMessageHeaders::rzSipSetThisHeader(const vesk::HeaderKey& name) {
  if (Header* header = m_headers.find(name)) {
    header->setNeeded(true);
  } else {
    SIP_TRACE("SipConnection::rzSipSetThisHeader | Header Name Not Found to Set to True");
  }
}

// Marks a header as needed and, if its text is still the received one, as already escaped, so that
// sending does not escape it a second time.
void SipMessageHeaders::keepReceivedHeader(const vesk::HeaderKey& name) {
  Header* header = m_headers.find(name);
  if (!header) {
    // Nothing can be marked here; the call only leaves the usual trace of a missing header.
    rzSipSetThisHeader(name);
    return;
  }
  header->setNeeded(true);
  // Sending leaves an opaque header alone anyway.
  if (!header->isEscaped() && !name.isOpaque() && m_headers.isReceived(*header)) header->setEscaped();
}

void SipMessageHeaders::rzSipSetAllHeaders() {
  for (Header& header : m_headers.headers()) header.setNeeded(true);
}

void SipMessageHeaders::rzSipSetAllHeadersToNotNeeded() {
  for (Header& header : m_headers.headers()) header.setNeeded(false);
}

void SipMessageHeaders::rzSipInitHeaderPres(signed char* flags, signed char count) {
  // A null array or a count of zero or less changes nothing.
  if (flags && count > 0) std::fill_n(flags, count, 0);
}
