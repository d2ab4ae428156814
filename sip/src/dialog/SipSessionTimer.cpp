/*
 * Negotiates the SIP session timer of RFC 4028 for a dialog and runs the timeouts that follow from
 * it. On the answering side the incoming request fixes the limits that the outgoing 2xx is then
 * checked against; on the asking side the outgoing request does the same for the incoming 2xx, and
 * a 422 raises the floor for the next attempt. Both directions share the interval, the floor, the
 * refresher and the flag for a required timer, so a request has to be processed before its answer.
 * An accepted 2xx that names an interval ends in ResetSessionTimer, and the timeouts reach the
 * dialog as queued events.
 */
#include "sip/inc/dialog/SipSessionTimer.h"

#include <algorithm>
#include <optional>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/dialog/SessionTimerConfig.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

using namespace vesk::sip_status;

namespace {

using vesk::equalsIgnoreCase;
using vesk::kMinSessionInterval;

constexpr std::string_view kUac = "uac";
constexpr std::string_view kUas = "uas";
constexpr unsigned kMillisecondsPerSecond = 1000;

// The refresher is a view into the header text, so it must be used before that header is replaced
// or its message goes away.
struct SessionExpires {
  std::uint16_t interval;
  std::string_view refresher;
};

// 0 for a text that does not begin with a number.
std::uint16_t readSeconds(std::string_view text) {
  return vesk::readDecimalSaturating<std::uint16_t>(vesk::leadingDigits(text)).value_or(0);
}

// Nothing when the header is absent, empty or malformed.
std::optional<SessionExpires> readSessionExpires(const SipConnection& message) {
  const std::string_view value = message.headerValue("Session-Expires");
  if (value.empty() || SipHeader::validate("Session-Expires", value) != kErrNone) {
    SIP_ERROR("SipSessionTimer | Session-Expires is empty or does not parse: Dropping");
    return std::nullopt;
  }
  // "1800;refresher=uac" gives 1800 and "uac". The callers treat an empty refresher as one that
  // was not named.
  return SessionExpires{readSeconds(value), vesk::parameterValue(value, "refresher")};
}

// An absent header lists nothing and so gives false. Options are compared whole and without regard
// to case.
bool listsTimer(const SipConnection& message, const char* header) {
  const auto options = message.headerValues(header);
  return std::any_of(options.begin(), options.end(), [](auto option) { return equalsIgnoreCase(option, "timer"); });
}

// These operators' networks leave the refresher out of a 2xx, and expect the caller to refresh.
bool answerMayOmitRefresher() {
  const MirelConfig* config = MirelConfig_SO::Instance();
  const int mode = config ? config->GetIMSOperationMode() : kOperationModeUnknown;
  return mode == RZ_CONFIG_IMS_OPRT_MODE_6 || mode == RZ_CONFIG_IMS_OPRT_KALON_MODE;
}

// Nothing when the request has been refused for its Session-Expires.
std::optional<SessionExpires> acceptableInterval(SipServerConnection& request) {
  const auto wanted = readSessionExpires(request);
  if (wanted && wanted->interval >= kMinSessionInterval) return wanted;

  if (wanted) {
    // The 422 has to tell the peer the smallest interval taken here, so Min-SE goes in before the
    // response is sent. A Session-Expires that does not parse gets a 400 instead.
    request.rzSipInitResponse(kSessionIntervalTooSmall);
    request.replaceHeader("Min-SE", std::to_string(kMinSessionInterval));
    request.sendAndRelease("SipSessionTimer::rzSipProcessIncomingSessionRefreshRequest | rzSipSend Failed");
  } else {
    request.refuse(kBadRequest);
  }
  return std::nullopt;
}

}  // namespace

SipSessionTimer::SipSessionTimer() : MafTimer(0, 0) { SIP_TRACE("SipSessionTimer::SipSessionTimer | %x", this); }

