/*
 * Translates the request and response codes of a call into session events and raises them for the
 * listeners. A SessionHolder belongs to either a SessionService or a RequestHandler, and that
 * choice decides some of the events. SetQoSMode comes first: it installs or drops the SDP handler,
 * through which processRequest and processResponse pick the event when there is one, while the
 * holder's own maps serve otherwise. Both maps of responses share one table and differ in a few
 * codes and in what an unlisted code means. kEventNone ends the way: a request's handler is
 * closed, and a response raises nothing.
 */
#include "imscore/inc/SessionHolder.h"

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/inc/RequestHandler.h"
#include "imscore/inc/SessionService.h"
#include "imscore/src/SessionEvents.h"

using vesk::eventFor;
using vesk::EventRule;

namespace {

// Codes that the maps know, and that no service reports.
constexpr rzErrorCodes kReservedCode{53};
constexpr rzErrorCodes kReservedFailureCode{75};

// BYE is not listed because its event depends on the holder's owner. A code without an entry gives
// kEventNone, on which the processor's routing hands the request to its listener instead.
constexpr EventRule kRequestEvents[] = {
    {kCcInviteReceived, kEventInvite},
    {kCcAckReceived, kEventAck},
    {kCcCancelReceived, kEventCalleeTerminated},
    {kCcFailureAckReceived, kEventCalleeTerminated},
    {kCcUpdateReceived, kEventCalleeUpdate},
    {kCcPrackReceived, kEventPrack},
    {kCcReInviteReceived, kEventReInvite},
    {kCcReInviteUpdateReceived, kEventCalleeUpdate},
    {kCcReInvitePrackReceived, kEventReInvitePrack},
    {kCcReInviteFailureAckReceived, kEventReInviteRefusalAck},
    {kCcReInviteAckReceived, kEventReInviteAck},
    {kCcReInviteCancelReceived, kEventReInviteCancel},
};

// What both response maps agree on.
constexpr EventRule kResponseEvents[] = {
    {kCcTrying, kEventTrying},
    {kCcRinging, kEventRinging},
    {kCcReInviteRinging, kEventRinging},
    {kCcForwarded, kEventForwarded},
    {kCcReInviteForwarded, kEventForwarded},
    {kCcSessionProgress, kEventProgress},
    {kCcInviteOk, kEventEstablished},
    {kCcInviteFailed, kEventFailed},
    {CC_REINVITE_OK, kEventReInviteAccepted},
    {kCcUpdateOk, kEventUpdateAccepted},
    {kCcReInviteUpdateOk, kEventUpdateAccepted},
    {kCcPrackOk, kEventPrackAccepted},
    {kCcReInvitePrackOk, kEventPrackAccepted},
    {kCcTransactionTimedOut, kEventTimedOut},
    {kCcTransportLost, kEventTransportLost},
    {kReservedCode, kEventReserved},
    {kReservedFailureCode, kEventFailed},
};

// The 200 to a CANCEL says nothing of the call: the INVITE's own final response ends it (RFC 3261, 9.1).
constexpr EventRule kOwnResponseEvents[] = {
    {kCcCancelOk, kEventNone},
    {kCcOtherProvisional, kEventOtherProvisional},
    {kCcInviteCancelled, kEventCallerEnded},
    {kCcReInviteFailed, kEventReInviteFailed},
    {kCcReInviteProgress, kEventNone},
    {CC_REG_RESTORATION, kEventRegistrationRestoration},
};

// Searched before the shared table. The progress of a re-INVITE is reported here, whereas
// kOwnResponseEvents keeps it silent.
constexpr EventRule kPreconditionResponseEvents[] = {
    {kCcTimedOut, kEventTimedOut},
    {kCcReInviteProgress, kEventProgress},
};

}  // namespace

// The SDP handlers.

