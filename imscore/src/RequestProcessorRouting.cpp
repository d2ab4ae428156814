// The way of a received request to the component.

#include <algorithm>

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/inc/RequestHandler.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "imscore/src/SessionEvents.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/SipMultipartMessageBody.h"
#include "sip/inc/transaction/SipServerConnection.h"

using vesk::equalsIgnoreCase;

namespace {

constexpr int kStatusBadExtension = 420;
constexpr std::string_view kPrecondition = "precondition";
// The option tags that an INVITE may require. "timer" is left out on purpose, since
// acceptsExtensions makes it depend on the session timer settings.
constexpr std::string_view kSupportedTags[] = {kPrecondition, "100rel",    "answermode", "alertmode",
                                               "pref",        "sec-agree", "replaces"};

// route looks here first, so these requests raise their event whether or not the call has a
// session holder.
constexpr vesk::EventRule kAlwaysEvents[] = {
    {kCcNotifyReceived, kEventNotify},
    {kCcInfoReceived, kEventCalleeInfo},
    {kCcReferReceived, kEventCalleeRefer},
};

bool lists(std::span<const std::string_view> tags, std::string_view wanted) {
  return std::any_of(tags.begin(), tags.end(), [&](std::string_view tag) { return equalsIgnoreCase(tag, wanted); });
}

// Either header will do: Require insists on preconditions, and Supported merely offers them.
bool mentionsPreconditions(const SipConnection& invite) {
  return lists(invite.headerValues("Require"), kPrecondition) || lists(invite.headerValues("Supported"), kPrecondition);
}

bool isSdp(const SipMultipartMessageBody& part) {
  if (!part.headers()) IMS_TRACE("RequestProcessor::NotifyRequest | MessageBody has no SIP Headers");
  // The headers form an array that ends with a null pointer, and the array itself may be missing.
  // The type is searched for within the value, so "application/sdp; charset=utf-8" counts too.
  for (SipHeader* const* header = part.headers(); header && *header; ++header) {
    if (equalsIgnoreCase((*header)->getName().view(), "Content-Type") &&
        vesk::contains((*header)->getValue().view(), "application/sdp")) {
      return part.body() != nullptr;
    }
  }
  return false;
}

// The last part that is SDP.
std::optional<std::string> sdpOf(RequestHandler& handler) {
  // Stays without a value when there is no SDP, which deliverToHolder passes on as null. Each
  // further SDP part replaces the one before.
  std::optional<std::string> sdp;
  SipMultipartMessageBody** part = handler.GetContentLen() != 0 ? handler.GetMultiPartContent() : nullptr;
  for (; part && *part; ++part) {
    // The text is copied by its length, so the body needs no closing zero.
    if (isSdp(**part)) sdp.emplace((*part)->body(), (*part)->body() + (*part)->bodyLength());
  }
  return sdp;
}

}  // namespace

// Takes a request through four steps: the extension check for an INVITE, finding or making its
// wrapper, the move of the session state, and the routing. Each step may answer or close the
// request, and the later ones are then skipped.
void RequestProcessor::NotifyRequest(SipRequestHandler* request, rzErrorCodes code) {
  const vesk::CallScope scope;
  SetLastErrorCode(request ? kErrNone : kErrGeneral);
  if (!request) {
    IMS_ERROR("RequestProcessor::NotifyRequest | n_pSipRequestHandler is NULL");
    return;
  }
  const SipServerConnection* message = request->serverConnection();
  const bool isInvite = message && message->hasMethod("INVITE");
  // A refused INVITE is closed before it has a wrapper or has moved any state, so there is nothing
  // to undo.
  if (isInvite && !acceptsExtensions(*request)) return;

  if (!m_usesPreconditions) IMS_TRACE("RequestProcessor::NotifyRequest | Precondtion disabled by Application");
  // A request reported again keeps the wrapper it has, which avoids a second entry for it in the
  // list.
  RequestHandler* handler = wrapperOf(*request);
  if (handler) {
    IMS_TRACE("RequestProcessor::NotifyRequest | SipRequestHandler Found in List");
  } else {
    // `message` may be null, and isInvite has to be tested before it is followed.
    handler = addHandler(*request, code, m_usesPreconditions && isInvite && mentionsPreconditions(*message));
  }
  if (!handler) {
    IMS_SERIOUS("RequestProcessor::NotifyRequest | malloc failed");
    SetLastErrorCode(kErrNoMemory);
    // With no wrapper to close it, the request has to be closed directly.
    return request->Close();
  }

  const char* dialogId = request->getSipDialogID();
  // The 487 may be the first response with a tag, and so have given the dialog its id.
  const SipRequestHandler* cancelled = code == kCcCancelReceived ? GetParentRequestHandler(request) : nullptr;
  if (RequestHandler* invite = cancelled ? wrapperOf(*cancelled) : nullptr) invite->SetIsInviteSession();
  // An ACK of a known dialog takes its own way because a BYE may be waiting for it. An ACK without
  // a dialog id is admitted like other requests.
  const bool isAdmitted = code == kCcAckReceived && dialogId
                              ? admitAck(*handler, dialogId)
                              : handler->admit("RequestProcessor::NotifyRequest", code, dialogId);
  // Nothing may follow the routing, as it can end in a listener that deletes this processor.
  if (isAdmitted) route(*handler, code, dialogId);
}

