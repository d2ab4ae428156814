// The checks of header names and values.

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/connection/CredentialMask.h"
#include "sip/inc/connection/MessageLog.h"
#include "sip/inc/connection/SipMessageHeaders.h"
#include "sip/inc/syntax/CharSet.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipHeader.h"

namespace {

constexpr std::size_t kMaxCSeqDigits = 10;

struct LengthLimit {
  vesk::HeaderKey header;
  std::size_t longest;
  // What the transport adds to the value, which the peer is not to pay for: the `received` of the top Via (RFC 3261,
  // 18.2.1).
  std::string_view addedParameter = {};
};

constexpr LengthLimit kLengthLimits[] = {
    {"From", 201}, {"To", 301}, {"Call-ID", 156}, {"Via", 201, "received"}, {"Contact", 1025}, {"CSeq", 76},
};

// The length of the value as the peer wrote it, as far as it matters: a value within the limit has no need to have
// its added parameter found.
std::size_t sentLength(std::string_view value, const LengthLimit& limit) {
  std::size_t length = value.size();
  if (limit.addedParameter.empty() || length <= limit.longest) return length;
  vesk::forEachParameterWithSeparator(value, limit.addedParameter,
                                      [&](std::string_view added) { length -= added.size(); });
  return length;
}

// A name of a known kind is a token whose type the key knows.
VESK_EXCEPTION_CODES validateTopValue(const vesk::HeaderKey& name, std::string_view value) {
  if (name.id() == vesk::HeaderId::kOther) return SipHeader::validate(name.text(), value);
  return SipHeader::validateValue(name.isAuthentication() ? kHeaderTypeAuth : kHeaderTypeOther, value);
}

bool isParty(const vesk::HeaderKey& name) {
  return name.id() == vesk::HeaderId::kFrom || name.id() == vesk::HeaderId::kTo;
}

// The reading of a party's tag that its header has noted, which tells without a search whether the value holds one.
std::optional<std::string_view> notedTag(const vesk::HeaderKey& name, const vesk::HeaderStore::Header* header,
                                         std::string_view top) {
  return header && isParty(name) ? header->notedParameter(top) : std::nullopt;
}

// A tag without a value is a tag all the same: a second one would make the value fail.
bool lacksTag(const std::optional<std::string_view>& noted, std::string_view top) {
  return noted ? !noted->data() : !vesk::findParameter(top, "tag");
}

// The same text holds the same parameter at the same place, so the tag that a request of the call has read is that of
// the next one.
void takeNotedParameter(const vesk::HeaderStore::Header& taker, std::string_view top,
                        const vesk::HeaderStore::Header& source, std::string_view sourceTop) {
  const std::optional<std::string_view> noted = source.notedParameter(sourceTop);
  if (!noted || taker.notedParameter(top)) return;
  const std::string_view same =
      noted->data() ? top.substr(static_cast<std::size_t>(noted->data() - sourceTop.data()), noted->size())
                    : std::string_view();
  taker.noteParameter(top, same);
}

// The first character from `text` on that is not a word character: the NUL at the latest.
const char* pastWords(const char* text) {
  while (vesk::chars::kWord.contains(*text)) ++text;
  return text;
}

int checkWords(bool valid) {
  if (!valid) SIP_ERROR("SipConnection::rzValidateCallId | Illegal Parameter");
  return valid;
}

}  // namespace

int SipMessageHeaders::rzValidateHeaderName(const char* name) {
  if (name && vesk::chars::kToken.covers(name)) return 1;
  SIP_ERROR("SipConnection::rzValidateHeaderNameAndValue | Illegal Parameter");
  return 0;
}

int SipMessageHeaders::rzValidateWord(const char* text) { return checkWords(text && vesk::chars::kWord.covers(text)); }

int SipMessageHeaders::rzValidateCallId(const char* callId) {
  // Words on either side of at most one "@", each side read in one scan up to its end (RFC 3261, 25.1).
  const char* stop = callId ? pastWords(callId) : nullptr;
  if (stop && *stop == '@') stop = pastWords(stop + 1);
  return checkWords(stop && *stop == '\0');
}

int SipMessageHeaders::rzValidateCSeqNumber(const char* cseq) {
  if (!cseq) {
    SIP_ERROR("SipConnection::rzValidateCSeqNumber : input parameter is null");
    return 0;
  }
  // The number ends at the first space or with the text: a scan finds it without measuring the whole value first.
  const char* end = cseq;
  while (*end != '\0' && *end != ' ') ++end;
  const std::string_view number(cseq, static_cast<std::size_t>(end - cseq));
  if (number.size() > kMaxCSeqDigits) {
    SIP_ERROR("SipConnection::rzValidateCSeqNumber : CSeq number max length exceeded");
    return 0;
  }
  SIP_TRACE("SipConnection::rzValidateCSeqNumber : CSeq DIGITS %s ", number);
  return !number.empty() && vesk::chars::kDigit.covers(number);
}

