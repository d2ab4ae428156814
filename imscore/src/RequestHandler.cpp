// A handler's life, and the answers to its request.

#include "imscore/inc/RequestHandler.h"

#include "base/Log.h"
#include "base/Text.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipServerConnection.h"

using vesk::sip_status::kRequestPending;
using vesk::sip_status::kServerError;
using vesk::sip_status::kTrying;

namespace {

// Maps what the core reports as received to the trigger that moves the session. Several codes fold
// into one: the ACK of a 2xx, of a failure and of either kind of re-INVITE answer become
// RZE_SESS_TRIG_ACK. A code with no case, such as kCcNotifyReceived, gives nullopt, and admit()
// then lets the request through without touching the state.
std::optional<RzSipSessionStateTriggerMsgs> triggerOfRequest(rzErrorCodes code) {
  switch (code) {
    case kCcAckReceived:
    case kCcFailureAckReceived:
    case kCcReInviteAckReceived:
    case kCcReInviteFailureAckReceived:
      return RZE_SESS_TRIG_ACK;
    case kCcByeReceived:
      return RZE_SESS_TRIG_BYE;
    case kCcUpdateReceived:
    case kCcReInviteUpdateReceived:
      return RZE_SESS_TRIG_UPDATE;
    case kCcReInviteReceived:
      return RZE_SESS_TRIG_REINVITE;
    case kCcCancelReceived:
    case kCcReInviteCancelReceived:
      return RZE_SESS_TRIG_CANCEL;
    default:
      return std::nullopt;
  }
}

// Tests run from the general to the special: 180 gives 1XX, 200 gives 2XX, 486 gives FAILURE, and
// 491 alone falls through to the dialog check. A 100 does not get here, because moveForResponse()
// returns before it.
RzSipSessionStateTriggerMsgs triggerOfInviteResponse(int status, const SipServerConnection& invite) {
  if (vesk::isProvisional(status)) return RZE_SESS_TRIG_1XX;
  if (vesk::isSuccess(status)) return RZE_SESS_TRIG_2XX;
  if (status != kRequestPending) return RZE_SESS_TRIG_FAILURE;
  // A 491 leaves the state to a re-INVITE of this side; without one, its ACK returns the session to where it was.
  const SipDialog* dialog = invite.rzSipGetReInviteConn() ? invite.rzSipGetActiveDialog() : nullptr;
  // For an initial INVITE, or with no active dialog, `dialog` is null and the result is 491_SENT.
  // A re-INVITE counts as a plain failure when its dialog has no INVITE of this side in progress.
  return dialog && !dialog->hasOwnInviteInProgress() ? RZE_SESS_TRIG_FAILURE : RZE_SESS_TRIG_491_SENT;
}

}  // namespace

// The delegated constructor has already wrapped the request and registered the listener when this
// body runs. What is added here is the session holder and its QoS mode.
RequestHandler::RequestHandler(RequestProcessor* processor, SipRequestHandler* request, int qosMode)
    : RequestHandler(processor, request) {
  IMS_TRACE("RequestHandler::RequestHandler | this %x", this);
  SessionHolder& holder = createHolder(this);
  // The processor's setting wins over `qosMode`: if it does not use preconditions, the mode
  // becomes kQoSNone whatever the caller passed. Otherwise just the two precondition modes are
  // taken over, and any other value leaves the holder as createHolder() made it.
  if (processor && !processor->usesPreconditions()) {
    IMS_TRACE("RequestHandler::RequestHandler | Precondition disabled by App");
    holder.SetQoSMode(kQoSNone);
  } else if (qosMode == kQoSIetfPreconditions || qosMode == kQoSPeerPreconditions) {
    holder.SetQoSMode(static_cast<RzeQoSProfileMode>(qosMode));
  }
}

