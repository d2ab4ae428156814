// Setting up a request: its headers, its Request-URI and its Session-Expires.

#include <algorithm>
#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/dialog/SipSessionTimer.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/syntax/Grammar.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/inc/syntax/TelAddress.h"
#include "sip/inc/transaction/SipClientConnection.h"

namespace {

// Prepares a request on a client connection. rzSipInitRequest adopts a notifier, stores the
// method, drops the state of the previous request and then builds the headers, and later steps
// depend on that order: header choices and the Request-URI check both read the stored method. The
// Request-URI setters check a URI by its scheme before keeping it. The Session-Expires methods
// replace that header, and setSessionExpires also renews the request and sends it. Failures are
// reported through the last error code, often next to a 0 or 1 whose meaning differs between
// methods.
constexpr std::string_view kMethodsWithoutAccessInfo[] = {"PUBLISH", "ACK", "CANCEL"};
// Independent of the table above: PUBLISH stands in both, so it goes without access information
// yet can carry Security-Verify. ACK and CANCEL are not listed here.
constexpr std::string_view kMethodsWithSecurityVerify[] = {"INVITE",    "PUBLISH", "UPDATE",  "INFO",  "REGISTER",
                                                           "SUBSCRIBE", "MESSAGE", "OPTIONS", "REFER", "BYE"};

bool isAmong(std::string_view method, std::span<const std::string_view> methods) {
  return std::find(methods.begin(), methods.end(), method) != methods.end();
}

// What the angle brackets enclose; the whole text when it has none.
std::string_view withinBrackets(std::string_view text) {
  // A bracket inside a quoted display name does not count: "a<b" <sip:x@y> gives sip:x@y.
  const std::size_t open = vesk::findUnshielded(text, '<', vesk::Shield::kQuotes);
  return vesk::trim(open == text.npos ? text : vesk::splitOnce(text.substr(open + 1), '>').before);
}

// The address grammar wants the user part escaped; the Request-URI keeps it as it was given.
std::string escapedForParsing(const std::string& uri) {
  // Text without "sip:" passes unchanged, and so does text for which the escaping yields nothing.
  return vesk::contains(uri, "sip:") ? vesk::escapeUserInfos(uri).value_or(uri) : uri;
}

// All that can be asked of a URI whose scheme the stack does not know (RFC 3261, 25.1).
bool isAbsoluteUri(std::string_view uri) {
  const std::size_t scheme = vesk::grammar::scheme(uri);
  // Rejects blanks, control characters and bytes from 0x7f up. The two bounds together do so
  // whether char is signed or not.
  const auto isVisible = [](char c) { return c > ' ' && c < '\x7f' && !vesk::isOneOf(c, "<>\""); };
  // At least one character must follow the colon. For "urn:x" the scheme length is 3 and 4 < 5
  // holds; for "urn:" 4 < 4 fails.
  return scheme > 0 && scheme + 1 < uri.size() && uri[scheme] == ':' && std::all_of(uri.begin(), uri.end(), isVisible);
}

// Picks the parser by scheme. Text without a colon, such as "example.com", matches no known
// scheme, fails the general check as well and gives kErrGeneral.
VESK_EXCEPTION_CODES parseErrorOf(const std::string& uri) {
  const std::string_view scheme = vesk::splitOnce(uri, ':').before;
  if (scheme == "sip" || scheme == "sips") return SipAddress(escapedForParsing(uri)).lastError();
  if (scheme == "tel") return TelAddress(uri).lastError();
  return isAbsoluteUri(uri) ? kErrNone : kErrGeneral;
}

}  // namespace

void SipClientConnection::initRequest(const char* method, SipConnectionNotifier* notifier) {
  rzSipInitRequest(method, notifier);
}

