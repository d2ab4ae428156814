#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Export.h"
#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/connection/HeaderStore.h"
#include "sip/inc/connection/SeparatorSearch.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/VeskExceptionCodes.h"

namespace vesk {
struct Insertion;
}

// The slots of the header table. The first header added has slot 49, the next 48; slot 0 is never used.
inline constexpr int RZ_SIP_MAX_NUM_HDRS = 50;

struct SipHdrValueNode {
  const char* value;
  SipHdrValueNode* next;
};

// One header as getAllHeaders shows it.
struct SipHdrStruct {
  const char* name;
  std::uint32_t needed;  // 1 when the header is written into the message text.
  signed char valueCount;
  SipHdrValueNode* head;
  SipHdrValueNode* tail;
};

// The headers of a SIP message: the lowest layer of SipConnection.
//
// Names are matched whatever their case, and a long name matches its compact form. A value that is
// handed in is split at the commas outside quotes and angle brackets (authentication headers are
// kept whole), and most headers have their %HH escapes decoded. No value can hold a line break: a
// fold becomes a blank, and any other CR or LF is refused with last error 3.
//
// Texts that are returned belong to the message. A stored name or value is valid until it is removed
// or replaced; a joined text or an array of copies until the next call of the same operation.
// Operations without a result report through the last error.
class VESK_API SipMessageHeaders {
 public:
  // What rzSipIsHeaderSet answers for a header that is not stored.
  static constexpr unsigned char kNoSlot = 255;
  // The most values that one text is split into, and that rzSipGetHeaders returns.
  static constexpr int kMaxSplitValues = 20;

  SipMessageHeaders(const SipMessageHeaders&) = delete;
  SipMessageHeaders& operator=(const SipMessageHeaders&) = delete;

  // The last error.

  void VeskSetLastErrorCode(VESK_EXCEPTION_CODES code) { m_lastError = code; }
  VESK_EXCEPTION_CODES rzSipGetLastErrorCode() const { return m_lastError; }
  // The application's view: out of memory (14) reads as a general failure (1).
  VESK_EXCEPTION_CODES GetLastErrorCode() const;

  // Reading without a copy, and without touching the last error. Every view of a whole value is
  // followed by a NUL; it is empty when the header is absent.

  // These are read many times for each message, mostly under names that are constants: inline, a lookup of a known
  // name becomes a read of the index.
  bool hasHeader(const vesk::HeaderKey& name) const { return m_headers.find(name) != nullptr; }
  // The topmost value.
  std::string_view headerValue(const vesk::HeaderKey& name) const {
    const vesk::HeaderStore::Values values = headerValues(name);
    return values.empty() ? "" : values.front();
  }
  // All values, topmost first; the span lasts until the next change of any header.
  vesk::HeaderStore::Values headerValues(const vesk::HeaderKey& name) const {
    const vesk::HeaderStore::Header* header = m_headers.find(name);
    return header ? m_headers.values(*header) : vesk::HeaderStore::Values();
  }
  std::string joinedHeader(const vesk::HeaderKey& name, std::string_view separator = ",") const;
  const vesk::HeaderStore& headerStore() const { return m_headers; }

  std::string_view callId() const { return headerValue("Call-ID"); }
  // The tag parameter of the party: without data when the party has none, empty with data when it has no value.
  std::string_view fromTag() const;
  std::string_view toTag() const;
  // Its view lasts as those of topVia do.
  std::string_view topViaBranch() const;
  // The topmost Via value as vesk::readVia reads it. It and its views last until the next change of the Via header or
  // the next call.
  const std::optional<vesk::Via>& topVia() const;
  // Nothing when the header is absent or is not a 32-bit number and a method.
  std::optional<vesk::CSeq> cseq() const;

  // Writing verbatim: nothing is decoded or dropped, so these are the operations for whatever came from
  // a peer. The header becomes needed and keeps its place; a new one gets its compact name when the
  // configuration asks for that. False, with nothing changed, for a line break, a full table or too many values. The
  // arguments may be views of this message, and the last error is not touched.