int SipMessageHeaders::rzValidateHeaderValue(const char* name, const char* value) {
  if (!name) return refuseToValidate();
  return rzValidateHeaderValue(vesk::HeaderKey(std::string_view(name)), value);
}

int SipMessageHeaders::rzValidateHeaderValue(const vesk::HeaderKey& name, const char* value) {
  if (!value) return refuseToValidate();
  SIP_TRACE("SipConnection::rzValidateHeaderValue n_strHeaderName:%s n_strHeaderValue:%s", name.text(),
            vesk::loggableValue(name, value));

  // Most values are one item: without a comma, the split would hand back the whole text.
  const std::string_view text(value);
  if (!vesk::contains(text, ',')) return validateItem(name, text);
  for (const std::string_view item : vesk::splitRaw(text)) {
    if (validateItem(name, item) == 0) return 0;
  }
  return 1;
}

int SipMessageHeaders::validateItem(const vesk::HeaderKey& name, std::string_view item) {
  const VESK_EXCEPTION_CODES error = validateTopValue(name, item);
  if (error == kErrNone) return 1;
  SIP_ERROR("SipConnection::rzValidateHeaderValue | Header parsing error for %s", vesk::loggableValue(name, item));
  m_lastError = error;
  return 0;
}

int SipMessageHeaders::refuseToValidate() {
  SIP_ERROR("SipConnection::rzValidateHeaderValue | input paramater is not valid");
  m_lastError = kErrInvalidArgument;
  return 0;
}

int SipMessageHeaders::rzSipValidateMethod(const char* method) {
  if (!method) {
    SIP_ERROR("SipConnection::rzSipValidateMethod | n_pMethod is null");
    return 0;
  }
  // The methods that the stack knows are those that its message log names.
  return vesk::methodLogId(method) != vesk::kLogOtherMethod;
}

VESK_EXCEPTION_CODES SipMessageHeaders::validateHeader(const vesk::HeaderKey& name) const {
  const Header* header = m_headers.find(name);
  if (!header) return SipHeader::validate(name.text(), "");
  if (header->isTopValueValid() && !SipHeader::validationLogs()) return kErrNone;
  const vesk::HeaderStore::Values values = m_headers.values(*header);
  const VESK_EXCEPTION_CODES outcome = validateTopValue(name, values.empty() ? "" : values.front());
  if (outcome == kErrNone) header->markTopValueValid();
  return outcome;
}

bool SipMessageHeaders::extendTopValueWithTag(const vesk::HeaderKey& name, std::string_view extended,
                                              std::string_view tag) {
  constexpr std::string_view kTagParameter = ";tag=";
  const std::string_view top = headerValue(name);
  const Header* header = m_headers.find(name);
  const std::optional<std::string_view> noted = notedTag(name, header, top);
  // An empty value passes, but a parameter alone does not.
  const bool staysValid =
      header && header->isTopValueValid() && !top.empty() && !tag.empty() && vesk::chars::kToken.covers(tag) &&
      extended.size() == top.size() + kTagParameter.size() + tag.size() && extended.starts_with(top) &&
      extended.substr(top.size()).starts_with(kTagParameter) && extended.ends_with(tag) && lacksTag(noted, top);
  // The tag of a party is the parameter that its header notes. The value had none, so the one that it is given is
  // the first.
  const bool notesTag = staysValid && noted.has_value();
  if (!extendTopValue(name, extended)) return false;
  if (!staysValid) return true;
  const Header& extendedHeader = *m_headers.find(name);
  extendedHeader.markTopValueValid();
  if (notesTag) {
    const std::string_view stored = m_headers.values(extendedHeader).front();
    extendedHeader.noteParameter(stored, stored.substr(stored.size() - tag.size()));
  }
  return true;
}

void SipMessageHeaders::takeValidMarks(const SipMessageHeaders& other) const {
  for (const Header& passed : other.m_headers.headers()) {
    if (!passed.isTopValueValid() || passed.valueCount() == 0) continue;
    const Header* same = m_headers.find(passed.name());
    if (!same || same->isTopValueValid() || same->valueCount() == 0) continue;
    const std::string_view top = m_headers.values(*same).front();
    const std::string_view passedTop = other.m_headers.values(passed).front();
    if (top != passedTop) continue;
    same->markTopValueValid();
    takeNotedParameter(*same, top, passed, passedTop);
  }
}

int SipMessageHeaders::rzValidateHeaderValueLength() const {
  for (const LengthLimit& limit : kLengthLimits) {
    if (sentLength(headerValue(limit.header), limit) > limit.longest) {
      SIP_ERROR("SipConnection::rzValidateHeaderValueLength | Very Long Header Value");
      return 0;
    }
  }
  return 1;
}