// Copies what was negotiated, but neither the dialog nor a running timeout: the new object needs
// rzSipSetDialog and a reset of its own before it can report anything. With a null source only
// m_lastError is set.
SipSessionTimer::SipSessionTimer(const SipSessionTimer* source) : MafTimer(0, 0) {
  SIP_TRACE("SipSessionTimer::SipSessionTimer | Copying %x to %x", source, this);
  if (!source) {
    SIP_ERROR("SipSessionTimer::SipSessionTimer...n_ST is NULL");
    m_lastError = kErrGeneral;
    return;
  }
  m_refresher = source->m_refresher;
  m_iSessionExpires = source->m_iSessionExpires;
  m_minSessionExpires = source->m_minSessionExpires;
  m_terminateTimeout = source->m_terminateTimeout;
  m_requestsCarryMinSe = source->m_requestsCarryMinSe;
  m_timerRequired = source->m_timerRequired;
  m_weRefresh = source->m_weRefresh;
}

SipSessionTimer::~SipSessionTimer() {
  SIP_TRACE("SipSessionTimer::~SipSessionTimer | %x", this);
  StopTimer();
}

// While no dialog is set, a timeout is dropped without an event.
void SipSessionTimer::rzSipSetDialog(SipDialog* dialog) { m_dialog = dialog; }

void SipSessionTimer::setSessionTerminateTimeout(unsigned short seconds) {
  // Zero is ignored and the earlier margin stays in force.
  if (seconds != 0) m_terminateTimeout = seconds;
}

// Keeps at most three characters, the length of "uac" and "uas". An empty text clears the choice,
// which lets either side be named later.
void SipSessionTimer::setRefresher(std::string_view refresher) { m_refresher = refresher.substr(0, kUac.size()); }

int SipSessionTimer::rzSipProcessMinSEValue(unsigned short value) {
  if (value < kMinSessionInterval) {
    SIP_ERROR("SipSessionTimer::rzSipProcessMinSEValue | Min-SE value is Less");
    return 0;
  }
  // The floor only rises: after 120, a Min-SE of 100 leaves it at 120. A value under
  // kMinSessionInterval is refused above and changes nothing.
  m_minSessionExpires = std::max<std::uint16_t>(m_minSessionExpires, value);
  return 1;
}

// A 2xx may shorten the interval that the request named, but not below Min-SE (RFC 4028, 9).
bool SipSessionTimer::isWithinAgreedRange(std::uint16_t interval) const {
  // Both ends are included: with a floor of 90 and a requested 1800, 90 and 1800 both pass and
  // 1801 does not. An interval of 0 means that none was named, so there is no upper limit.
  return interval >= m_minSessionExpires && (m_iSessionExpires == 0 || interval <= m_iSessionExpires);
}

// The timer (RFC 4028, 10).

int SipSessionTimer::ResetSessionTimer() {
  SIP_TRACE("SipSessionTimer::ResetSessionTimer %d m_iSessionExpires", m_iSessionExpires);
  StopTimer();
  // Without an interval the session has no timer, which counts as success; the old timeout has
  // been stopped by then.
  if (m_iSessionExpires == 0) return 1;

  // Begins a new cycle, so that the next timeout on the refreshing side asks for a refresh again
  // and does not end the session.
  m_isRefreshDue = false;
  const unsigned delay = m_weRefresh ? refreshDelay() : expiryDelay();
  SIP_TRACE("SipSessionTimer::ResetSessionTimer iTimerInterval:%d SessionTerminateTimeout:%d", delay,
            m_terminateTimeout);
  return StartTimer(delay);
}

// The refresh falls at half the interval: 1800 seconds give 900000 ms. Even 65535 seconds stay
// within 32 bits.
unsigned SipSessionTimer::refreshDelay() const { return m_iSessionExpires * kMillisecondsPerSecond / 2; }

unsigned SipSessionTimer::expiryDelay() const {
  const unsigned interval = m_iSessionExpires;
  // The side that waits gives up a little before the interval ends, by a third of it or by
  // m_terminateTimeout, whichever is smaller. With a timeout of 32, an interval of 90 ends after
  // 60 seconds and one of 1800 after 1768.
  const unsigned margin = std::min<unsigned>(interval / 3, m_terminateTimeout);
  return (interval - margin) * kMillisecondsPerSecond;
}