  // Replaces all values by those of the comma-separated `list`; none removes the header.
  bool replaceHeader(const vesk::HeaderKey& name, std::string_view list);
  // Replaces all values.
  bool replaceHeader(const vesk::HeaderKey& name, vesk::HeaderStore::Values values);
  // Replaces the topmost value by `value`, taken whole.
  bool replaceTopValue(const vesk::HeaderKey& name, std::string_view value);
  // The same for a value that is the topmost one with more behind it, such as a tag parameter.
  bool extendTopValue(const vesk::HeaderKey& name, std::string_view extended);
  // Replaces all values by those that `source` has. False also when it has none.
  bool copyHeader(const SipMessageHeaders& source, const vesk::HeaderKey& name);
  // The same under another name, as when From and To change sides.
  bool copyHeader(const SipMessageHeaders& source, const vesk::HeaderKey& name, const vesk::HeaderKey& as);
  // Replaces all headers by those of `source`, with their names and order; all are needed.
  void copyAllHeaders(const SipMessageHeaders& source);
  // The same, but takes them from `source`, which is left without headers.
  void takeAllHeaders(SipMessageHeaders& source);

  // Adding and replacing. At most 49 headers of at most 21 values are kept.

  // Puts the values in front of those stored; a value that is stored already is dropped.
  void rzSipAddHeader(const char* name, const char* value);
  // Puts the values of a received header line behind those stored.
  void rzSipParserAddHeader(const char* name, const char* value);
  // Replaces the topmost value only, or adds the header. 0 set, 1 refused.
  int rzSipSetHeader(const char* name, const char* value);
  // The same for a name that has been read into its key; `name` views a text that ends in a NUL.
  int rzSipSetHeader(const vesk::HeaderKey& name, const char* value);
  // Replaces all values of a header that is stored.
  void rzSipRemoveandAddHeaderValues(const char* name, const char* value, int keepEscapes);
  // Insert one value, unsplit. 1 added, 0 refused.
  int rzSipAddHdrValueinListHead(const char* value, signed char slot, int keepEscapes);
  int rzSipAddHdrValueinListTail(const char* value, signed char slot, int keepEscapes);

  // Removing.

  // Removes the topmost value; the header goes with its last value.
  void rzSipRemoveHeader(const char* name);
  void removeHeaderAllValues(const char* name);
  void rzSipInitHdrStructs();

  // Reading. Null when there is no such header.

  // The header's slot, or kNoSlot.
  unsigned char rzSipIsHeaderSet(const char* name) const;
  const char* rzSipGetHeader(const char* name);
  // The same for a name that is known when the code is compiled, whose key needs no reading.
  const char* rzSipGetHeader(const vesk::HeaderKey& name);
  // Copies of the values, closed by a null entry.
  char** rzSipGetHeaders(const char* name) { return copiesOf(givenValues(vesk::viewOf(name))); }
  // The values that rzSipGetHeaders copies, read in place: at most kMaxSplitValues. It clears the last error as well.
  vesk::HeaderStore::Values givenValues(const vesk::HeaderKey& name);
  const char* rzSipGetHdrName(unsigned char slot) const;
  // All values of the slot, joined by ",".
  const char* rzSipGetHdrValue(unsigned char slot);
  // `*count` records, newest first, for reading only.
  SipHdrStruct** getAllHeaders(int* count);

  // Which headers are written into the message text.

  // A response is built over its request, whose other headers are still stored but are not written.
  bool isHeaderNeeded(const vesk::HeaderKey& name) const {
    const auto* header = m_headers.find(name);
    return header && header->isNeeded();
  }
  void rzSipSetThisHeader(const char* name);
  void rzSipSetThisHeader(const vesk::HeaderKey& name);
  // The same for a header that a response copies from its request: values that are still those received go back as
  // the peer wrote them, without escaping (RFC 3261, 8.2.6.2).
  void keepReceivedHeader(const vesk::HeaderKey& name);
  void rzSipSetAllHeaders();
  void rzSipSetAllHeadersToNotNeeded();
  static void rzSipInitHeaderPres(signed char* flags, signed char count);

  // Splitting. The caller frees each new text with __free.

  // Appends the items of `value` from values[count] on and raises `count`.
  void rzSipSplitHeaderValue(const char* value, char* (&values)[kMaxSplitValues], signed char& count);
  // Cuts `text` behind its first item and returns a copy of that; null when there is no comma. `*rest`
  // becomes the text after the comma, or null when no comma stands outside quotes and angle brackets.
  static char* TokenizeByComma(char* text, char** rest);