RequestHandler::RequestHandler(RequestProcessor* processor, SipRequestHandler* request)
    : SessionParty(processor, "RequestHandler") {
  IMS_TRACE("RequestHandler::RequestHandler(No Precondition) | this %x", this);
  const SipServerConnection* message = request ? request->serverConnection() : nullptr;
  // The key is made even without a message, from an empty Call-ID, so that m_callIdHash is set
  // before the early return for a null request.
  const RequestProcessor::CallKey callId = RequestProcessor::keyOfCall(message ? message->callId() : "");
  m_callIdHash = callId.hash;
  if (!request) return;
  wrap(request);
  if (message) {
    // With a processor the Call-ID text comes from shareCallId(); without one the handler makes
    // its own from the key.
    m_callId = processor ? processor->shareCallId(callId, *message) : vesk::SharedText(callId.key);
    // This flag decides later whether an answer moves the session (moveForResponse) and whether a
    // generic clean-up is raised as an event or handed to the response listener (NotifyResponse).
    m_isInvite = message->hasMethod("INVITE");
  }
  // It reports success for the handler.
  request->listenWith(*this, *this);
}

RequestHandler::~RequestHandler() {
  IMS_TRACE("RequestHandler::~RequestHandler | this = %x", this);
  // A handler that is destroyed without having been retired still has to settle its UPDATE, give
  // up its dialogs and close the core.
  if (!isRetired()) release();
}

// Builds the handler inside spare room of the core's memory block if the core has enough, and on
// its own otherwise. The argument pack picks the constructor: with a QoS mode the one that creates
// a session holder, without it the plain one.
template <typename... Arguments>
std::unique_ptr<RequestHandler> RequestHandler::makeIn(RequestProcessor* processor, SipRequestHandler* request,
                                                       Arguments... arguments) {
  // The room is handed out by size alone, so the type must not need a stricter alignment than
  // std::max_align_t, or the placement new below would be undefined.
  static_assert(alignof(RequestHandler) <= alignof(std::max_align_t));
  // A null request yields an empty Room and so takes the separate allocation below.
  const SipRequestHandler::Room room = request ? request->takeRoom(sizeof(RequestHandler)) : SipRequestHandler::Room();
  if (!room.place) return vesk::make<RequestHandler>(processor, request, arguments...);
  std::unique_ptr<RequestHandler> handler(::new (room.place) RequestHandler(processor, request, arguments...));
  // operator delete passes m_block on to find out how the memory is to be given back, so it must
  // be set before the handler can be deleted.
  handler->m_block = room.block;
  return handler;
}

std::unique_ptr<RequestHandler> RequestHandler::makeOn(RequestProcessor* processor, SipRequestHandler* request,
                                                       int qosMode) {
  return makeIn(processor, request, qosMode);
}

std::unique_ptr<RequestHandler> RequestHandler::makeOn(RequestProcessor* processor, SipRequestHandler* request) {
  return makeIn(processor, request);
}

// A destroying delete is entered before the destructor has run, which is why m_block can still be
// read here. The language does not call the destructor afterwards, so ending the object is left to
// HandlerBlock::destroy().
void RequestHandler::operator delete(RequestHandler* handler, std::destroying_delete_t) {
  vesk::HandlerBlock::destroy(handler, handler->m_block, sizeof(RequestHandler));
}

void RequestHandler::Close() {
  const vesk::CallScope scope;
  IMS_TRACE("RequestHandler::Close | this = %x", this);
  // A handler marked as received for an outgoing session is not taken off the processor's list.
  // NotifyRequest() marks the handlers that it makes for a NOTIFY in this way.
  if (processor() && !m_bReqRcvdForOutGoingSession) processor()->rzIMSRemoveRequestHandler(this);
  retire();
}

// The order matters: followStacksAnswer() and the dialog clean-up still work through the core and
// its dialog ID, so the core is closed last.
void RequestHandler::release() {
  followStacksAnswer();
  ResetSessionRefreshSS();
  releaseDialogs();
  if (SipRequestHandler* core = GetSipRequestHandler()) core->Close();
}

void RequestHandler::SetIsInviteSession(int /*isInviteSession*/) {
  // The argument is ignored, so any call turns the flag on. From then on moveForResponse() claims
  // the dialog along with each move.
  m_bIsInviteSession = true;
  claimDialog(GetDialogID());
}

// The request.

SipRequestHandler* RequestHandler::GetSipRequestHandler() const { return static_cast<SipRequestHandler*>(wrapped()); }

// Null both without a core and when the core has no server connection, so callers need to test
// just this one result.
SipServerConnection* RequestHandler::request() const {
  return GetSipRequestHandler() ? GetSipRequestHandler()->serverConnection() : nullptr;
}

// Traces an absent core under the caller's name and returns null. The last error code is left as
// it was.
SipRequestHandler* RequestHandler::coreFor(const char* operation) {
  if (!GetSipRequestHandler()) IMS_TRACE("RequestHandler::%s | m_pSipRequestHandler is NULL", operation);
  return GetSipRequestHandler();
}