void SipSessionTimer::rzSipStartStandAloneSessionTimer() {
  SIP_TRACE("SipSessionTimer::rzSipStartStandAloneSessionTimer");
  // Makes this side the refresher without any negotiation. The interval must already be set,
  // because with 0 the reset starts nothing.
  m_weRefresh = true;
  ResetSessionTimer();
}

void SipSessionTimer::TimerEventCallback() {
  SIP_TRACE("SipSessionTimer::TimerEventCallback m_iTimerCount %d::%x ", 0, this);
  if (!m_dialog || m_dialog->isTerminated()) return;
  // A session whose refreshes fail ends all the same when its interval runs out (RFC 4028, 10). The listener may
  // delete the timer.
  if (m_weRefresh && !m_isRefreshDue) {
    m_isRefreshDue = true;
    // The rest of the interval is timed before the dialog is told, since nothing here may be
    // touched afterwards. With 1800 seconds and a margin of 32 that is 1768 - 900 = 868 seconds.
    // The difference stays positive because the margin never exceeds a third of the interval. A
    // reset after a successful refresh cancels this second timeout.
    StartTimer(expiryDelay() - refreshDelay());
    return m_dialog->QueueEventAndNotify(kSessionRefreshDueEvent);
  }
  m_dialog->QueueEventAndNotify(kSessionExpiredEvent);
}

// This side answers (RFC 4028, 9).

int SipSessionTimer::rzSipProcessIncomingSessionRefreshRequest(SipServerConnection* request) {
  SIP_TRACE("SipSessionTimer::rzSipProcessIncomingSessionRefreshRequest | Entered");
  if (!request) {
    SIP_ERROR("SipSessionTimer::rzSipProcessIncomingSessionRefreshRequest | Input parameter is NULL");
    return 0;
  }
  const bool peerSupportsTimer = listsTimer(*request, "Supported");
  std::optional<SessionExpires> wanted;
  if (peerSupportsTimer && request->hasHeader("Session-Expires")) {
    // Checked before any member changes, so a refused request leaves the agreed values as they
    // were. The refusal has already been answered when 0 is returned.
    wanted = acceptableInterval(*request);
    if (!wanted) return 0;
  }
  m_timerRequired = listsTimer(*request, "Require");
  m_iSessionExpires = wanted ? wanted->interval : 0;

  if (!peerSupportsTimer) {
    // A caller that does not support the timer cannot be asked to refresh, so only "uas" will pass
    // in the 2xx.
    setRefresher(kUas);
    return 1;
  }
  if (!wanted) {
    if (m_timerRequired) {
      SIP_TRACE(
          "SipSessionTimer::rzSipProcessIncomingSessionRefreshRequest| Require header present & session expires header "
          "missing");
    } else {
      m_refresher.clear();
    }
    return 1;
  }
  // An empty refresher clears the old choice and leaves it to the 2xx. A text of any length but
  // three is ignored, and the earlier choice stays.
  if (wanted->refresher.empty() || wanted->refresher.size() == kUac.size()) setRefresher(wanted->refresher);
  // A Min-SE that is absent or too low is passed over here and does not fail the request.
  if (const auto floor = readSeconds(request->headerValue("Min-SE")); floor >= kMinSessionInterval) {
    rzSipProcessMinSEValue(floor);
  }
  return 1;
}

