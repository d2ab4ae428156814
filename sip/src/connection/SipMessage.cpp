// The start line, and the application's view of the headers.

#include "sip/inc/connection/SipMessage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/connection/CredentialMask.h"
#include "sip/inc/connection/HeaderEncoding.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/inc/transaction/ResponseStatus.h"

namespace {

// A code, a space and the longest phrase of the table of reasons fit.
constexpr std::size_t kOwnStatusLineRoom = 64;

// The digits after any blanks, found in one scan of the C string rather than by measuring the whole of it first.
template <typename Number>
Number leadingNumber(const char* text) {
  if (!text) return 0;
  while (vesk::isBlank(*text)) ++text;
  const char* end = text;
  while (*end >= '0' && *end <= '9') ++end;
  const std::string_view digits(text, static_cast<std::size_t>(end - text));
  return vesk::readDecimalSaturating<Number>(digits).value_or(0);
}

std::string withEscapedUserInfos(std::string_view value) {
  const auto escaped = vesk::contains(value, "sip:") ? vesk::escapeUserInfos(value) : std::nullopt;
  return escaped ? *escaped : std::string(value);
}

// `value` with the parameter set, or the error that prevents it.
VESK_EXCEPTION_CODES addParameter(const char* header, std::string& value, const char* name,
                                  const char* parameterValue) {
  SipHeader parsed(header, value);
  if (parsed.lastError() == kErrNone && parsed.setParameter(name, parameterValue) == kErrNone) {
    value = parsed.getHeaderValue().view();
  }
  return parsed.lastError();
}

}  // namespace

// What two operations have handed out.
struct SipMessage::Results {
  std::string parameters;
  std::string unquoted;
};

SipMessage::SipMessage() = default;
// A companion that holds the room of the headers goes before them.
SipMessage::~SipMessage() {
  if (m_pSipReqConn.get_deleter().holdsHeaderRoom) dropCompanion();
}

SipMessage::Results& SipMessage::results() {
  if (!m_results) m_results = std::make_unique<Results>();
  return *m_results;
}

void SipMessage::clearMessage() {
  clearContent();
  if (!m_pRequestURI.empty()) SIP_TRACE("SipConnection::CleanUpConnection() | Deleting m_pRequestURI");
  if (!m_strMethodName.empty()) SIP_TRACE("SipConnection::CleanUpConnection() | Deleted m_strMethodName");
  if (!m_strContact.empty()) SIP_TRACE("SipConnection::CleanUpConnection() | Deleting m_strContact");
  if (reasonPhrase()) SIP_TRACE("SipConnection::CleanUpConnection() | Deleted m_strReasonPhrase");
  m_pRequestURI.clear();
  m_strMethodName.clear();
  m_strContact.clear();
  clearResponseTexts();
  m_results.reset();
  if (m_pSipReqConn) m_pSipReqConn->rzSipCleanUpRequestConn();
  clearHeaders();
}

void SipMessage::keepOnly(std::initializer_list<vesk::HeaderKey> headers) {
  clearContent();
  m_pRequestURI.clear();
  m_strContact.clear();
  clearResponseTexts();
  m_results.reset();
  keepOnlyHeaders(headers);
}

void SipMessage::clearResponseTexts() {
  m_strReasonPhrase.reset();
  m_ownPhrase = nullptr;
  setResponseLine({});
}

bool SipMessage::fitsStartLine(std::string_view text) {
  if (!vesk::hasLineBreak(text)) return true;
  SIP_ERROR("SipConnection | line break in the start line refused");
  VeskSetLastErrorCode(kErrInvalidArgument);
  return false;
}

void SipMessage::rzSipSetMethodName(const char* method) {
  if (!method) {
    SIP_ERROR("SipConnection::rzSipSetMethodName : n_pMethodName is NULL");
  } else if (fitsStartLine(method)) {
    m_strMethodName = method;
  }
}

void SipMessage::rzSipSetReqURI(const char* uri) {
  if (!uri) {
    SIP_ERROR("SipConnection::rzSipSetReqURI : input parameter is null");
  } else {
    setRequestUri(uri);
  }
}