// The state is read once, both for the BYE that may wait for the ACK and for the move. The handler is one of this
// processor's, as listed handlers are.
bool RequestProcessor::admitAck(RequestHandler& ack, const char* dialogId) {
  // False means that the ACK goes no further. In the pending state sendWaitingBye has already used
  // it up and closed it.
  SetLastErrorCode(kErrNone);
  const DialogKey dialog = keyOf(dialogId);
  vesk::SessionStateRecord* record = find(dialog);
  if (record && record->state == RZE_SESS_TERM_PENDING) {
    sendWaitingBye(ack);
    return false;
  }
  const signed char result =
      moveFoundAddingIf(RZE_SESS_TRIG_ACK, dialog, record, [this](const DialogKey& id) { return claimedId(id); });
  return ack.admitMoved("RequestProcessor::NotifyRequest", RZE_SESS_TRIG_ACK, result);
}

// Otherwise the INVITE is refused and closed (RFC 3261, 8.2.2.3).
bool RequestProcessor::acceptsExtensions(SipRequestHandler& invite) {
  // Collects the required tags that are not supported. "100rel, foo, timer" without session timer
  // settings gives "foo,timer", and an INVITE that requires nothing passes. The caller has made
  // sure that there is a server connection.
  std::string unsupported;
  for (const std::string_view tag : invite.serverConnection()->headerValues("Require")) {
    const bool isKnown =
        equalsIgnoreCase(tag, "timer") ? sessionTimerSettings() != nullptr : lists(kSupportedTags, tag);
    if (!isKnown) unsupported.append(unsupported.empty() ? "" : ",").append(tag);
  }
  if (unsupported.empty()) return true;

  invite.initResponse(kStatusBadExtension);
  invite.SetHeader("Unsupported", unsupported.c_str(), nullptr);
  if (!invite.RzSendMessage()) IMS_ERROR("RequestProcessor::NotifyRequest | RzSendMessage Failed");
  // The INVITE is closed even when the response could not be sent.
  invite.Close();
  return false;
}

// The session is up now, and the BYE moves it on once it has gone. Otherwise the component may hang up again.
void RequestProcessor::sendWaitingBye(RequestHandler& ack) {
  RequestHandler* invite = FindInviteRequestHandler(&ack);
  IMS_TRACE("RequestProcessor::NotifyRequest | received in TERM_PENDING state");
  if (invite) CheckAndMoveSessionState(RZE_SESS_TRIG_ACK, invite->GetDialogID());
  if (invite && invite->InitByeMessage()) {
    // It raises the failure itself.
    invite->SendByeMessage();
  } else {
    IMS_TRACE("RequestProcessor::NotifyRequest | pInviteRH = 0 or BYE cannot be sent");
    // The component is waiting for the outcome of its hang-up, so a BYE that cannot be prepared is
    // reported as a failed request. Without an INVITE there is no dialog to report on.
    if (invite) invite->raise(kEventRequestFailed, invite->GetDialogID(), false);
  }
  // The ACK ends here on both ways, because admitAck keeps it from being routed.
  ack.Close();
}