  // Validation: 1 valid, 0 not.

  static int rzValidateHeaderName(const char* name);
  int rzValidateHeaderValue(const char* name, const char* value);
  int rzValidateHeaderValue(const vesk::HeaderKey& name, const char* value);
  static int rzValidateWord(const char* text);
  static int rzValidateCallId(const char* callId);
  static int rzValidateCSeqNumber(const char* cseq);
  static int rzSipValidateMethod(const char* method);
  // SipHeader::validate of the topmost value, empty when the header is absent. A value that passed is marked, and is
  // not read again while validation writes no log lines.
  VESK_EXCEPTION_CODES validateHeader(const vesk::HeaderKey& name) const;
  // Marks each topmost value that is the same text as a value of `other` that has passed validateHeader, since what
  // that finds depends on the text alone: the requests of one call repeat their From, To and Call-ID byte for byte.
  // Such a value also takes the parameter that `other` has noted for toTag and fromTag.
  void takeValidMarks(const SipMessageHeaders& other) const;
  // extendTopValue for a topmost value to which `extended` adds ";tag=" and `tag`. A value that is not empty and has
  // passed validateHeader passes with one more token parameter of a name that it lacks, so a token tag keeps its mark
  // where the value held no tag, not even one without a value: the ACK of a call repeats the To that the answer gave
  // the INVITE. The tag is then noted for toTag and fromTag.
  bool extendTopValueWithTag(const vesk::HeaderKey& name, std::string_view extended, std::string_view tag);
  // Whether the topmost From, To, Call-ID, Via, Contact and CSeq values are within their length limits.
  int rzValidateHeaderValueLength() const;

  // For the parser.

  // `room`, when it is given, is as HeaderStore::receive takes it. The store then keeps the reading of the top Via in
  // its readingRoom.
  std::string_view receiveHeaders(std::string_view section, std::size_t lines, std::span<std::byte> room = {},
                                  bool holdsLists = true) {
    return m_headers.receive(section, lines, room, holdsLists);
  }
  // rzSipParserAddHeader for texts that are known to hold no line break. A text of the received copy must be one that
  // is yet to be stored: its escapes are decoded where it lies.
  void addReceivedHeader(const vesk::HeaderKey& name, std::string_view value) {
    vesk::SeparatorSearch alone(value);
    addReceivedHeader(name, value, alone);
  }
  // The same for a value of the section that `search` looks through, in the order of the section. Inline, since every
  // header of a received message comes this way, and most go in whole.
  [[gnu::always_inline]] void addReceivedHeader(const vesk::HeaderKey& name, std::string_view value,
                                                vesk::SeparatorSearch& search) {
    const auto holds = [&search](std::string_view text, char separator) { return search.holds(text, separator); };
    if (name.text().empty()) {
      addReceived(name, value, true);
    } else if (goesInWhole(name, value, decodesReceivedEscapes(name), !name.isAuthentication(), holds)) [[likely]] {
      appendWhole(name, value);
    } else if (!appendReceivedItems(name, value, search)) {
      addReceivedInParts(name, value);
    }
  }
  // What the peer wrote goes back as it wrote it: the parties, the hops and the target of a transfer keep their
  // escapes.
  static bool keepsReceivedEscapes(const vesk::HeaderKey& name) { return name.isIn(kKeepingReceivedEscapes); }

 protected:
  SipMessageHeaders();
  ~SipMessageHeaders();

  // `name` in the form that the configuration asks for: a view of `name` or of a constant, followed by a NUL when
  // `name` is.
  static std::string_view configuredName(std::string_view name);
  // Empties the table and frees the texts handed out.
  void clearHeaders();
  // Drops every other header, and gives back the room that they took.
  void keepOnlyHeaders(std::initializer_list<vesk::HeaderKey> kept);
  // Copies of `values` that last until the next copies, closed by a null entry; null for none.
  char** copiesOf(vesk::HeaderStore::Values values);

  vesk::HeaderStore m_headers;

 private:
  using Header = vesk::HeaderStore::Header;
  struct Copies;

  // rzValidateHeaderValue without a name or a value.
  int refuseToValidate();
  // rzValidateHeaderValue's check of one item: 1 when it passes, else 0 with the error logged and kept.
  int validateItem(const vesk::HeaderKey& name, std::string_view item);