// Pairs an operation's name with the level and text to log when there is no core. The array is
// static because the returned span merely points into it.
std::span<const CommonComponentsBase::AbsenceLog> RequestHandler::absenceLogs() const {
  static constexpr AbsenceLog kLogs[] = {
      {"Receive", AbsenceLog::kError, "RequestHandler::Receive | m_pSipRequestHandler NULL"},
      {"GetReasonPhrase", AbsenceLog::kTrace, "RequestHandler::getResasonPhrase | m_pSipRequestHandler is NULL"},
      {"GetResponseStartLine", AbsenceLog::kTrace, "RequestHandler::getReasonLine | m_pSipRequestHandler is NULL"},
      {"GetStatusCode", AbsenceLog::kTrace, "RequestHandler::GetStatusCode | m_pSipRequestHandler is NULL"},
      {"GetMethod", AbsenceLog::kTrace, "RequestHandler::GetMethod | m_pSipRequestHandler is NULL"},
      {"GetHeader", AbsenceLog::kTrace, "RequestHandler::GetHeader | m_pSipRequestHandler is NULL"},
      {"GetRemoteContactValue", AbsenceLog::kTrace,
       "RequestHandler::GetRemoteContactValue | m_pSipRequestHandler is NULL"},
      {"GetContentLen", AbsenceLog::kTrace, "RequestHandler::GetContentLen | m_pSipRequestHandler is NULL"},
      {"GetContent", AbsenceLog::kTrace, "RequestHandler::GetContent | m_pSipRequestHandler is NULL"},
      {"SetHeader", AbsenceLog::kTrace, "RequestHandler::SetHeader | m_pSipRequestHandler is NULL"},
      {"AddHeader", AbsenceLog::kTrace, "RequestHandler::AddHeader | m_pSipRequestHandler is NULL"},
      {"RemoveHeader", AbsenceLog::kTrace, "RequestHandler::RemoveHeader | m_pSipRequestHandler is NULL"},
      {"RemoveHeaderAllValues", AbsenceLog::kTrace,
       "RequestHandler::RemoveHeaderAllValues | m_pSipRequestHandler is NULL"},
      {"GetHeaders", AbsenceLog::kError, "RequestHandler::GetHeaders | m_pSipRequestHandler is NULL"},
      {"GetDialogID", AbsenceLog::kError, "RequestHandler::GetDialogID | m_pSipRequestHandler is NULL"},
      {"GetMultiPartContent", AbsenceLog::kError, "RequestHandler::GetMultiPartContent | m_pSipRequestHandler is NULL"},
      {"SetParameter", AbsenceLog::kError, "RequestHandler::SetParameter | m_pSipRequestHandler is NULL"},
      {"GetNumBodyParts", AbsenceLog::kError, "RequestHandler::GetNumBodyParts | m_pSipRequestHandler is null"},
      {"ReleaseMultipart", AbsenceLog::kError, "RequestHandler::ReleaseMultipart | m_pSipRequestHandler is null"},
  };
  return kLogs;
}

const char* RequestHandler::GetRcvdReqestUri() {
  return GetSipRequestHandler() ? GetSipRequestHandler()->GetRcvdReqestUri() : nullptr;
}

// -1 stands for "no core", as it cannot be mistaken for a SIP status.
int RequestHandler::GetSipFragStatusCode() {
  return GetSipRequestHandler() ? GetSipRequestHandler()->GetSipFragStatusCode() : -1;
}

SipDialog* RequestHandler::GetSipDialog() { return request() ? request()->getDialog() : nullptr; }

// A SUBSCRIBE with "Expires: 0" ends the subscription. The value is trimmed and compared as a
// number, so " 0" matches and "3600" does not.
bool RequestHandler::unsubscribes() const {
  return request() && vesk::readDecimal(vesk::trim(request()->headerValue("Expires"))) == 0U;
}

bool RequestHandler::mayOwnDialog(const char* dialogId) {
  const char* own = GetDialogID();
  return own && vesk::equalsIgnoreCase(own, vesk::viewOf(dialogId));
}

