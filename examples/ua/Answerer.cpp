/*
 * Serves the requests that reach a phone. Those outside a call come through NotifyRequest, those
 * of a session through notifySessionEvent, and what needs no state is answered and closed on the
 * spot. An INVITE is listed by ring, answered at once or after a PRACK, and stays in m_calls until
 * endCall unlists it, closes its handler and counts it. A re-INVITE is kept in the same way until
 * its ACK or the end of the call. The keys view text inside the handlers, so unlisting must come
 * before closing.
 */
#include "examples/ua/Answerer.h"

namespace ua {
namespace {

constexpr int kMethodNotAllowed = 405;
constexpr int kLoopDetected = 482;
constexpr int kBusyHere = 486;
constexpr const char* kAllowed = "INVITE, ACK, CANCEL, BYE, UPDATE, PRACK, MESSAGE, OPTIONS, INFO";

// Leaves the handler open, so the caller must close or keep it. Gives false unless RzSendMessage
// gives 1.
bool respond(RequestHandler& request, int status, const std::string& sdp = {}) {
  request.InitResponse(status);
  if (!sdp.empty()) {
    request.SetHeader("Content-Type", "application/sdp");
    request.SetMessageBody(sdp.data(), static_cast<unsigned>(sdp.size()));
  }
  return request.RzSendMessage() == 1;
}

// A 405 must list the allowed methods (RFC 3261, 21.4.6), and the 200 to an OPTIONS tells the peer
// the same.
void respondWithAllow(RequestHandler& request, int status) {
  request.InitResponse(status);
  request.SetHeader("Allow", kAllowed);
  request.RzSendMessage();
}

void refuse(RequestHandler& request, int status) {
  respond(request, status);
  request.Close();
}

std::string senderOf(RequestHandler& request) {
  const std::string from = headerOf(request, "From");
  return from.substr(0, from.find(";tag="));
}

}  // namespace

void answerAtOnce(Phone& phone, RequestHandler& request) {
  const std::string method = request.GetMethod() ? request.GetMethod() : "";
  const std::string body = bodyOf(request);
  phone.say(method + " from " + senderOf(request) + (method == "MESSAGE" ? ": " + body : ""));

  if (method == "MESSAGE" || method == "INFO") {
    respond(request, vesk::kStatusOk);
  } else if (method == "UPDATE" || method == "PRACK") {
    // A body is taken for an SDP offer, which the 200 has to answer. Without one there is nothing
    // to answer, and the 200 goes without a body.
    respond(request, vesk::kStatusOk, body.empty() ? "" : phone.sdp());
  } else {
    respondWithAllow(request, method == "OPTIONS" ? vesk::kStatusOk : kMethodNotAllowed);
  }
  request.Close();
}

Answerer::Answerer(Phone& phone, bool takesCalls) : m_phone(phone), m_takesCalls(takesCalls) {
  const vesk::host::Task::Scope scope(m_phone.task());
  m_phone.processor().SetRequestListener(this);
  m_phone.processor().AddSipSessionListener(this);
}

Answerer::~Answerer() {
  const vesk::host::Task::Scope scope(m_phone.task());
  while (!m_calls.empty()) {
    // Copied, because the key views text in the INVITE's handler, which endCall closes before it
    // prints the Call-ID. endCall also erases the entry, which is what ends the loop.
    const std::string callId(m_calls.begin()->first);
    hangUp(callId);
    endCall(callId, "hung up", false);
  }
  m_phone.processor().RemoveSessionListener(this);
  m_phone.processor().Close(nullptr);
}

// A request outside the calls that are up.
void Answerer::NotifyRequest(RequestHandler* request, rzErrorCodes code) {
  switch (code) {
    case kCcMessageReceived:
    case kCcOptionsReceived:
      return answerAtOnce(m_phone, *request);
    case kCcUpdateReceived:
    case kCcPrackReceived:
      return refuse(*request, vesk::kStatusNoSuchTransaction);
    default:  // an ACK, or a BYE or CANCEL that the library has answered
      return request->Close();
  }
}

void Answerer::notifySessionEvent(SipSessionEvent& event) {
  RequestHandler* handler = event.handler();
  if (!handler) return;
  // A handler that is closed here stays until the event has been delivered, and its Call-ID with it.
  std::string_view callId = handler->callId();

  switch (event.type()) {
    // A request, in a new handler.
    case kEventInvite:
      return ring(*handler, callId);
    case kEventPrack:
      // The PRACK gets its own 200 first; only then does the INVITE get the 200 that ring held
      // back.
      answerAtOnce(m_phone, *handler);
      return pickUp(callId);
    case kEventAck:
      m_phone.say("call ", callId, " established");
      return handler->Close();
    case kEventCalleeTerminated:
      handler->Close();
      return endCall(callId, "ended by the caller", false);
    case kEventReInvite:
      return acceptReInvite(*handler, callId);
    case kEventReInviteAck:
    case kEventReInviteRefusalAck:
      handler->Close();
      return forgetReInvite(callId);
    case kEventReInviteCancel:
    case kEventSubscribe:
      return handler->Close();
    case kEventReInvitePrack:
    case kEventCalleeUpdate:
    case kEventCalleeInfo:
    case kEventCalleeMessage:
    case kEventCalleeRefer:
      return answerAtOnce(m_phone, *handler);
    case kEventNotify:
      return refuse(*handler, vesk::kStatusNoSuchTransaction);

    // News of an INVITE that is kept here.
    case kEventAckTimedOut:
      return endCall(callId, "failed: no ACK", true);
    case kEventAnswerFailed:
      return endCall(callId, "failed: no PRACK", true);
    case kEventSessionExpired:
    case kEventRefreshTimedOut:
      // Must precede endCall, which unlists the call and closes the handler that hangUp sends the
      // BYE with.
      hangUp(callId);
      return endCall(callId, "failed: the session has expired", true);
    default:
      if (event.needsReceive()) handler->Receive();
  }
}

void Answerer::ring(RequestHandler& invite, std::string_view callId) {
  // A second INVITE with a listed Call-ID is refused without disturbing the first: the map holds
  // one entry for each Call-ID.
  if (m_calls.contains(callId)) return refuse(invite, kLoopDetected);
  if (!m_takesCalls || !m_phone.processor().hasRoomForSession()) {
    m_phone.say("call ", callId, " refused: busy");
    return refuse(invite, kBusyHere);
  }

  // Finding the caller copies its From header, which is of no use when nothing is printed.
  if (!m_phone.settings().quiet) m_phone.say("call ", callId, " from ", senderOf(invite));
  // The entry stays where it is while the call is answered: what the library tells of it comes later, as events.
  IncomingCall& call = m_calls.emplace(callId, IncomingCall{&invite}).first->second;
  // The call is listed already, so a failure here goes through endCall. That leaves `call`
  // dangling, hence the return.
  if (!respond(invite, vesk::kStatusRinging)) return endCall(callId, "failed: cannot answer", true);

  // When the library has sent the 180 reliably, the 200 waits for the PRACK (RFC 3262).
  if (!invite.GetHeader("RSeq")) answer(call, callId);
}

void Answerer::pickUp(std::string_view callId) {
  if (const auto call = m_calls.find(callId); call != m_calls.end()) answer(call->second, callId);
}

void Answerer::answer(IncomingCall& call, std::string_view callId) {
  // Set before sending, so that a further PRACK brings no second 200.
  if (std::exchange(call.isAnswered, true)) return;
  if (!respond(*call.invite, vesk::kStatusOk, m_phone.sdp())) endCall(callId, "failed: cannot answer", true);
}

void Answerer::acceptReInvite(RequestHandler& reInvite, std::string_view callId) {
  m_phone.say("re-INVITE from " + senderOf(reInvite));
  // emplace keeps an existing entry, so an earlier re-INVITE of the call has to go first, or the
  // new handler would not be listed.
  forgetReInvite(callId);
  m_reInvites.emplace(callId, &reInvite);
  respond(reInvite, vesk::kStatusOk, m_phone.sdp());
}

void Answerer::forgetReInvite(std::string_view callId) {
  // Most calls have none, and a search would still hash the Call-ID.
  if (m_reInvites.empty()) return;
  const auto entry = m_reInvites.find(callId);
  if (entry == m_reInvites.end()) return;
  RequestHandler* reInvite = entry->second;
  m_reInvites.erase(entry);
  reInvite->Close();
}

// Tells the peer only: a final response while the INVITE is unanswered, a BYE afterwards. The
// entry stays, and the caller follows with endCall.
void Answerer::hangUp(std::string_view callId) {
  const auto entry = m_calls.find(callId);
  if (entry == m_calls.end()) return;

  const IncomingCall& call = entry->second;
  if (!call.isAnswered) {
    respond(*call.invite, kBusyHere);
  } else if (call.invite->InitByeMessage()) {
    call.invite->SendByeMessage();
  }
}

void Answerer::endCall(std::string_view callId, const char* reason, bool hasFailed) {
  forgetReInvite(callId);
  const auto call = m_calls.find(callId);
  // A call that has already ended, or was never listed, is not counted.
  if (call == m_calls.end()) return;

  RequestHandler* invite = call->second.invite;
  m_calls.erase(call);
  invite->Close();
  ++m_endedCalls;
  m_failedCalls += hasFailed;
  m_phone.say("call ", callId, " ", reason);
}

}  // namespace ua