signed char SessionSdpHandler::init() {
  // The address doubles as the sign that init has run. It is set before the lookup, so a failed
  // lookup also bars a second try, while a missing config does not.
  if (m_localAddress) {
    IMS_ERROR("SessionSdpHandler::init | init being called more than once");
    return -1;
  }
  MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) {
    IMS_SERIOUS("SessionSdpHandler::init | MirelConfig NULL");
    return -1;
  }
  IMS_TRACE("SessionSdpHandler::init | Enter");

  RzDcmProfile* profile = m_holder.owner().GetDCMProfileId();
  const RZ_SIP_MIREL_ID id = m_holder.owner().GetMirelConfigId();
  IMS_TRACE("SessionSdpHandler::init | %s GetDCM = %x, eMirelIndex=%d",
            m_holder.belongsToSession() ? "SessService" : "ReqHanlder", profile, id);
  char* address = m_localAddress.emplace().data();
  // kMirelIdCount stands for no usable id and must be ruled out before the lookup, which writes
  // the address straight into the member's buffer.
  if (id != kMirelIdCount && config->GetLocalHostIPAddress(address, id, profile)) return 0;
  IMS_ERROR("SessionSdpHandler::init | error in GetLocalHostIPAddress");
  return -1;
}

// Gives the same event as a holder without an SDP handler, so the check that routing makes
// beforehand agrees with what is raised later.
RzeSipSessionEventType IETFSessionSdpHandler::processRequest(rzErrorCodes code, const char* /*sdp*/,
                                                             RequestHandler* /*handler*/) {
  IMS_TRACE("IETFSessionSdpHandler::processRequest| this:%x StatusCode = %d", this, code);
  return holder().GetEventForRequestCode(code);
}

RzeSipSessionEventType IETFSessionSdpHandler::processResponse(rzErrorCodes code, const char* /*sdp*/) {
  IMS_TRACE("IETFSessionSdpHandler::processResponse| this:%x StatusCode = %d", this, code);
  // The precondition table wins, then the shared one. kCcReInviteProgress gives kEventProgress
  // from the first and kCcRinging gives kEventRinging from the second, while a code in neither
  // raises nothing.
  const RzeSipSessionEventType event = eventFor(kPreconditionResponseEvents, code, eventFor(kResponseEvents, code));
  if (event == kEventNone) IMS_TRACE("IETFSessionSdpHandler::processResponse| No event to raise");
  return event;
}

// The holder.

SessionHolder::SessionHolder(SessionService* owner) : m_owner(*owner), m_belongsToSession(true) {}

// The owner is dereferenced at once, so it must not be null. The flag set here later picks the
// event for a BYE and tells raiseRequest whether the source is a service.
SessionHolder::SessionHolder(RequestHandler* owner) : m_owner(*owner), m_belongsToSession(false) {}

// Setting the same mode again returns early and so keeps the current SDP handler with its state. A
// mode other than the two named below leaves any handler in place and just passes the new mode to
// it.
void SessionHolder::SetQoSMode(RzeQoSProfileMode mode) {
  if (m_eQoSProfileMode != kQoSModeNotSet) {
    if (mode == m_eQoSProfileMode) {
      IMS_TRACE("SessionHolder::SetQoSMode | Called again with same mode. Do nothing");
      return;
    }
    IMS_TRACE("SessionHolder::SetQoSMode | Changing QoS mode. Prev - %d, Next - %d", m_eQoSProfileMode, mode);
  }
  IMS_TRACE("SessionHolder::SetQoSMode | Setting m_eQoSProfileMode from %d to %d", m_eQoSProfileMode, mode);
  m_eQoSProfileMode = mode;

  if (mode == kQoSNone) {
    dropSdpHandler();
    IMS_TRACE("SessionHolder::SetQoSMode | No SessionSdpHandler created in this mode");
  } else if (mode == kQoSIetfPreconditions) {
    // The old handler goes first, so that it does not live on under the new mode if making its
    // successor fails. Events then come from the holder's own maps.
    dropSdpHandler();
    createSdpHandler();
  }
  if (m_pSessionSdpHandler) m_pSessionSdpHandler->SetQoSMode(mode);
}

void SessionHolder::dropSdpHandler() {
  if (!m_pSessionSdpHandler) return;
  IMS_TRACE("SessionHolder::SetQoSMode | Deleting previous SessionSdpHandler %x", m_pSessionSdpHandler.get());
  m_pSessionSdpHandler.reset();
}