// True means that the caller may go on with the request. Without a trigger, a dialog ID or a
// processor there is no session state to check, and the request is admitted. After false the
// handler has been closed by admitMoved().
bool RequestHandler::admit(const char* operation, rzErrorCodes code, const char* dialogId) {
  const std::optional<RzSipSessionStateTriggerMsgs> trigger = triggerOfRequest(code);
  if (!trigger || !dialogId || !processor()) return true;
  return admitMoved(operation, *trigger, processor()->moveSession(*trigger, dialogId));
}

bool RequestHandler::admitMoved(const char* operation, RzSipSessionStateTriggerMsgs trigger, signed char result) {
  if (result == vesk::kSessionMoved) return true;

  // An ACK is never answered, and a CANCEL has been.
  const bool needsAnswer = trigger != RZE_SESS_TRIG_ACK && trigger != RZE_SESS_TRIG_CANCEL;
  const bool offers = trigger == RZE_SESS_TRIG_UPDATE || trigger == RZE_SESS_TRIG_REINVITE;
  // This test comes first, so an UPDATE for a session that is already over is told that the
  // transaction does not exist, not that its offer crosses another. A BYE refused for another
  // reason gets no answer here, just the log.
  if (needsAnswer && result == vesk::kSessionAlreadyOver) {
    if (!answer(vesk::kStatusNoSuchTransaction)) IMS_ERROR("%s | RzSendMessage Failed", operation);
  } else if (offers) {
    if (!refuseCrossingOffer()) IMS_ERROR("%s | RzSendMessage Failed", operation);
  } else {
    IMS_ERROR("%s | Illegal Msg in current session state. Do nothing", operation);
  }
  // Closing must follow the answer, which still needs the core and the processor.
  Close();
  return false;
}

// An offer while another is in progress (RFC 3261, 14.2; RFC 3311, 5.2). The state stays that of the other.
bool RequestHandler::refuseCrossingOffer() {
  SipRequestHandler* core = GetSipRequestHandler();
  const SipDialog* dialog = GetSipDialog();
  if (!core || !request()) return false;
  const int status = dialog ? dialog->refusalOfPeersRequest(*request()) : kServerError;
  // The core is used directly, not through InitResponse() and RzSendMessage(), since the latter
  // would run moveForResponse() and change the state that belongs to the other offer.
  core->initResponse(status);
  if (const std::optional<std::string> retryAfter = vesk::retryAfterOfRefusal(status))
    core->SetHeader("Retry-After", retryAfter->c_str(), nullptr);
  return core->RzSendMessage() == 1;
}

// Building a message.

void RequestHandler::setReasonPhrase(const char* phrase) {
  if (GetSipRequestHandler()) GetSipRequestHandler()->setReasonPhrase(phrase);
}

void RequestHandler::SetAppCallId(unsigned int id) {
  if (GetSipRequestHandler()) GetSipRequestHandler()->SetAppCallId(id);
}

void RequestHandler::SetPrivacyOn(int on) {
  if (request()) request()->SetPrivacy(on);
}

int RequestHandler::SetParameter(const char* header, const char* headerValue, const char* name, const char* value,
                                 const char* dialogId) {
  // `headerValue` and `dialogId` are passed on unchecked, so a null in either is not refused at
  // this level.
  if (header && name && value) return SessionParty::SetParameter(header, headerValue, name, value, dialogId);
  IMS_ERROR("RequestHandler::SetParameter| input parameters NULL");
  SetLastErrorCode(kErrInvalidArgument);
  return 0;
}

void RequestHandler::SetLocalPort(unsigned short port) {
  if (SipRequestHandler* core = coreFor("SetLocalPort")) core->setLocalPort(port);
}

void RequestHandler::SetMessageBody(const char* body) {
  if (SipRequestHandler* core = coreFor("SetMessageBody")) core->setMessageBody(body);
}

void RequestHandler::SetMessageBody(const char* body, unsigned int length) {
  if (SipRequestHandler* core = coreFor("SetMessageBody")) core->setMessageBody(body, length);
}

const char* RequestHandler::rzIMSGeneratePAccessNetworkInfo() {
  return request() ? request()->rzSipIMSGeneratePAccessNetworkInfo() : nullptr;
}

// Answering.