// The order of the cases matters: fixed events first, then MESSAGE and SUBSCRIBE, which have rules
// of their own, then the call's holder, and last the application's listener.
void RequestProcessor::route(RequestHandler& handler, rzErrorCodes code, const char* dialogId) {
  if (const RzeSipSessionEventType event = vesk::eventFor(kAlwaysEvents, code); event != kEventNone) {
    return raiseRequest(event, handler, dialogId);
  }
  // A MESSAGE whose Call-ID has a listed INVITE belongs to that call and raises a session event.
  // One outside a call falls through to the listener.
  if (code == kCcMessageReceived && firstInviteWith(handler.callKey())) {
    return raiseRequest(kEventCalleeMessage, handler, dialogId);
  }
  if (code == kCcSubscribeReceived) return answerSubscribe(handler, dialogId);
  if (RequestHandler* invite = code == kCcByeReceived ? firstInviteWith(handler.callKey()) : nullptr) {
    invite->SetReferChildSessionService();
  }

  // MESSAGE and OPTIONS skip the holder. A holder that has no event for the code is passed over as
  // well, since it would close the request instead of leaving it to the listener.
  SessionHolder* holder = code != kCcMessageReceived && code != kCcOptionsReceived ? holderFor(handler) : nullptr;
  if (holder && holder->GetEventForRequestCode(code) != kEventNone) {
    deliverToHolder(*holder, handler, code, dialogId);
  } else {
    deliverToListener(handler, code);
  }
}

// The only subscription that a callee serves is the one that a REFER has made.
void RequestProcessor::answerSubscribe(RequestHandler& subscribe, const char* dialogId) {
  // The answer goes out before the event is raised. An accepted subscription stays open for the
  // session listeners, while a refused one is closed at the end.
  RequestHandler* invite = firstInviteWith(subscribe.callKey());
  const bool followsRefer = invite && invite->referChild();
  if (followsRefer) invite->SetReferChildSessionService();
  if (!subscribe.answer(followsRefer ? vesk::kStatusOk : vesk::kStatusForbidden)) {
    IMS_ERROR("RequestProcessor::NotifyRequest | RzSendMessage Failed");
  }
  if (followsRefer) return raiseRequest(kEventSubscribe, subscribe, dialogId);
  IMS_TRACE("RequestProcessor::NotifyRequest | No Event to raise");
  subscribe.Close();
}

// The stack may relate a BYE or an UPDATE to a request that this side has sent in the call. It belongs to the call all
// the same.
SessionHolder* RequestProcessor::holderFor(RequestHandler& handler) {
  if (SessionHolder* holder = getSessionHolder(&handler)) return holder;
  // Searches by dialog id when the stack's parent leads to no holder. This also resets the error
  // code that the first attempt may have left.
  RequestHandler* invite = FindInviteRequestHandler(&handler);
  return invite ? invite->sessionHolder() : nullptr;
}

void RequestProcessor::deliverToHolder(SessionHolder& holder, RequestHandler& handler, rzErrorCodes code,
                                       const char* dialogId) {
  // The copy lives until this method returns, so the pointer passed on is good only during the
  // call. The parts are not searched when the holder does not read SDP.
  const std::optional<std::string> sdp = holder.readsSdp() ? sdpOf(handler) : std::nullopt;
  holder.processRequest(code, sdp ? sdp->c_str() : nullptr, &handler, this, dialogId);
  IMS_TRACE("RequestProcessor::NotifyRequest | Processed by SessionHandler. Return now");
}

void RequestProcessor::raiseRequest(RzeSipSessionEventType type, RequestHandler& handler, const char* dialogId) {
  IMS_TRACE("RequestProcessor::NotifyRequest | Raising Event %d", type);
  vesk::raiseRequest(this, nullptr, handler, type, dialogId);
}

// The listener may delete this processor.
void RequestProcessor::deliverToListener(RequestHandler& handler, rzErrorCodes code) {
  if (!m_pRequestListener) return handler.Close();
  m_pRequestListener->NotifyRequest(&handler, code);
}