void SessionHolder::createSdpHandler() {
  IMS_TRACE("SessionHolder::SetQoSMode | Creating IETFSessionSdpHandler for %s",
            m_belongsToSession ? "SessionService" : "RequestHandler");
  auto handler = vesk::make<IETFSessionSdpHandler>(*this);
  if (!handler) {
    IMS_SERIOUS("SessionHolder::SetQoSMode | Failure in new");
  } else if (handler->init() < 0) {
    // The handler becomes the member only after init has succeeded. One that failed is destroyed
    // with the local pointer, and m_pSessionSdpHandler stays null.
    IMS_SERIOUS("SessionHolder::SetQoSMode | Failure in initting m_pSessionSdpHandler");
  } else {
    m_pSessionSdpHandler = std::move(handler);
  }
}

RzeSipSessionEventType SessionHolder::GetEventForRequestCode(rzErrorCodes code) const {
  if (code == kCcByeReceived) return m_belongsToSession ? kEventCallerTerminated : kEventCalleeTerminated;
  return eventFor(kRequestEvents, code);
}

// Looks in the holder's own table, then in the shared one, and takes any other code for a failure.
// A code that should stay silent therefore needs an entry with kEventNone, as kCcCancelOk has.
RzeSipSessionEventType SessionHolder::GetEventForResponseCode(rzErrorCodes code) {
  const RzeSipSessionEventType event =
      eventFor(kOwnResponseEvents, code, eventFor(kResponseEvents, code, kEventFailed));
  if (event == kEventNone) IMS_TRACE("SessionHolder::GetEventForResponseCode | No event to raise");
  return event;
}

// Only a missing source stops the event. An unset QoS mode is logged, and the event is still
// raised.
bool SessionHolder::canRaise(const char* operation, const void* source) const {
  if (!source) {
    IMS_ERROR("SessionHolder::%s | No SessionService/RequestHandler to raise event", operation);
  } else if (m_eQoSProfileMode == kQoSModeNotSet) {
    IMS_ERROR("SessionHolder::%s | QoS Mode NOT set", operation);
  }
  return source != nullptr;
}

void SessionHolder::processRequest(rzErrorCodes code, const char* sdp, RequestHandler* handler, void* source,
                                   const char* dialogId) {
  IMS_TRACE("SessionHolder::processRequest | Entry");
  if (!canRaise("processRequest", source) || !handler) return;

  const RzeSipSessionEventType event =
      m_pSessionSdpHandler ? m_pSessionSdpHandler->processRequest(code, sdp, handler) : GetEventForRequestCode(code);
  if (event == kEventNone) {
    IMS_TRACE("SessionHolder::processRequest | No event to raise");
    // No listener will hear of the request, so nobody else would close its handler.
    return handler->Close();
  }
  IMS_ERROR("SessionHolder::processRequest | Raise Event - %d  this:%x", event, this);
  // The owner is named as a service only when it is one; for a RequestHandler the argument is
  // null.
  vesk::raiseRequest(source, m_belongsToSession ? &m_owner : nullptr, *handler, event, dialogId);
}

// Gives 0 when there is no source or no event, and otherwise whether the event could be raised.
// Unlike a request, a response has no handler to close.
int SessionHolder::processResponse(rzErrorCodes code, const char* sdp, void* source, const char* dialogId) {
  if (!canRaise("processResponse", source)) return 0;

  const RzeSipSessionEventType event =
      m_pSessionSdpHandler ? m_pSessionSdpHandler->processResponse(code, sdp) : GetEventForResponseCode(code);
  if (event == kEventNone) {
    IMS_TRACE("SessionHolder::processResponse | No event to raise");
    return 0;
  }
  IMS_TRACE("SessionHolder::processResponse | Raising event for %s",
            m_belongsToSession ? "SessionService" : "RequestHandler");
  IMS_ERROR("SessionHolder::processResponse | Raise Event - %d  this:%x", event, this);
  return vesk::raiseOutcome(source, m_owner, event, dialogId, true);
}