void RequestHandler::InitResponse(int status) {
  const vesk::CallScope scope;
  IMS_TRACE("RequestHandler::InitResponse | this %x", this);
  SipRequestHandler* core = GetSipRequestHandler();
  if (!core) {
    IMS_SERIOUS("RequestHandler::InitResponse | m_pSipRequestHandler NULL");
    return;
  }
  // Just the lower bound is tested here: 99 is refused, 100 passes.
  if (status < kTrying) {
    IMS_TRACE("RequestHandler::InitResponse | Invalid RespCode %d", status);
    return SetLastErrorCode(kErrInvalidArgument);
  }
  if (!processor()) {
    IMS_SERIOUS("RequestHandler::InitResponse ||  m_pRequestProcessor is NULL");
    return SetLastErrorCode(kErrGeneral);
  }

  CleanAdditionalArray();
  core->initResponse(status);
  // The SIP core has left the reason of a refusal.
  m_isResponseRefused = !request() || request()->rzSipGetStatusCode() != status;
  // Returning before the last error is cleared keeps the core's reason readable. RzSendMessage()
  // sees the flag and sends nothing.
  if (m_isResponseRefused) return;

  // Responses to MESSAGE carry no Contact (RFC 3428). For other methods 101 to 200 take one over:
  // 180 and 200 do, 100 and 486 do not.
  if (request()->hasMethod("MESSAGE")) {
    RemoveHeader("Contact");
  } else if (status > kTrying && status <= vesk::kStatusOk) {
    core->adoptResponseContact();
  }
  SetLastErrorCode(kErrNone);
}

// Sends what InitResponse() has prepared and then moves the session. It returns 1 when both
// succeed.
int RequestHandler::RzSendMessage() {
  const vesk::CallScope scope;
  const auto refuse = [this](const char* reason) {
    IMS_ERROR("RequestHandler::RzSendMessage | %s", reason);
    SetLastErrorCode(kErrGeneral);
    return 0;
  };
  if (!GetSipRequestHandler()) return refuse("m_pSipRequestHandler is NULL");
  if (!processor()) return refuse("m_pRequestProcessor is NULL");
  const SipServerConnection* answered = request();
  if (!answered || answered->method().empty()) return refuse("pMethodName is NULL");
  // The response before it would go out once more, such as the 487 of a cancelled INVITE.
  if (m_isResponseRefused) {
    followStacksAnswer();
    return refuse("InitResponse Failed. Will not send");
  }
  if (!GetSipRequestHandler()->RzSendMessage()) return refuse("RzSendMessage Failed. Will not send");
  // The response has already gone at this point. A 0 from here means that the session did not
  // accept the move, so a caller must not take 0 as proof that nothing was sent.
  return moveForResponse(*answered) ? 1 : refuse("Illegal Msg in current session state. State unaffected");
}

// The peer's UPDATE that the stack has refused for the component no longer stands in the way of the next offer.
void RequestHandler::followStacksAnswer() {
  SipRequestHandler* core = GetSipRequestHandler();
  // Runs both when a handler is released and when a refused response is about to be sent, since
  // either may be the first moment at which the stack's own answer is noticed.
  if (core && core->takeAnswerForComponent() && request() && request()->hasMethod("UPDATE")) {
    finishUpdate(false, GetDialogID());
  }
}

// Moves the session by the status that was sent. A final answer to an UPDATE closes that exchange,
// successfully for a 2xx; a provisional one leaves it open. Beyond that, INVITE answers other than
// 100 have a trigger.
bool RequestHandler::moveForResponse(const SipServerConnection& answered) {
  const int status = answered.rzSipGetStatusCode();
  if (answered.hasMethod("UPDATE") && !vesk::isProvisional(status))
    finishUpdate(vesk::isSuccess(status), GetDialogID());
  if (!m_isInvite || status == kTrying) return true;

  // Set by a 180, cleared by a 200 or 486. endUnacknowledgedReInvite() reads it to tell whether a
  // re-INVITE was still unanswered.
  m_isProceeding = vesk::isProvisional(status);
  const char* dialogId = GetDialogID();
  const RzSipSessionStateTriggerMsgs trigger = triggerOfInviteResponse(status, answered);
  return m_bIsInviteSession ? claimAndMove(trigger, dialogId) : move(trigger, dialogId);
}

// InitResponse() returns nothing; a refusal by the core shows in m_isResponseRefused, which makes
// RzSendMessage() return 0.
bool RequestHandler::answer(int status) {
  InitResponse(status);
  return RzSendMessage() == 1;
}