void SipMessage::setRequestUri(std::string_view uri) {
  uri = uri.substr(0, uri.find('\0'));
  if (fitsStartLine(uri)) m_pRequestURI = uri;
}

void SipMessage::rzSipSetResponseCode(const char* decimal) {
  if (decimal) m_statusCode = leadingNumber<short>(decimal);
}

void SipMessage::rzSipSetResponsePhrase(const char* phrase) {
  if (phrase && fitsStartLine(phrase)) setReasonPhrase(phrase);
}

// The phrase may be a view of the one it replaces.
void SipMessage::setReasonPhrase(std::string_view phrase) {
  if (!m_strReasonPhrase) m_strReasonPhrase.emplace();
  *m_strReasonPhrase = phrase;
}

// The caller's phrase may end before the message does: it is copied, and the line is written from it at once.
void SipMessage::setOwnStatus(short code, std::string_view phrase) {
  m_statusCode = code;
  m_ownPhrase = nullptr;
  writeResponseLine(code, phrase);
  setReasonPhrase(phrase);
}

void SipMessage::setOwnStatus(short code) {
  m_statusCode = code;
  m_strReasonPhrase.reset();
  // A code that no response has gets no phrase.
  const bool isStatus = code >= vesk::sip_status::kTrying && code <= vesk::sip_status::kHighest;
  m_ownPhrase = isStatus ? vesk::reasonPhraseFor(code).data() : "";
  m_ownResponseLineCode = code;
  m_isOwnResponseLineDue = true;
}

void SipMessage::rzSipSetResponseLine(const char* line) {
  if (line && *line && fitsStartLine(line)) setResponseLine(line);
}

const char* SipMessage::responseLine() const {
  if (m_isOwnResponseLineDue) writeOwnResponseLine();
  return nullIfEmpty(m_pResponseLine);
}

void SipMessage::writeOwnResponseLine() const { writeResponseLine(m_ownResponseLineCode, vesk::viewOf(m_ownPhrase)); }

// "180 Ringing": made in place when it fits, as every phrase of the table does.
void SipMessage::writeResponseLine(short code, std::string_view phrase) const {
  m_isOwnResponseLineDue = false;
  std::array<char, kOwnStatusLineRoom> room;
  char* const last = room.data() + room.size();
  char* const codeEnd = std::to_chars(room.data(), last, code).ptr;
  if (phrase.size() >= static_cast<std::size_t>(last - codeEnd)) {
    m_pResponseLine = std::to_string(code).append(" ").append(phrase);
    return;
  }
  *codeEnd = ' ';
  char* const end = std::copy(phrase.begin(), phrase.end(), codeEnd + 1);
  m_pResponseLine = std::string_view(room.data(), static_cast<std::size_t>(end - room.data()));
}

const char* SipMessage::getMethod() {
  VeskSetLastErrorCode(kErrNone);
  return rzSipGetMethod();
}

const char* SipMessage::getReasonPhrase() {
  VeskSetLastErrorCode(kErrNone);
  return reasonPhrase();
}

short SipMessage::getStatusCode() {
  VeskSetLastErrorCode(kErrNone);
  return rzSipGetStatusCode();
}

void SipMessage::rzSipSetCSeqNum(const char* cseq) {
  if (cseq) {
    m_cseqNumber = leadingNumber<std::uint32_t>(cseq);
  } else {
    SIP_ERROR("SipConnection::rzSipSetCSeqNum : input parameter is null");
  }
}

void SipMessage::rzSipSetCSeqNum() {
  const vesk::HeaderStore::Values values = headerValues("CSeq");
  rzSipSetCSeqNum(values.empty() ? nullptr : values.front().data());
}

void SipMessage::rzSipSetContactValue() {
  if (hasHeader("Contact")) m_strContact = headerValue("Contact");
}

