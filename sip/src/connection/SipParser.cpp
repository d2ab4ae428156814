#include "sip/inc/connection/SipParser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/connection/HeaderEncoding.h"
#include "sip/inc/connection/SeparatorSearch.h"
#include "sip/inc/connection/SipMessage.h"

namespace {

using std::string_view;

constexpr string_view kLineEnd = "\r\n";
constexpr string_view kHeadEnd = "\r\n\r\n";
constexpr string_view kVersion = "SIP/2.0";
constexpr std::size_t kCodeLength = 3;

// What a step that takes a piece of text gives when there is none: a view of no bytes at all, which no piece is.
constexpr string_view kNothing;
bool isTaken(string_view piece) { return piece.data() != nullptr; }

string_view skipBlanks(string_view text) { return vesk::trimLeft(text, " "); }

// Takes the text before the first blank, and the blanks behind it. Nothing unless more text follows.
string_view takeWord(string_view& text) {
  const std::size_t blank = text.find(' ');
  if (blank == text.npos || blank + 1 == text.size()) return kNothing;
  const string_view word(text.data(), blank);
  text = skipBlanks(text.substr(blank));
  return word;
}

// The status code from 100 to 699 with which `text` begins, alone or followed by a blank.
std::optional<short> statusCodeOf(string_view text) {
  if (text.size() < kCodeLength || (text.size() > kCodeLength && text[kCodeLength] != ' ')) return std::nullopt;
  const auto code = vesk::readDecimal<short>(text.substr(0, kCodeLength));
  if (!code || *code < 100 || *code > 699) return std::nullopt;
  return code;
}

bool decodeStatusLine(SipMessage& message, string_view afterVersion) {
  if (!afterVersion.starts_with(' ')) return false;
  const string_view line = skipBlanks(afterVersion);
  if (!line.empty()) message.setReceivedResponseLine(line);
  const auto code = statusCodeOf(line);
  if (!code) return false;

  message.rzSipSetStatusCode(*code);
  if (line.size() > kCodeLength) message.setReceivedReasonPhrase(line.substr(kCodeLength + 1));
  return true;
}

bool decodeRequestLine(SipMessage& message, string_view line) {
  const string_view method = takeWord(line);
  if (isTaken(method)) message.setReceivedMethod(method);
  const string_view uri = isTaken(method) ? takeWord(line) : kNothing;
  if (!isTaken(uri)) {
    SIP_TRACE("SPACE DECODE_ERROR\n");
    return false;
  }
  if (line != kVersion) {
    SIP_TRACE("SIP_VERSION DECODE_ERROR\n");
    return false;
  }
  message.setReceivedRequestUri(uri);
  return true;
}

bool decodeUnbrokenStartLine(SipMessage& message, string_view line) {
  return line.starts_with(kVersion) ? decodeStatusLine(message, line.substr(kVersion.size()))
                                    : decodeRequestLine(message, line);
}

bool decodeStartLine(SipMessage& message, string_view line) {
  return !vesk::hasLineBreak(line) && decodeUnbrokenStartLine(message, line);
}

// Takes the start line and the CRLF that ends it; nothing when the line holds a line break of its own. It ends at the
// first LF, which must follow a CR. A CR within it is a break too, but there is none when every CR of the text is
// followed by an LF (`mayHoldCr` false).
string_view takeStartLine(string_view& text, bool mayHoldCr) {
  const std::size_t lf = text.find('\n');
  if (lf == text.npos || lf == 0 || text[lf - 1] != '\r') return kNothing;
  const string_view line(text.data(), lf - 1);
  if (mayHoldCr && vesk::contains(line, '\r')) return kNothing;
  text.remove_prefix(lf + 1);
  return line;
}

// Where the first CRLF CRLF begins, found CR by CR; on the way it sees whether every CR is followed by an LF. Then a
// line up to its first LF holds no CR but the one that ends it, and need not be searched for one again.
struct HeadEnd {
  std::size_t at = string_view::npos;
  bool strayCr = false;
  // The CRs before the end. Each ends the start line or a header line but the last, whose CR begins the end: as many
  // as the lines of the header section, unless some CR stands alone.
  std::size_t crs = 0;
  // The first ',' of the head: without one, it holds no list.
  std::size_t comma = string_view::npos;
};

// `nextCr` finds the first CR at or behind a byte of `head`, or none. With `kNulBehind`, a NUL follows `head`: then the
// bytes behind a CR are read without a look at the end, for each is read only behind one that is not a NUL.
template <bool kNulBehind, typename NextCr>
HeadEnd findHeadEnd(string_view head, NextCr nextCr) {
  HeadEnd end;
  const char* const stop = head.data() + head.size();
  const auto bytesBehind = [stop](const char* cr, std::size_t count) {
    return kNulBehind || static_cast<std::size_t>(stop - cr - 1) >= count;
  };
  for (const char* cr = nextCr(head.data()); cr != nullptr; ++end.crs) {
    if (!bytesBehind(cr, 1) || cr[1] != '\n') {
      end.strayCr = true;
      cr = nextCr(cr + 1);
    } else if (bytesBehind(cr, kHeadEnd.size() - 1) && cr[2] == '\r' && cr[3] == '\n') {
      end.at = static_cast<std::size_t>(cr - head.data());
      break;
    } else {
      // A line end: the next CR can only come behind its LF.
      cr = nextCr(cr + 2);
    }
  }
  return end;
}

HeadEnd findHeadEnd(string_view head) {
  // An empty text may have no bytes at all to search.
  if (head.empty()) return {};
  const char* const stop = head.data() + head.size();
  return findHeadEnd<false>(head, [stop](const char* from) {
    return static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(stop - from)));
  });
}