void SipClientConnection::rzSipInitRequest(const char* method, SipConnectionNotifier* notifier) {
  const vesk::CallScope scope;
  const MirelConfig::RecordReading reading(config());
  // Failure is assumed until the end, so an early return needs no code of its own; adoptNotifier
  // relies on this when the library has no dummy notifier.
  VeskSetLastErrorCode(kErrGeneral);
  if (!adoptNotifier(notifier)) return;
  if (!method) {
    SIP_TRACE("SipClientConnection::rzSipInitRequest || MethodName or ConnectionNotifier is NULL\n");
    VeskSetLastErrorCode(kErrInvalidArgument);
    rzSetIsValidSipMessage(0);
    return;
  }
  SIP_TRACE("SipClientConnection::rzSipInitRequest()  METHOD %s", method);
  // Must come before the header steps, which ask for the method by name.
  rzSipSetMethodName(method);

  // Nothing of an earlier request on this connection may be repeated in place of this one.
  setRetransmissionText({});
  m_cancel.onNewRequest();
  m_isAccepted = m_isAnswerKept = m_isEndReported = false;
  m_acceptedAck.clear();
  m_acceptedAckTag.clear();
  m_forks.forgetEndedAnswers();

  aimAtNextHop();
  // A missing From or To does not return at once: the remaining headers and the dialog are still
  // dealt with, and the message is marked invalid at the end.
  const bool isComplete = buildRequestHeaders(notifier);
  addImsHeaders(notifier);

  // A new INVITE starts a dialog of its own. The old dialog has to drop its references to this
  // connection before the connection forgets the dialog; a re-INVITE keeps it.
  if (SipDialog* previous = rzSipGetActiveDialog(); previous && hasMethod("INVITE") && !isReInvite()) {
    SIP_TRACE("SipClientConnection::initRequest || Deleting the Previous dialog");
    previous->rzSipResetConnectionReferences(this);
    rzSetDialog(nullptr);
  }
  if (!isComplete) rzSetIsValidSipMessage(0);
  // Overwrites the failure code set at the start and whatever the steps between have left.
  VeskSetLastErrorCode(isComplete ? kErrNone : kErrGeneral);
}

// Makes sure that notifier() is usable afterwards: a null argument is replaced by the library's
// dummy. On false the previous notifier stays in place.
bool SipClientConnection::adoptNotifier(SipConnectionNotifier* given) {
  SipConnectionNotifier* wanted = given;
  if (!wanted) {
    VeskSipLib* library = VeskSipLib_SO::Instance();
    if (!library) {
      SIP_SERIOUS("SipClientConnection::rzSipInitRequest() | Critical member NULL");
      VeskSetLastErrorCode(kErrNoMemory);
      return false;
    }
    wanted = library->rzSipGetDummyNotfier();
  }
  if (!wanted) {
    SIP_SERIOUS("SipClientConnection::rzSipInitRequest() | rzSipGetDummyNotfier returned NULL");
    return false;
  }
  if (wanted == notifier()) return true;

  // The notifier's record stays its own: its port is what its identities are registered with, and the peer of one
  // request is nothing to it.
  SIP_TRACE("SipClientConnection::rzSipInitRequest ::Updating Notifier of %x  with %x ", notifier(), wanted);
  rzSipSetConnNotifier(wanted);
  return true;
}

// `sender` is null for an anonymous request. False when From or To could not be made.
bool SipClientConnection::buildRequestHeaders(SipConnectionNotifier* sender) {
  rzSipInitHdrStructs();
  rzSipInitRequestURI(rzSipGetMethod());
  // Both results are gathered before judging, so that each failure is logged.
  const bool hasFrom = rzSipInitFromHeader(sender) != 0;
  if (!hasFrom) SIP_ERROR("SipClientConnection::rzSipInitRequest::From header init failed");
  const bool hasTo = rzSipInitToHeader() != 0;
  if (!hasTo) SIP_ERROR("SipClientConnection::rzSipInitRequest::To header init failed");

  rzSipInitCSeqHeader();
  rzSipInitCallIDHeader();
  rzSipInitViaHeader();
  rzSipInitMaxForwardsHeader();
  // Asks the sender and not notifier(), because after adoptNotifier the latter is set even for an
  // anonymous request.
  if (sender) {
    rzSipInitContactHeader();
  } else {
    SIP_TRACE("Notifier is NULL,hence not setting the contact header ");
  }
  rzSipInitRouteHeader();
  rzSipAddAppSpecificHeaders(kSipRequests);

  // Checked after the application's headers are in, since they may bring Supported along. An
  // INVITE with "Supported: timer" gets outbound added; a request without Supported gets nothing.
  const bool lacksOutbound = hasHeader("Supported") && !vesk::contains(joinedHeader("Supported"), "outbound");
  if (lacksOutbound && !vesk::equalsIgnoreCase(method(), "REGISTER")) rzSipAddHeader("Supported", "outbound");
  return hasFrom && hasTo;
}