void SipMessage::rzSipSetContactValue(const char* contact) {
  if (!contact) {
    SIP_ERROR("SipConnection::rzSipSetContactValue | input parameter is null");
    return;
  }
  if (!m_strContact.empty()) SIP_TRACE("Deleted m_strContact\n");
  m_strContact = contact;
}

int SipMessage::addHeader(const char* name, const char* value) {
  if (!name || !*name || !value || !rzValidateHeaderName(name)) {
    SIP_ERROR("SipConnection::addHeader | NULL/EMPTY/Invalid Header name or value");
    VeskSetLastErrorCode(kErrInvalidArgument);
    return 1;
  }
  const bool isReferTo = std::string_view(name) == "Refer-To";
  const auto escaped = isReferTo || !vesk::contains(value, "sip:") ? std::nullopt : vesk::changedUserInfos(value);
  VeskSetLastErrorCode(SipHeader::validate(name, escaped ? std::string_view(*escaped) : std::string_view(value)));
  if (rzSipGetLastErrorCode() != kErrNone) {
    SIP_ERROR("SipConnection::addHeader | Header parsing error");
    return 1;
  }

  const char* storedName = configuredName(name).data();
  rzSipAddHeader(storedName, value);
  if (rzSipGetLastErrorCode() != kErrNone) {
    SIP_ERROR("SipConnection::addHeader | Header value not added %s", vesk::loggableValue(name, value));
    return 1;
  }
  addHeaderInTempArray(storedName, value);
  return 0;
}

int SipMessage::setHeader(const char* name, const char* value) {
  VeskSetLastErrorCode(kErrGeneral);
  // The name is read into its key once, for the checks and the store.
  const vesk::HeaderKey key(vesk::viewOf(name));
  if (value && (key.isAuthentication() || key.isSecurityAgreement())) {
    SIP_TRACE("SipConnection::setHeader | Skipping header validation for %s", name);
  } else if (!(name ? rzValidateHeaderValue(key, value) : rzValidateHeaderValue(name, value))) {
    SIP_ERROR("SipConnection::setHeader | Invalid Header Value %s", vesk::loggableValue(key, vesk::viewOf(value)));
    return 1;
  }

  // It may be the very value that is replaced.
  const auto copy = headerStore().holds(vesk::viewOf(value)) ? std::optional<std::string>(value) : std::nullopt;
  if (copy) value = copy->c_str();
  if (rzSipSetHeader(key, value) != 0) return 1;
  rzSetHeaderInTempArray(name, value);
  return 0;
}

void SipMessage::removeHeader(const char* name) {
  if (name && *name && m_pSipReqConn && hasHeader(name)) m_pSipReqConn->forgetTempHeaderValue(name, headerValue(name));
  rzSipRemoveHeader(name);
}

char** SipMessage::getHeaders(const char* name) {
  if (!name) {
    SIP_ERROR("SipConnection::getHeaders : input parameter is NULL");
    VeskSetLastErrorCode(kErrInvalidArgument);
    return nullptr;
  }
  return copiesOf(readHeaders(std::string_view(name)));
}

vesk::HeaderStore::Values SipMessage::readHeaders(const vesk::HeaderKey& name) {
  const vesk::HeaderStore::Values values = givenValues(name);
  if (values.empty()) SIP_TRACE("SipConnection::getHeaders | Header = %s not present", name.text());
  return values;
}

char* SipMessage::GetHeaderValuesAsCommaList(const char* name) {
  if (!name) {
    SIP_ERROR("SipConnection::GetHeaderValuesAsCommaList | input parameter is NULL");
    VeskSetLastErrorCode(kErrInvalidArgument);
    return nullptr;
  }
  VeskSetLastErrorCode(kErrNone);
  if (!hasHeader(name)) {
    SIP_TRACE("SipConnection::GetHeaderValuesAsCommaList | Header = %s not present", name);
    return nullptr;
  }
  vesk::Text list = vesk::copyText(vesk::MemoryCategory::kSip, joinedHeader(name));
  if (!list) {
    SIP_SERIOUS("SipConnection::GetHeaderValuesAsCommaList | Failuer in malloc");
    VeskSetLastErrorCode(kErrNoMemory);
  }
  return list.release();
}