// The same for a text that a NUL follows, up to its first NUL: the search for each CR stops there, and the checks of
// the bytes behind a CR see a NUL as they see the end of a text, for it is neither a CR nor an LF.
HeadEnd findHeadEndBeforeNul(string_view text) {
  return findHeadEnd<true>(text, [](const char* from) { return static_cast<const char*>(std::strchr(from, '\r')); });
}

// The first LF from `from` to `stop`, or null.
const char* lfIn(const char* from, const char* stop) {
  return static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(stop - from)));
}

// Whether the line end at `lf` is a fold: a blank behind it continues the line (RFC 3261, 7.3.1).
bool isFold(const char* lf, const char* stop) { return stop - lf > 1 && vesk::isBlank(lf[1]); }

// The header that begins at `begin` and ends at `lf`, which must follow a CR.
string_view headerUpTo(const char* begin, const char* lf) {
  if (lf == begin || lf[-1] != '\r') return kNothing;
  return {begin, static_cast<std::size_t>(lf - 1 - begin)};
}

// Takes a header whose first line end `lf` is a fold, with all its lines, up to the CRLF that ends it; the header is
// joined in `unfolded`.
string_view takeFolded(string_view& text, std::string& unfolded, const char* lf) {
  const char* const stop = text.data() + text.size();
  do {
    lf = lfIn(lf + 1, stop);
  } while (lf != nullptr && isFold(lf, stop));
  const string_view header = lf ? headerUpTo(text.data(), lf) : kNothing;
  if (!isTaken(header)) return kNothing;
  text.remove_prefix(header.size() + kLineEnd.size());
  auto joined = vesk::unfold(header);
  if (!joined) return kNothing;
  return unfolded = std::move(*joined);
}

// Takes one header with its continuation lines, up to the CRLF that ends it, or gives kNothing. A folded header is
// joined in `unfolded`.
string_view takeHeader(string_view& text, std::string& unfolded, bool mayHoldCr) {
  const char* const begin = text.data();
  const char* const stop = begin + text.size();
  const char* const lf = lfIn(begin, stop);
  if (lf == nullptr) return kNothing;
  if (isFold(lf, stop)) return takeFolded(text, unfolded, lf);
  // Any other CR in the line would start a line of its own on the wire.
  const string_view header = headerUpTo(begin, lf);
  if (!isTaken(header) || (mayHoldCr && vesk::contains(header, '\r'))) return kNothing;
  text.remove_prefix(header.size() + kLineEnd.size());
  return header;
}

