// What identifies a request: its Request-URI, From, To, CSeq and Call-ID, and the tags.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "base/ShortText.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "platform/KelTask.h"
#include "sip/inc/connection/HeaderEncoding.h"
#include "sip/inc/connection/HeaderParts.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/syntax/TelAddress.h"
#include "sip/inc/transaction/ResponseStatus.h"

using vesk::contains;
using vesk::viewOf;

namespace {

// Leaves room to count up below 2^31 (RFC 3261, 8.1.1.5).
constexpr std::uint64_t kFirstCSeqMask = (1U << 30) - 1;

// "65535" after its colon.
constexpr std::size_t kMaxPortText = 6;
// Two decimal 64-bit numbers and the "_" and "@" that follow them.
constexpr std::size_t kCallIdNumbersRoom = 2 * 20 + 2;

// RFC 3323, 4.1.1.3.
constexpr const char* kAnonymousParty = "Anonymous <sip:Anonymous@anonymous.invalid>";

// RFC 5031.
constexpr std::string_view kEmergencyUrn = "urn:service:sos";
constexpr std::string_view kEmergencyServices[] = {"urn:service:sos.police", "urn:service:sos.ambulance",
                                                   "urn:service:sos.fire", "urn:service:sos.marine",
                                                   "urn:service:sos.mountain"};

// The tag of a message that this side builds: a decimal 32-bit number.
constexpr std::size_t kTagDigits = 10;
constexpr std::string_view kTagParameter = ";tag=";
// Room on the stack for a party's value with its tag, which most fit; a longer one is joined on the heap.
constexpr std::size_t kTaggedPartyRoom = 127;

std::string_view emergencyUrnIn(std::string_view address) {
  for (const std::string_view service : kEmergencyServices) {
    if (contains(address, service)) return service;
  }
  return kEmergencyUrn;
}

// The URI with the remote target's parameters, in angle brackets unless it has them; `prefix` goes in front.
void appendNameAddr(std::pmr::string& text, std::string_view uri, std::string_view parameters = {},
                    std::string_view prefix = {}) {
  const bool isBare = !contains(uri, '<') && !contains(parameters, '<');
  text.reserve(text.size() + prefix.size() + uri.size() + parameters.size() + 3);
  text.append(prefix).append(isBare ? "<" : "").append(uri);
  if (!parameters.empty()) text.append(";").append(parameters);
  text.append(isBare ? ">" : "");
}

// The To value of a REGISTER; nothing is appended when it has no source.
void appendRegisteredParty(std::pmr::string& party, const SipConnection& request, SipConnectionNotifier& notifier) {
  const char* source = request.hasHeader("From") ? request.headerValue("From").data() : nullptr;
  if (notifier.GetConnectionNotifierType() == SipServerURI::kShared) source = notifier.GetSipPublicUserId();

  if (source && *source) {
    appendNameAddr(party, source);
    return;
  }
  SIP_ERROR(source ? "SipConnection::rzSipInitToHeader | From is  Empty"
                   : "SipConnection::rzSipInitToHeader : No From Header");
}

// The To value of any other request; nothing is appended when it has no source.
void appendCalledParty(std::pmr::string& party, const SipReqConnection* companion) {
  if (!companion || !companion->remoteAddress()) {
    SIP_ERROR("SipConnection::rzSipInitToHeader : No remote address set in m_pSipReqConn");
    return;
  }
  const std::string_view address = companion->remoteAddress();
  const bool isBareUrn = contains(address, kEmergencyUrn) && !contains(address, '<');
  if (isBareUrn) {
    appendNameAddr(party, emergencyUrnIn(address));
  } else {
    appendNameAddr(party, address, viewOf(companion->remoteParameters()));
  }
}

// A display name or a host may hold "tel:" too, so only the start of the URI counts.
bool isTelParty(std::string_view party) {
  const std::size_t bracket = vesk::findUnshielded(party, '<', vesk::Shield::kQuotes);
  return bracket != party.npos && vesk::trimLeft(party.substr(bracket + 1)).starts_with("tel:");
}

// The remote target, its port unless that is 0, and its parameters.
std::string asRequestUri(std::string_view address, unsigned short port, std::string_view parameters) {
  std::string uri;
  uri.reserve(address.size() + kMaxPortText + parameters.size() + 1);
  uri.append(address);
  if (port != 0) uri.append(":").append(std::to_string(port));
  if (!parameters.empty()) uri.append(";").append(parameters);
  return uri;
}

bool isValidParty(std::string_view party) {
  if (isTelParty(party)) {
    if (TelAddress(party).lastError() == kErrNone) return true;
    SIP_ERROR("SipConnection::rzSipInitToHeader  : TelAddress parsing error");
  } else {
    if (contains(party, kEmergencyUrn) || SipAddress(party).lastError() == kErrNone) return true;
    SIP_ERROR("SipConnection::rzSipInitToHeader  : SipAddress parsing error");
  }
  return false;
}

std::uint32_t firstCSeqNumber(std::string_view method, const MirelConfig* config) {
  if (vesk::equalsIgnoreCase(method, "SUBSCRIBE") && config &&
      config->GetIMSOperationMode() == RZ_CONFIG_IMS_OPRT_DOVRA_MODE) {
    SIP_TRACE("SipConnection::rzSipInitCSeqHeader | Dovra mode SUB start CSeq at 1");
    return 1;
  }
  const auto number = static_cast<std::uint32_t>(rzKelGetTimeInMilliSeconds() & kFirstCSeqMask);
  if (number != 0) return number;
  SIP_TRACE("SipConnection::rzSipInitCSeqHeader | rzKelGetTimeInMilliSeconds() failed.");
  return 1;
}

}  // namespace