SipHeader** SipMessage::GetSplitSipHeaders(const char* name, signed char* count) {
  if (count) *count = -1;
  if (!name || !count) {
    SIP_ERROR("SipConnection::GetSplitSipHeaders | input parameter is NULL");
    VeskSetLastErrorCode(kErrInvalidArgument);
    return nullptr;
  }
  VeskSetLastErrorCode(kErrNone);
  const vesk::HeaderStore::Values values = headerValues(name);
  if (values.empty()) {
    SIP_TRACE("SipConnection::GetSplitSipHeaders | Header = %s not present", name);
    return nullptr;
  }

  const std::size_t wanted = std::min<std::size_t>(values.size(), kMaxSplitValues);
  auto headers = vesk::makeBlock<SipHeader*>(vesk::MemoryCategory::kSip, wanted + 1);
  std::size_t built = 0;
  for (; headers && built < wanted; ++built) {
    headers[built] = vesk::make<SipHeader>(name, values[built]).release();
    if (!headers[built]) break;
  }
  if (built < wanted) {
    SIP_SERIOUS("SipConnection::GetSplitSipHeaders | Failed in New");
    VeskSetLastErrorCode(kErrNoMemory);
  }
  *count = static_cast<signed char>(built);
  return headers.release();
}

int SipMessage::SetParameter(const char* header, const char* value, const char* name, const char* parameterValue) {
  if (!header || !name || !parameterValue) {
    SIP_ERROR("SipConnection::SetParameter | input parameters are NULL");
    VeskSetLastErrorCode(kErrInvalidArgument);
    return 0;
  }
  if (!value) return setParameterOnTop(header, name, parameterValue);

  const vesk::HeaderStore::Values stored = headerValues(header);
  std::vector<std::string> values(stored.begin(), stored.end());
  const auto match = std::find(values.begin(), values.end(), value);
  VeskSetLastErrorCode(match == values.end() ? kErrNone : addParameter(header, *match, name, parameterValue));
  if (rzSipGetLastErrorCode() != kErrNone) return 0;

  // The header moves to the end of the table. Its values have been decoded once, and are not decoded again.
  for (std::string& text : values) text = withEscapedUserInfos(text);
  const std::string headerName = header;
  removeHeaderAllValues(headerName.c_str());
  return replaceHeader(headerName.c_str(), std::vector<std::string_view>(values.begin(), values.end()));
}

int SipMessage::setParameterOnTop(const char* header, const char* name, const char* parameterValue) {
  if (!hasHeader(header)) {
    SIP_ERROR("SipConnection::SetParameter | Header %s not present", header);
    VeskSetLastErrorCode(kErrNoMemory);
    return 0;
  }
  std::string value(headerValue(header));
  VeskSetLastErrorCode(addParameter(header, value, name, parameterValue));
  return rzSipGetLastErrorCode() == kErrNone && replaceTopValue(header, value);
}

const char* SipMessage::rzSipGetHeaderParamValues(SipHeader* header) {
  if (!header) return nullptr;
  const std::string_view name = header->getName().view();
  const char separator = name == "Authorization" || name == "Proxy-Authorization" ? ',' : ';';

  std::string& text = results().parameters;
  text.clear();
  for (const SipParam* parameter = header->firstParameter(); parameter; parameter = parameter->next()) {
    if (!text.empty()) text += separator;
    text += parameter->getName().view();
    const std::string_view value = parameter->getValue().view();
    if (!value.empty()) text.append("=").append(value);
  }
  return nullIfEmpty(text);
}

const char* SipMessage::rzSipRemoveQoutes(const SipString* text) {
  if (!text) return nullptr;
  std::string_view inner = text->view();
  if (inner.starts_with('"')) inner.remove_prefix(1);
  if (inner.ends_with('"')) inner.remove_suffix(1);
  results().unquoted = inner;
  return results().unquoted.c_str();
}