using Word = std::uint64_t;
constexpr int kByteBits = 8;

// The byte at `at` of a word, as std::memcpy lays bytes into it.
constexpr Word byteAt(std::size_t at, unsigned char byte) {
  const std::size_t place = std::endian::native == std::endian::little ? at : sizeof(Word) - 1 - at;
  return Word{byte} << (place * kByteBits);
}

// The first bytes of `text`, up to eight, as std::memcpy reads them into a word; the bytes beyond it are 0.
constexpr Word wordOf(string_view text) {
  Word word = 0;
  for (std::size_t at = 0; at < std::min(text.size(), sizeof(Word)); ++at) {
    word |= byteAt(at, static_cast<unsigned char>(text[at]));
  }
  return word;
}

// A name of up to 15 bytes, in two words: its first eight bytes, and the rest.
struct NameWords {
  Word first;
  Word rest;
  bool operator==(const NameWords&) const = default;
};

constexpr NameWords wordsOf(string_view name) {
  return {wordOf(name), name.size() > sizeof(Word) ? wordOf(name.substr(sizeof(Word))) : 0};
}

// The names that most header lines begin with, as the RFCs write them: such a name is known from the words that hold
// it, and every other name is looked up by its text.
constexpr vesk::HeaderKey kCommonNames[] = {
    "Via",
    "From",
    "To",
    "Call-ID",
    "CSeq",
    "Contact",
    "Route",
    "Path",
    "Event",
    "Subject",
    "Reason",
    "RSeq",
    "RAck",
    "Require",
    "Allow",
    "Accept",
    "Expires",
    "Min-SE",
    "Date",
    "Server",
    "Privacy",
    "Max-Forwards",
    "Content-Type",
    "Content-Length",
    "Record-Route",
    "Supported",
    "Session-Expires",
    "User-Agent",
    "Allow-Events",
    "Accept-Contact",
    "Service-Route",
    "Referred-By",
    "Refer-To",
    "Authorization",
    "Unsupported",
    "Min-Expires",
    "Proxy-Require",
    "P-Early-Media",
    "Security-Client",
    "Security-Server",
    "Security-Verify",
    "SIP-ETag",
    "SIP-If-Match",
};

// Each common name has a slot of its own in a table of 128, found from its words by a multiplication.
constexpr std::size_t kSlotBits = 7;
constexpr std::size_t slotOf(NameWords name, Word factor) {
  return static_cast<std::size_t>(((name.first + name.rest) * factor) >> (sizeof(Word) * kByteBits - kSlotBits));
}

// The first odd factor from a seed on under which no two common names share a slot.
constexpr Word kSlotFactor = [] {
  for (Word factor = 0x9E3779B97F4A7C15;; factor += 2) {
    std::array<bool, std::size_t{1} << kSlotBits> taken{};
    bool apart = true;
    for (const vesk::HeaderKey& name : kCommonNames) {
      apart = apart && !std::exchange(taken[slotOf(wordsOf(name.text()), factor)], true);
    }
    if (apart) return factor;
  }
}();

struct CommonNameSlot {
  // Words that no line gives: the rest of a name is at most seven bytes, so its last byte is always 0. (A first word
  // may have all its bytes set, in a line that begins with eight bytes 0xFF.)
  NameWords words = {~Word{0}, ~Word{0}};
  std::uint8_t name = 0;
};

constexpr auto kCommonNameSlots = [] {
  static_assert(std::all_of(std::begin(kCommonNames), std::end(kCommonNames),
                            [](const vesk::HeaderKey& name) { return name.text().size() < 2 * sizeof(Word); }),
                "every common name fits with its colon into two words");
  std::array<CommonNameSlot, std::size_t{1} << kSlotBits> slots{};
  for (std::size_t at = 0; at < std::size(kCommonNames); ++at) {
    const NameWords words = wordsOf(kCommonNames[at].text());
    slots[slotOf(words, kSlotFactor)] = {words, static_cast<std::uint8_t>(at)};
  }
  return slots;
}();