int SipSessionTimer::rzSipProcessOutgoing2xxResponse(SipServerConnection* response) {
  SIP_TRACE("SipSessionTimer::rzSipProcessOutgoing2xxResponse()");
  const auto refuse = [](const char* reason) {
    SIP_ERROR("SipSessionTimer::rzSipProcessOutgoing2xxResponse | %s: Dropping", reason);
    return 0;
  };
  if (!response) return refuse("Input parameter is NULL");

  if (!response->isHeaderNeeded("Session-Expires")) {
    // A 2xx without the header ends the session timer, so both the interval and the timeout go,
    // even when the result is a refusal because the request required the timer.
    m_iSessionExpires = 0;
    StopTimer();
    return m_timerRequired ? refuse("The request requires a Session-Expires") : 1;
  }
  const auto granted = readSessionExpires(*response);
  if (!granted) return 0;
  // m_iSessionExpires still holds the interval of the request here, so this check has to come
  // before the next line overwrites it.
  if (!isWithinAgreedRange(granted->interval)) return refuse("Invalid Session-Expires value");
  m_iSessionExpires = granted->interval;

  // This side is the UAS of the transaction, so "uas" means that it refreshes itself.
  // rzSipProcess2xxResponse reads the same parameter the other way round.
  const bool weRefresh = equalsIgnoreCase(granted->refresher, kUas);
  if (!weRefresh && !equalsIgnoreCase(granted->refresher, kUac)) return refuse("No valid refresher");
  // A choice made by the request binds the answer: after "uac", a 2xx with "uas" is refused. An
  // empty m_refresher allows both.
  if (!m_refresher.empty() && !equalsIgnoreCase(m_refresher, granted->refresher)) {
    return refuse("The request chose the other refresher");
  }
  const bool requiresTimer = response->isHeaderNeeded("Require") && listsTimer(*response, "Require");
  // The caller learns from Require: timer that it has to refresh, so naming it without that header
  // is refused.
  if (!weRefresh && !requiresTimer) return refuse("Refresher uac without Require: timer");

  m_weRefresh = weRefresh;
  ResetSessionTimer();
  return 1;
}

// This side asks (RFC 4028, 7).

bool SipSessionTimer::announceMinSessionExpires(SipClientConnection& request) {
  // A Min-SE that the request brings along raises the floor and makes later requests carry it.
  // Otherwise the floor is written into the request once a 422 or an earlier request has called
  // for it.
  if (request.hasHeader("Min-SE")) {
    const std::uint16_t floor = readSeconds(request.headerValue("Min-SE"));
    SIP_TRACE("SipSessionTimer::rzSipValidateOutgoingSessionRefreshRequest | Min-SE is included with Value:%d", floor);
    if (!rzSipProcessMinSEValue(floor)) return false;
    m_requestsCarryMinSe = true;
  } else if (m_requestsCarryMinSe) {
    request.replaceHeader("Min-SE", std::to_string(m_minSessionExpires));
    SIP_TRACE("SipSessionTimer::rzSipValidateOutgoingSessionRefreshRequest | Min-SE Header is Added: %d",
              m_minSessionExpires);
  }
  return true;
}

int SipSessionTimer::rzSipValidateOutgoingSessionRefreshRequest(SipClientConnection* request) {
  if (!request) {
    SIP_SERIOUS("SipSessionTimer::rzSipValidateOutgoingSessionRefreshRequest | Input parameter is NULL");
    return 0;
  }
  // Runs first because it can raise the floor that Session-Expires is measured against below: a
  // Min-SE of 120 rules out an interval of 90.
  if (!announceMinSessionExpires(*request)) return 0;
  m_timerRequired = listsTimer(*request, "Require");

  // The interval of an earlier request stays, and still limits what the 2xx may grant.
  if (!request->hasHeader("Session-Expires")) {
    SIP_TRACE("SipSessionTimer::rzSipValidateOutgoingSessionRefreshRequest | Session-Expires header is NOT Included");
    return 1;
  }
  const auto wanted = readSessionExpires(*request);
  if (!wanted) return 0;
  if (wanted->interval < m_minSessionExpires) {
    SIP_ERROR("SipSessionTimer::rzSipValidateOutgoingSessionRefreshRequest | Invalid Session-Expires value: Dropping");
    return 0;
  }
  m_iSessionExpires = wanted->interval;
  if (!wanted->refresher.empty()) setRefresher(wanted->refresher);
  return 1;
}