void SipClientConnection::addImsHeaders(const SipConnectionNotifier* sender) {
  // Read from the adopted notifier, since the sender may be null here.
  const RzeRegistrationMode mode = notifier()->GetRegistrationMode();
  if (mode != kIetfMode && !isAmong(method(), kMethodsWithoutAccessInfo)) {
    const char* access = rzSipIMSGeneratePAccessNetworkInfo();
    // A failure to generate the value clears the flag but does not stop the request.
    rzSetPANIFlag(access != nullptr);
    if (access) {
      rzSipSetHeader("P-Access-Network-Info", access);
      SIP_TRACE("SipClientConnection::initRequest | PANI header success");
    } else {
      SIP_ERROR("SipClientConnection::initRequest | PANI header failure");
    }
  }
  addSecurityVerify(sender, hasProtectedMethod());
}

bool SipClientConnection::hasProtectedMethod() const { return isAmong(method(), kMethodsWithSecurityVerify); }

// After a security agreement (RFC 3329, 2.3.1). An anonymous request stands under none of its sender's, so then only
// the operation mode decides.
void SipClientConnection::addSecurityVerify(const SipConnectionNotifier* sender, bool isProtectedMethod) {
  const bool isProtected = isProtectedMethod && sender && sender->GetRegistrationMode() == RZE_IMS;
  // In this mode the method table does not matter, so even an ACK gets the header.
  if (isProtected || operationMode() == RZ_CONFIG_IMS_OPRT_PRESA_MODE) rzSipAddSecurityVerifyHeader();
}

// The Request-URI.

int SipClientConnection::rzSipSetRequestURI(const char* uri) {
  // Returns 0 on success and 1 on failure, the reverse of rzSipValidateRequestUri. Null or empty
  // input leaves the current URI in place.
  if (vesk::viewOf(uri).empty()) {
    SIP_TRACE("SipClientConnection::rzSipSetRequestURI || n_pReqURI is NULL");
    VeskSetLastErrorCode(kErrInvalidArgument);
    return 1;
  }
  std::string bare(withinBrackets(uri));
  const VESK_EXCEPTION_CODES error = checkRequestUri(bare);
  if (error == kErrNone) {
    setRequestUri(std::move(bare));
  } else {
    // A rejected URI also removes the earlier one, so the request cannot go to an old target;
    // rzBuildAndSend refuses to run with an empty URI.
    clearRequestUri();
  }
  VeskSetLastErrorCode(error);
  return error == kErrNone ? 0 : 1;
}

// Grammar comes first, then the rules that depend on the method.
VESK_EXCEPTION_CODES SipClientConnection::checkRequestUri(const std::string& uri) {
  if (const VESK_EXCEPTION_CODES error = parseErrorOf(uri); error != kErrNone) {
    SIP_ERROR("SipClientConnection::rzSipSetRequestURI | Header parsing error");
    return error;
  }
  if (!rzSipValidateRequestUri(uri.c_str())) {
    SIP_ERROR("SipClientConnection::rzSipSetRequestURI | rzSipValidateRequestUri invalid uri");
    return kErrGeneral;
  }
  return kErrNone;
}

int SipClientConnection::rzSipValidateRequestUri(const char* uri) {
  // The method decides whether a user part is allowed, so it has to be set before any URI is
  // checked.
  if (!uri || method().empty()) {
    SIP_ERROR("SipClientConnection::rzSipValidateRequestUri | Input parameter is null");
    return 0;
  }
  if (std::string_view(uri).find_first_of(vesk::kWhiteSpace) != std::string_view::npos) {
    SIP_TRACE("SipClientConnection::rzsipValidateRequestUri | invalid request uri");
    return 0;
  }
  // A registrar is named by its domain alone (RFC 3261, 10.2).
  if (hasMethod("REGISTER") && vesk::contains(uri, '@')) {
    SIP_TRACE("SipClientConnection::rzsipValidateRequestUri | invalid request uri for Register");
    return 0;
  }
  return 1;
}