// The bytes of a word that hold a name, or the rest of one, of 0 to 7 bytes.
constexpr auto kNameMasks = [] {
  std::array<Word, sizeof(Word)> masks{};
  for (std::size_t bytes = 1; bytes < sizeof(Word); ++bytes) masks[bytes] = masks[bytes - 1] | byteAt(bytes - 1, 0xFF);
  return masks;
}();

// The common name that `name` is, or null.
const vesk::HeaderKey* commonNameOf(NameWords name) {
  const CommonNameSlot& slot = kCommonNameSlots[slotOf(name, kSlotFactor)];
  return slot.words == name ? &kCommonNames[slot.name] : nullptr;
}

Word wordAt(const char* bytes) {
  Word word = 0;
  std::memcpy(&word, bytes, sizeof(Word));
  return word;
}

// Where the first ':' in `word` stands, or npos.
std::size_t colonIn(Word word) {
  // Each byte of `word` that is a ':' becomes 0, and then the only byte of `zeros` with its high bit set.
  constexpr Word kOnes = ~Word{0} / 0xFF;
  constexpr Word kLowBits = kOnes * 0x7F;
  const Word colons = word ^ (kOnes * ':');
  const Word zeros = ~(((colons & kLowBits) + kLowBits) | colons | kLowBits);
  if (zeros == 0) return string_view::npos;
  const int bit = std::endian::native == std::endian::little ? std::countr_zero(zeros) : std::countl_zero(zeros);
  return static_cast<std::size_t>(bit / kByteBits);
}

// Where the first ':' of a header line stands (npos for none), and the key of the name before it. Most names are
// short, so the first sixteen bytes of a line are looked at as two words, and a search is left for a longer name.
struct NameCut {
  std::size_t colon;
  const vesk::HeaderKey* commonName;
};

NameCut cutName(string_view line) {
  if (line.size() < sizeof(Word)) return {line.find(':'), nullptr};
  const Word first = wordAt(line.data());
  if (const std::size_t colon = colonIn(first); colon != line.npos) {
    return {colon, commonNameOf({first & kNameMasks[colon], 0})};
  }
  if (line.size() < 2 * sizeof(Word)) return {line.find(':', sizeof(Word)), nullptr};
  const Word second = wordAt(line.data() + sizeof(Word));
  if (const std::size_t colon = colonIn(second); colon != line.npos) {
    return {sizeof(Word) + colon, commonNameOf({first, second & kNameMasks[colon]})};
  }
  return {line.find(':', 2 * sizeof(Word)), nullptr};
}

// Adds the values of a Via list one by one, each as a hop of its own.
void addViaValues(SipMessage& message, const vesk::HeaderKey& name, string_view list, vesk::SeparatorSearch& search) {
  for (std::size_t comma = vesk::findUnshielded(list, ','); comma != list.npos;
       comma = vesk::findUnshielded(list, ',')) {
    message.addReceivedHeader(name, list.substr(0, comma), search);
    list = skipBlanks(list.substr(comma + 1));
  }
  if (!list.empty()) message.addReceivedHeader(name, list, search);
}

// Stores the header at the start of `text` and moves behind it. `unfolded` is room for a folded header, which a caller
// may keep from one header to the next; `search` looks through the section that `text` is the rest of.
bool extractHeader(SipMessage& message, string_view& text, std::string& unfolded, vesk::SeparatorSearch& search,
                   bool mayHoldCr = true) {
  const string_view header = takeHeader(text, unfolded, mayHoldCr);
  if (!isTaken(header)) {
    SIP_ERROR("CRLF DECODE_ERROR\n");
    return false;
  }
  const auto [colon, commonName] = cutName(header);
  if (colon == header.npos) return false;
  // A folded header is a section of its own.
  vesk::SeparatorSearch inUnfolded(header);
  vesk::SeparatorSearch& separators = header.data() == unfolded.data() ? inUnfolded : search;

  // The colon stands within the header.
  const string_view nameText(header.data(), colon);
  const vesk::HeaderKey name = commonName ? commonName->viewing(nameText) : vesk::HeaderKey(vesk::trim(nameText));
  // The value is trimmed as it is stored; a Via list is cut first, and its last piece must not be made of blanks.
  const string_view value(header.data() + colon + 1, header.size() - colon - 1);
  if (name.id() == vesk::HeaderId::kVia && separators.holds(value, ',')) {
    addViaValues(message, name, vesk::trimRight(value), separators);
  } else {
    message.addReceivedHeader(name, value, separators);
  }
  return true;
}