// What the stack builds must not be overlaid, when the request is built again, by what the application set before.
int SipConnection::storeOwnHeader(std::string_view name, const char* value) {
  const bool stored = rzSipSetHeader(name.data(), value) == 0;
  rzRemoveHeaderInTempArray(name.data());
  return stored;
}

void SipConnection::rzSipInitRequestURI(const char* method) {
  if (!method || !*method) {
    SIP_ERROR("SipConnection::rzSipInitRequestURI | input parameter is null");
    return;
  }
  if (!notifier()) {
    SIP_ERROR("SipConnection::rzSipInitRequestURI() | ConnNotifier is NULL");
    return;
  }
  const unsigned short port = rzSipGetRemotePort();
  clearRequestUri();

  std::string uri;
  if (viewOf(method) == "REGISTER") {
    uri.append("sip:").append(viewOf(notifier()->GetSipHomeDomainAddress()));
  } else if (!companion() || !companion()->remoteAddress()) {
    SIP_ERROR(
        "SipConnection::rzSipInitRequestURI() | m_pSipReqConn is NULL OR m_pSipReqConn->m_pSipRemoteAddress is NULL");
  } else if (contains(companion()->remoteAddress(), kEmergencyUrn)) {
    uri = emergencyUrnIn(companion()->remoteAddress());
  } else {
    const std::string_view parameters = viewOf(companion()->remoteParameters());
    uri = asRequestUri(companion()->remoteAddress(), port, parameters);
  }
  setRequestUri(uri);
}

int SipConnection::rzSipInitFromHeader(SipConnectionNotifier* identified) {
  if (!notifier()) {
    SIP_SERIOUS("SipConnection::rzSipInitFromHeader:: m_pConnNotifier is RZ_NULL");
    return 0;
  }
  std::string_view identity = viewOf(notifier()->GetSipPublicUserId());
  // RFC 3323, 4.1.1.3.
  if (!identified) return storeOwnHeader(configuredName("From"), kAnonymousParty);

  if (identity.empty()) {
    SIP_ERROR("SipConnection::rzSipInitFromHeader::Cannot Init From Header,GetSipPublicUserId() is null");
    return 0;
  }
  std::string converted;
  if (hasMethod("REGISTER") && contains(identity, "tel:")) {
    converted = vesk::telToSip(identity, viewOf(notifier()->GetSipHomeDomainAddress()));
    identity = converted;
  }
  const std::string_view displayName = notifier()->GetSipDisplayName();
  const std::string prefix = displayName.empty() ? std::string() : vesk::quotedString(displayName) + ' ';
  vesk::ValueBuffer from;
  appendNameAddr(from.text(), identity, {}, prefix);
  return storeOwnHeader(configuredName("From"), from.text().c_str());
}