bool SipSessionTimer::learnRefresherOfAnswer(std::string_view refresher) {
  if (!refresher.empty()) {
    // A differing refresher is only logged, and the answer wins. This is more lenient than the
    // check on our own 2xx.
    if (!m_refresher.empty() && !equalsIgnoreCase(m_refresher, refresher)) {
      SIP_ERROR(
          "SipSessionTimer::rzSipProcess2xxResponse | refresher params are not matching in the messages Invite:%s 200 "
          "OK:%s",
          m_refresher, refresher);
    }
    setRefresher(refresher);
    return true;
  }
  if (answerMayOmitRefresher()) {
    SIP_ERROR("SipSessionTimer::rzSipProcess2xxResponse | SE has no Refresher parameter:but not Dropping");
    setRefresher(kUac);
    return true;
  }
  SIP_ERROR("SipSessionTimer::rzSipProcess2xxResponse | Session-Expires has no Refresher parameter: Dropping");
  m_refresher.clear();
  return false;
}

int SipSessionTimer::rzSipProcess2xxResponse(SipClientConnection* response) {
  if (!response) {
    SIP_SERIOUS("SipSessionTimer::rzSipProcess2xxResponse | Input parameter is NULL");
    return 0;
  }
  SIP_TRACE("SipSessionTimer::rzSipProcess2xxResponse | Enter. %x", this);
  if (!response->hasHeader("Session-Expires")) {
    // A missing header is an error only if our request required the timer. Otherwise the peer has
    // declined it and the timeout is stopped.
    if (m_timerRequired) {
      SIP_ERROR("SipSessionTimer::rzSipProcess2xxResponse | Session-Expires hdr is Misssing: Dropping");
      return 0;
    }
    SIP_TRACE("SipSessionTimer::rzSipProcess2xxResponse | Stopping the Session-Expires Timer");
    StopTimer();
    return 1;
  }

  const auto granted = readSessionExpires(*response);
  if (!granted) return 0;
  if (granted->interval >= kMinSessionInterval && isWithinAgreedRange(granted->interval)) {
    m_iSessionExpires = granted->interval;
  } else {
    // A bad interval does not fail the answer: if 1800 was asked for and 3600 comes back, the
    // timer runs on 1800.
    SIP_ERROR("SipSessionTimer::rzSipProcess2xxResponse | Invalid Session-Expires value: Dropping");
    SIP_TRACE("SipSessionTimer::rzSipProcess2xxResponse | Using previous session-Expires value: %d", m_iSessionExpires);
  }
  if (!learnRefresherOfAnswer(granted->refresher)) return 0;

  m_weRefresh = equalsIgnoreCase(m_refresher, kUac);
  if (m_weRefresh) SIP_TRACE("SipSessionTimer::rzSipProcess2xxResponse | UAC is the Refresher");
  if (m_weRefresh && !listsTimer(*response, "Require")) {
    SIP_TRACE("SipSessionTimer::rzSipProcess2xxResponse | Require Header is Missing: Continuing session refreshes");
  }
  // The timer is armed whichever side refreshes; m_weRefresh decides only whether the first
  // timeout asks for a refresh or ends the session.
  ResetSessionTimer();
  SIP_TRACE("SipSessionTimer::rzSipProcess2xxResponse | Leaving");
  return 1;
}

int SipSessionTimer::rzSipProcess422Response(SipClientConnection* response) {
  if (!response || !response->hasHeader("Min-SE")) {
    SIP_ERROR("SipSessionTimer::rzSipProcess422Response | No Min-SE header");
    return 0;
  }
  // Only the floor changes here. The next request has to bring a Session-Expires that reaches it,
  // or rzSipValidateOutgoingSessionRefreshRequest rejects it.
  if (!rzSipProcessMinSEValue(readSeconds(response->headerValue("Min-SE")))) return 0;
  m_requestsCarryMinSe = true;
  SIP_TRACE("SipSessionTimer::rzSipProcess422Response | Leaving");
  return 1;
}