// Stores the start line and the headers up to the empty line, or to the end of a fragment; the headers in `room`, as
// HeaderStore::receive takes it, when one is given.
bool decodeHead(SipMessage& message, const string_view head, bool isFragment, const HeadEnd& end,
                std::span<std::byte> room) {
  const bool mayHoldCr = end.strayCr;
  string_view text = head;
  const string_view line = takeStartLine(text, mayHoldCr);
  if (!isTaken(line) || !decodeUnbrokenStartLine(message, line)) {
    SIP_ERROR("SipParser::ParseAndInitializeSipConn | Decoding of start line failed");
    return false;
  }
  if (isFragment && text == kLineEnd) {
    SIP_TRACE("SipParser::ParseAndInitializeSipConn  End of SipFrag Reached. No more decoding needed");
    return true;
  }
  if (text.empty()) return true;

  // The first ',' of the section is the head's unless that stands in the start line.
  const std::size_t startBytes = head.size() - text.size();
  text = message.receiveHeaders(text, end.crs, room, end.comma != head.npos);
  std::string unfolded;
  vesk::SeparatorSearch search =
      end.comma >= startBytes ? vesk::SeparatorSearch(text, end.comma - startBytes) : vesk::SeparatorSearch(text);
  do {
    if (!extractHeader(message, text, unfolded, search, mayHoldCr)) {
      SIP_TRACE("RZ_SIP_EXTRACT_SIP_HDR DECODE_ERROR\n");
      return false;
    }
  } while (!text.empty() && !text.starts_with(kLineEnd));
  return true;
}

int storeBody(SipMessage& message, string_view body) {
  static const vesk::HeaderKey kContentLength("Content-Length");
  const vesk::HeaderStore& store = message.headerStore();
  if (const auto* header = store.find(kContentLength)) {
    const auto values = store.values(*header);
    const auto length = vesk::readDecimal(values.empty() ? string_view() : values.front());
    if (!length || *length > body.size()) {
      SIP_ERROR("SipParser::SetMessageBody | Content length is greater then message body length");
      return SipParser::kMalformed;
    }
    if (*length != 0) body = body.substr(0, *length);
  }
  if (!body.empty()) message.rzSipSetMessageBody(body.data(), static_cast<unsigned int>(body.size()));
  return SipParser::kParsed;
}

}  // namespace

int SipParser::ParseAndInitializeSipConn(SipMessage* connection, const char* text, unsigned short length, int sipfrag) {
  if (!connection || !text) {
    SIP_TRACE("SipParser::ParseAndInitializeSipConn || ASrvConn or ApResponseStr is NULL");
    return kBadArgument;
  }

  return Received(text, length, sipfrag != 0).parseInto(*connection);
}

// Only a body may hold a NUL: the head ends at the first one. A NUL behind the end of the head changes nothing that
// was found before it, so the body is not read. Where the last byte is a NUL, the one that `length` counts behind the
// text, the search for each CR stops at a NUL too, and the head is read once; else the head found is searched for one.
SipParser::Received::Received(const char* text, unsigned short length, bool isFragment) : m_isFragment(isFragment) {
  const string_view bytes(text, length);
  string_view head = bytes;
  HeadEnd end;
  if (bytes.ends_with('\0')) {
    end = findHeadEndBeforeNul(bytes.substr(0, bytes.size() - 1));
    head = end.at != head.npos ? head.substr(0, end.at + kHeadEnd.size()) : string_view(text);
  } else {
    // Twice at most: a head cut at its first NUL holds none.
    for (;;) {
      end = findHeadEnd(head);
      if (end.at != head.npos) head = head.substr(0, end.at + kHeadEnd.size());
      const std::size_t nul = head.find('\0');
      if (nul == head.npos) break;
      head = head.substr(0, nul);
    }
  }
  m_bytes = bytes;
  m_head = head;
  m_headEnd = end.at;
  m_crs = end.crs;
  m_comma = head.find(',');
  m_strayCr = end.strayCr;
}