int SipConnection::rzSipInitToHeader() {
  if (!notifier()) {
    SIP_ERROR("SipConnection::rzSipInitToHeader() | ConnNotifier is NULL");
    return 0;
  }
  if (method().empty()) {
    SIP_ERROR("rzSipGetMethod() returned null...");
    return 0;
  }
  vesk::ValueBuffer value;
  std::pmr::string& party = value.text();
  if (hasMethod("REGISTER")) {
    appendRegisteredParty(party, *this, *notifier());
  } else {
    appendCalledParty(party, companion());
  }
  return !party.empty() && isValidParty(party) && storeOwnHeader("To", party.c_str());
}

void SipConnection::rzSipInitCSeqHeader() {
  if (method().empty()) {
    SIP_ERROR("SipConnection::rzSipInitCSeqHeader | n_pMethod is null");
    return;
  }
  // Before a request is sent again, its dialog may have numbered others (RFC 3261, 12.2.1.1).
  SipDialog* dialog = rzSipGetActiveDialog();
  const std::uint32_t last = dialog && isMidDialog() ? std::max(cseqNumber(), dialog->localCSeq()) : cseqNumber();
  const std::uint32_t number = last != 0 ? last + 1 : firstCSeqNumber(method(), config());
  rzSipSetCallCSeqNum(static_cast<int>(number));
  if (dialog) dialog->rzSipSetLocalCSeqValue(number);
  vesk::ValueBuffer cseq;
  cseq.text().append(std::to_string(number)).append(" ").append(method());
  storeOwnHeader("CSeq", cseq.text().c_str());
}

void SipConnection::rzSipInitCallIDHeader() {
  const char* address = companion() ? companion()->rzSipGetIPAddress() : nullptr;
  if (!address) {
    SIP_ERROR("SipConnection::rzSipInitCallIDHeader | IP Address is NULL");
    return;
  }
  vesk::ValueBuffer value;
  std::pmr::string& callId = value.text();
  callId.reserve(kCallIdNumbersRoom + std::strlen(address));
  callId.append(std::to_string(rzKelGetTimeInMilliSeconds()))
      .append("_")
      .append(std::to_string(vesk::unpredictableNumber()))
      .append("@")
      .append(address);
  storeOwnHeader(configuredName("Call-ID"), callId.c_str());
}

int SipConnection::rzSipGenerateTagValue() {
  if (isIncoming() && rzSipGetStatusCode() == vesk::sip_status::kTrying) return 0;
  // The tag that the store has noted is found without a search. A party that has one, even without a value, keeps it.
  if ((isIncoming() ? toTag() : fromTag()).data()) return 0;
  // Each name is made when the code is compiled; a name chosen at run time would be looked up on every send.
  const vesk::HeaderKey name = isIncoming() ? vesk::HeaderKey("To") : vesk::HeaderKey("From");
  if (!hasHeader(name)) {
    SIP_SERIOUS("SipConnection::rzSipGenerateTagValue(): malloc failed");
    if (isIncoming()) VeskSetLastErrorCode(kErrNoMemory);
    return 1;
  }
  const std::string_view party = headerValue(name);

  SipDialog* dialog = rzSipGetActiveDialog();
  std::string_view tag = viewOf(dialog ? dialog->localTag() : nullptr);
  char generated[kTagDigits + 1] = {};
  if (tag.empty()) {
    const auto number = static_cast<std::uint32_t>(rzKelGetTimeInMilliSeconds());
    tag = {generated, std::to_chars(std::begin(generated), std::end(generated) - 1, number).ptr};
    if (dialog) dialog->rzSipUpDateLocalTag(generated);
  }
  // Joined in one pass, in place for a party of the usual length.
  vesk::ShortText<kTaggedPartyRoom> tagged;
  const std::string_view parts[] = {party, kTagParameter, tag};
  tagged.assignJoined(parts);
  return extendTopValueWithTag(name, tagged.view(), tag) ? 0 : 1;
}

void SipConnection::rzSipConvertTelToSip(const char* telUri, char* buffer, unsigned short size) {
  if (!telUri || size == 0) return;
  if (!notifier()) {
    SIP_ERROR("SipConnection::rzSipConvertTelToSip():: pParentConnNotifieris NULL");
    return;
  }
  const std::string converted = vesk::telToSip(telUri, viewOf(notifier()->GetSipHomeDomainAddress()));
  if (buffer) vesk::storeText({buffer, size}, converted);
}