  Copies& copies();
  Header* headerInSlot(int slot);
  // The value of the parameter of the topmost value, which the header keeps until that value changes: each header has
  // one such parameter, which the dialog and transaction matching read again and again.
  std::string_view keyParameter(const vesk::HeaderKey& name, std::string_view parameter) const;
  Header* findOrAppend(const vesk::HeaderKey& name);
  bool storeValues(const vesk::HeaderKey& name, vesk::HeaderStore::Values values);
  // Whether the header holds `list` as the one value that replacing it by `list` would leave; it is then made needed.
  bool keepsAsItIs(const vesk::HeaderKey& name, std::string_view list);
  // The kinds whose received escapes are kept, as keepsReceivedEscapes says.
  static constexpr std::uint64_t kKeepingReceivedEscapes =
      vesk::HeaderKey::kParties | vesk::HeaderKey::kHops | vesk::HeaderKey::kTransfers;
  // Whether the escapes of a received value are decoded: not where they are kept, nor in an opaque header.
  static bool decodesReceivedEscapes(const vesk::HeaderKey& name) {
    return !name.isIn(kKeepingReceivedEscapes | vesk::HeaderKey::kOpaque);
  }
  // Whether `text` goes in as the one value of a new header that has room: most headers come once, with one value that
  // has nothing to decode. A value whose escapes are kept, or of an opaque header, has none to decode: `decodes` is
  // false for both. `holds(text, c)` tells whether `text` holds the character c.
  template <typename Holds>
  bool goesInWhole(const vesk::HeaderKey& name, std::string_view text, bool decodes, bool splits, Holds&& holds) const {
    return !m_headers.isFull() && !m_headers.find(name) && !(splits && holds(text, ',')) &&
           (!decodes || !holds(text, '%'));
  }
  [[gnu::always_inline]] void appendWhole(const vesk::HeaderKey& name, std::string_view text) {
    m_lastError = kErrNone;
    const std::string_view value = vesk::trim(text);
    m_headers.append(name, value);
    if (vesk::isLogged(kKelLogTrace)) traceAdded(name, value);
  }
  void traceAdded(const vesk::HeaderKey& name, std::string_view value) const;
  void addReceived(const vesk::HeaderKey& name, std::string_view value, bool decodeInPlace);
  // The same for a received value that does not go in whole, which is decoded where it lies.
  void addReceivedInParts(const vesk::HeaderKey& name, std::string_view value);
  // Stores the items of a received text where every item is kept as it comes: the items of a new header that have
  // nothing to decode, the one value of a new header, or a further hop of a stored one. False, having changed nothing,
  // for any other text.
  bool appendReceivedItems(const vesk::HeaderKey& name, std::string_view text, vesk::SeparatorSearch& search);
  bool appendDecoded(const vesk::HeaderKey& name, std::string_view text, vesk::SeparatorSearch& search);
  void addValues(const vesk::HeaderKey& name, std::string_view text, const vesk::Insertion& how);
  // The same for a text that does not go in whole: into a header that is stored already, or split, or decoded.
  void addInParts(const vesk::HeaderKey& name, std::string_view text, const vesk::Insertion& how);
  void insertValues(Header& header, std::string_view text, const vesk::Insertion& how);
  void insertItems(Header& header, std::span<const std::string_view> items, const vesk::Insertion& how);
  void appendItems(Header& header, std::string_view list);
  bool insertValue(Header& header, std::string_view value, const vesk::Insertion& how);
  int insertInSlot(const char* value, int slot, const vesk::Insertion& how);

  // The top Via is read again and again while a request is matched and answered. Its reading is kept, with the value
  // it was read from, while the store marks that value as unchanged.
  struct ReadVia {
    std::string_view text;
    std::optional<vesk::Via> via;
  };
  // Where the reading is kept: in the store's room for it, which a received message has, or else in m_topVia.
  ReadVia* placeOfTopVia() const;

  std::unique_ptr<Copies> m_copies;
  // Made on the first reading of a store without room for it, and dropped with the copies and whenever other headers
  // take the place of the read ones.
  mutable std::unique_ptr<ReadVia> m_topVia;
  VESK_EXCEPTION_CODES m_lastError{};
};