void SipClientConnection::setRequestURI(const char* uri) {
  std::string text(vesk::viewOf(uri));
  // Brackets are refused here, whereas rzSipSetRequestURI strips them.
  if (text.find_first_of("<>") != text.npos) {
    SIP_ERROR("SipClientConnection::setRequestURI | Request uri came with angled braces");
    VeskSetLastErrorCode(kErrGeneral);
    return;
  }

  // Parsed as a SIP address whatever the scheme is, because the scheme is read from the result;
  // for tel the verdict then comes from TelAddress.
  SipAddress address(escapedForParsing(text));
  const bool isSip = address.getScheme().view() == "sip";
  if (isSip || address.getScheme().view() == "tel") {
    const VESK_EXCEPTION_CODES error = isSip ? address.lastError() : TelAddress(text).lastError();
    if (error != kErrNone) {
      SIP_ERROR("SipClientConnection::rzSipSetRequestURI | Sip Address parsing error/Request ur contains display name");
      VeskSetLastErrorCode(error);
      return;
    }
    // From here on the parsed form is used instead of the caller's text. Other schemes skip this
    // block and are judged by rzSipSetRequestURI.
    text = isSip ? address.getURI().view() : TelAddress(text).toString().view();
  }
  if (rzSipSetRequestURI(text.c_str()) != 0) SIP_ERROR("SipClientConnection::setRequestURI| rzSipSetRequestURI failed");
  m_hasApplicationRequestUri = true;
}

int SipClientConnection::rzSipValidateMethod(const char* method) {
  if (!method) {
    SIP_ERROR("SipClientConnection::rzSipValidateMethod | n_pMethod is null");
    return 0;
  }
  // An empty method is accepted here without asking the base class.
  return *method == '\0' || SipConnection::rzSipValidateMethod(method);
}

// Session-Expires.

bool SipClientConnection::replaceSessionExpires(const char* operation, unsigned short seconds) {
  const SipSessionTimer* timer = rzSipGetSessionTimerHandler();
  if (!timer) {
    SIP_ERROR("SipClientConnection::%s | pSessionTimer is NULL", operation);
    VeskSetLastErrorCode(kErrGeneral);
    return false;
  }
  // The minimum itself is allowed: with a minimum of 90, 89 is refused and 90 accepted.
  if (seconds < timer->getMinExpires()) {
    SIP_ERROR("SipClientConnection::%s :: Session Expires is less than Min-SE value", operation);
    VeskSetLastErrorCode(kErrInvalidArgument);
    return false;
  }
  const std::string refresher = timer->rzSipGetRefresher();
  // For 1800 seconds and refresher uac the value is "1800;refresher=uac"; without a refresher it
  // is "1800".
  replaceHeader("Session-Expires", std::to_string(seconds) + (refresher.empty() ? "" : ";refresher=" + refresher));
  // Removes the temporary copies under the full name and the compact form x, so that
  // rzAttachTempHeaders in renewRequest does not bring an older interval back.
  rzRemoveHeaderInTempArray("Session-Expires");
  rzRemoveHeaderInTempArray("x");
  return true;
}

int SipClientConnection::setSessionExpiresHeader(unsigned short seconds) {
  return replaceSessionExpires("setSessionExpiresHeader", seconds) ? 1 : 0;
}

int SipClientConnection::setSessionExpires(unsigned short seconds) {
  const vesk::CallScope scope;
  // Checks the interval before anything is rebuilt, so a refused value leaves the request as it
  // is.
  if (!replaceSessionExpires("setSessionExpires", seconds)) return 0;
  // The connection may show the 422 by now, with the peer's headers in place of the request's.
  renewRequest(notifier() && notifier()->isDummy() ? nullptr : notifier());
  // Repeated because the renewal has built the headers anew.
  replaceSessionExpires("setSessionExpires", seconds);

  // A send that the stack refuses (not registered, no next hop) sends nothing either.
  const int result = rzSipSend();
  // A send that waits for name resolution counts as success, as it is still under way.
  const bool isOnItsWay = result == vesk::kSent || result == vesk::kSendWaitsForDns;
  if (!isOnItsWay) SIP_ERROR("SipClientConnection::setSessionExpires | rzSipSend Failed");
  VeskSetLastErrorCode(isOnItsWay ? kErrNone : kErrGeneral);
  return isOnItsWay ? 1 : 0;
}

void SipClientConnection::rzSipStartStandAloneSessionTimer() {
  SipSessionTimer* timer = rzSipGetSessionTimerHandler();
  if (timer) {
    timer->rzSipStartStandAloneSessionTimer();
  } else {
    SIP_ERROR("SipClientConnection::rzSipStartStandAloneSessionTimer | pSessionTimer is NULL");
  }
  // The method returns nothing, so this code is how a caller learns that there was no timer.
  VeskSetLastErrorCode(timer ? kErrNone : kErrGeneral);
}