// The section that is stored follows the start line, which ends at the first LF of the head: the request's room does
// not grow with its Request-URI, which is kept apart.
std::size_t SipParser::Received::headerRoom() const {
  if (m_headEnd == m_head.npos) return 0;
  const std::size_t section = m_head.size() - m_head.find('\n') - 1;
  return vesk::HeaderStore::receivingBytes(section, m_crs, m_comma != m_head.npos);
}

int SipParser::Received::parseInto(SipMessage& connection, std::span<std::byte> room) const {
  if (m_headEnd == m_head.npos && !m_isFragment) {
    SIP_ERROR("SipParser::ParseAndInitializeSipConn | no body delimiter in sip message");
    return kMalformed;
  }
  SIP_TRACE("SipParser::ParseAndInitializeSipConn()");
  if (!decodeHead(connection, m_head, m_isFragment, {m_headEnd, m_strayCr, m_crs, m_comma}, room)) return kMalformed;
  if (m_headEnd == m_head.npos) return kParsed;

  string_view body = m_isFragment ? string_view() : m_bytes.substr(m_head.size());
  if (!body.empty()) body.remove_suffix(1);
  return storeBody(connection, body);
}

int SipParser::SetMessageBody(SipMessage* connection, const unsigned char* body, unsigned short length) {
  if (!connection || !body) {
    SIP_ERROR("SipParser::SetMessageBody | input parameter is null");
    return kBadArgument;
  }
  return storeBody(*connection, {reinterpret_cast<const char*>(body), length});
}

unsigned int SipParser::DecodeStartLine(SipMessage* connection, const char* line) {
  if (!connection || !line) {
    SIP_TRACE("SipParser::DecodeStartLine || AppStartLine or ASrvConn is NULL");
    return 0;
  }
  return decodeStartLine(*connection, line);
}

unsigned int SipParser::ExtractHeader(char** cursor, char** header, int* /*unused*/, SipMessage* connection) {
  if (!cursor || !*cursor || !header || !connection) {
    SIP_TRACE("SipParser::ExtractHeader || n_ppMsgBuff or n_ppHdr or n_pSipConn is NULL");
    return 0;
  }
  string_view text = *cursor;
  std::string unfolded;
  vesk::SeparatorSearch search(text);
  if (!extractHeader(*connection, text, unfolded, search)) return 0;
  *header = *cursor;
  *cursor += text.data() - *cursor;
  return 1;
}

void SipParser::ParseViaHdr(SipMessage* connection, const char* name, const char* value) {
  if (!connection || !name || !value) {
    SIP_ERROR("SipParser::ParseViaHdr | One or more NULL passed");
    return;
  }
  const auto list = vesk::unfold(value);
  if (list && !vesk::hasLineBreak(name)) {
    vesk::SeparatorSearch search(*list);
    addViaValues(*connection, name, *list, search);
  } else {
    connection->VeskSetLastErrorCode(kErrInvalidArgument);
  }
}

unsigned int SipParser::GetResponseCode(char** line) {
  if (!line || !*line) {
    SIP_TRACE("SipParser::GetResponseCode || AppStartLine is NULL");
    return 0;
  }
  const string_view text = *line;
  if (!text.starts_with(kVersion) || text.size() == kVersion.size()) return 0;
  const string_view rest = skipBlanks(text.substr(kVersion.size() + 1));
  if (!statusCodeOf(rest)) return 0;

  *line += rest.data() - text.data();
  (*line)[kCodeLength] = '\0';
  return 1;
}
