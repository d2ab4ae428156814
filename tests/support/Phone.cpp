/*
 * Runs a simulated phone on the session API and keeps track of its calls. The library reports
 * through notifySessionEvent(), which finds the call by dialog or by service object, copies the
 * news with read() and hands it to takeRequest() or takeOutcome(); these answer by the habits of
 * the phone and end calls. The operations of a test go through Call::perform() onto the task of
 * the phone. m_calls keeps the calls alive, while m_callsByService and m_callsByDialog only point
 * to them, so close() must clear all three.
 */
#include "tests/support/Phone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "base/Text.h"

namespace vesk::test {
namespace {

using Outcome = Call::Outcome;

unsigned int lengthOf(const std::string& text) { return static_cast<unsigned int>(text.size()); }

bool respond(RequestHandler& handler, int status, const std::string& sdp) {
  handler.InitResponse(status);
  if (!sdp.empty()) {
    handler.SetHeader("Content-Type", "application/sdp");
    handler.SetMessageBody(sdp.c_str());
  }
  return handler.RzSendMessage() == 1;
}

// An offer gets an answer.
bool respondByHabit(RequestHandler& handler, int status, const Heard& request) {
  // A 2xx to an INVITE carries SDP even if the request had none, since it must then make the offer
  // itself. Elsewhere a body that begins with "v=" is taken for an offer, so an UPDATE with SDP
  // gets an answer and an INFO with plain text does not.
  const bool answersOffer = isSuccess(status) && (request.method == "INVITE" || request.body.starts_with("v="));
  return respond(handler, status, answersOffer ? kPhoneSdp : "");
}

bool isRequest(RzeSipSessionEventType type) {
  // A type missing from this list is passed to takeOutcome() and its handler gets no answer, so a
  // new kind of request event has to be added here.
  constexpr RzeSipSessionEventType kRequests[] = {
      kEventInvite,        kEventAck,          kEventPrack,       kEventCalleeTerminated,   kEventCallerTerminated,
      kEventCalleeUpdate,  kEventCallerUpdate, kEventCalleeInfo,  kEventCallerInfo,         kEventCalleeMessage,
      kEventCallerMessage, kEventCalleeRefer,  kEventCallerRefer, kEventCallerOptions,      kEventNotify,
      kEventSubscribe,     kEventReInvite,     kEventReInviteAck, kEventReInviteRefusalAck, kEventReInvitePrack,
      kEventReInviteCancel};
  return std::find(std::begin(kRequests), std::end(kRequests), type) != std::end(kRequests);
}

bool endsInvite(const Heard& outcome) {
  // Some types end the attempt by themselves, others only with the right method and status. A 487
  // to the INVITE does; a failed PRACK does not, as its method differs.
  switch (outcome.type) {
    case kEventFailed:
      // Only 200 accepts an INVITE.
      return outcome.method == "INVITE" && outcome.status > kStatusOk;
    case kEventRequestFailed:
      return outcome.method == "INVITE" && isFailure(outcome.status);
    case kEventCallerEnded:
    case kEventTimedOut:
    case kEventTransportLost:
    case kEventRegistrationRestoration:
      return true;
    default:
      return false;
  }
}

Heard read(SipSessionEvent& event) {
  Heard heard{event.type(), std::string(viewOf(event.dialogId()))};
  CommonComponentsBase& subject = *event.data();
  const char* dialogId = event.dialogId();
  // An event that needs it must be taken in by Receive() before method, status and body are read.
  // If that fails, or an event without this need is no request, only type and dialog ID are filled
  // in.
  if (event.needsReceive() ? !subject.Receive() : !isRequest(event.type())) return heard;

  heard.method = viewOf(subject.GetMethod(dialogId));
  if (event.needsReceive()) heard.status = subject.GetStatusCode(dialogId);
  heard.body.resize(subject.GetContentLen(dialogId));
  if (!heard.body.empty()) subject.GetContent(heard.body.data(), lengthOf(heard.body), dialogId);
  return heard;
}

}  // namespace

// A call.

template <typename Operation>
bool Call::perform(Operation operation) {
  return !isClosed() && m_phone.m_task.run(operation);
}

SessionParty& Call::party() const { return session ? static_cast<SessionParty&>(*session) : *invite; }

bool Call::answer(int status, const std::string& sdp) {
  return perform([&] {
    // The result is kept in a local because end() may close the call, which clears invite.
    const bool isSent = invite && respond(*invite, status, sdp);
    if (isSent) m_phone.noteDialog(*this, invite->GetDialogID());
    if (isSent && isFailure(status)) m_phone.end(*this, Outcome::kFailed);
    return isSent;
  });
}

bool Call::answerRequest(int status, const std::string& sdp) {
  return perform([&] {
    RequestHandler* handler = m_unanswered.get();
    const bool isSent = handler && respond(*handler, status, sdp);
    // A provisional answer keeps the request waiting for its final one. A re-INVITE stays open
    // after the final answer too, since m_receivedReInvites holds it until its ACK or a failure
    // event comes.
    if (isProvisional(status) || !handler) return isSent;
    m_unanswered.reset();
    if (!handler->isInvite()) handler->Close();
    return isSent;
  });
}

bool Call::ack() {
  return perform([&] { return session && session->Ack(id()) == 0; });
}

bool Call::cancel() {
  // Set before the operation, and even if that fails, so that a 2xx which crosses the CANCEL makes
  // takeInviteOutcome() follow its ACK with a BYE.
  m_isCancelled = true;
  return perform([&] { return session && session->Cancel() == 1; });
}

bool Call::reInvite(const std::string& sdp) {
  return perform([&] {
    // Each re-INVITE gets a session object of its own, mapped to the same call, so its events lead
    // back here while takeInviteOutcome() can tell it from the original.
    auto carrier = m_phone.openSession(*this, m_phone.uri());
    bool isSent = carrier && (session ? carrier->ReInviteEx(session.get(), id()) : carrier->ReInviteEx(invite)) == 0;
    if (isSent) {
      carrier->SetHeader("Content-Type", "application/sdp");
      isSent = carrier->ReInviteExSend(sdp.c_str(), lengthOf(sdp), id()) == 0;
    }
    if (isSent) m_sentReInvites.push_back(std::move(carrier));
    // After a successful send carrier has been moved from and is null, so this closes only a
    // re-INVITE that failed.
    m_phone.dropSession(carrier);
    return isSent;
  });
}

bool Call::cancelReInvite() {
  return perform([&] { return !m_sentReInvites.empty() && m_sentReInvites.back()->Cancel() == 1; });
}

bool Call::update(const std::string& sdp) {
  return perform([&] {
    if (session) return session->UpdateEx(id()) == 0 && session->UpdateExSend(sdp.c_str(), lengthOf(sdp), id()) == 0;
    if (invite->UpdateEx() != 0) return false;
    invite->SetHeader("Content-Type", "application/sdp");
    return invite->UpdateExSend(sdp.c_str(), lengthOf(sdp)) == 0;
  });
}

bool Call::info(const std::string& text) {
  return perform([&] {
    if ((session ? session->InfoEx(id()) : invite->InfoEx()) != 0) return false;
    party().SetHeader("Content-Type", "text/plain", id());
    return (session ? session->InfoExSend(text.c_str(), lengthOf(text), id())
                    : invite->InfoExSend(text.c_str(), lengthOf(text))) == 0;
  });
}

bool Call::request(const std::string& method) {
  return perform([&] {
    if (session) {
      return session->GenericMessageEx(method.c_str(), id()) == 0 &&
             session->GenericMessageExSend(nullptr, 0, id()) == 0;
    }
    return invite->GenericMessageEx(method.c_str()) == 0 && invite->GenericMessageExSend(nullptr, 0) == 0;
  });
}

bool Call::refer(const std::string& target) {
  return perform([&] {
    return (session ? session->Refer(target.c_str(), nullptr, 0, id()) : invite->Refer(target.c_str(), nullptr, 0)) ==
           0;
  });
}

bool Call::notifyProgress(const std::string& statusLine, const std::string& subscriptionState) {
  return perform([&] {
    party().SetReferNotifyBody((statusLine + "\r\n").c_str());
    party().SetSubscriptionStateHeader(subscriptionState.c_str());
    if (!session) return invite->GenericMessageEx("NOTIFY") == 0 && invite->GenericMessageExSend(nullptr, 0) == 0;
    return session->GenericMessageEx("NOTIFY", id()) == 0 && session->GenericMessageExSend(nullptr, 0, id()) == 0;
  });
}

bool Call::hangUp() {
  // A second BYE is refused while one is under way. If the operation fails the flag falls back to
  // false, so a later try is possible.
  if (m_isHangingUp) return false;
  return m_isHangingUp = perform([&] {
           if (session) return session->Bye(id()) == 0;
           if (!invite->InitByeMessage()) return false;
           invite->SendByeMessage();
           return true;
         });
}

void Call::close() {
  if (isClosed()) return;
  const host::Task::Scope scope(m_phone.m_task);
  // An outcome that end() has set stays; kClosed means that the call was closed before anything
  // else ended it.
  if (outcome == Outcome::kNone) outcome = Outcome::kClosed;

  // A waiting re-INVITE is also in m_receivedReInvites and is closed by the loop below, so it is
  // left out here to be closed once.
  if (m_unanswered && !m_unanswered->isInvite()) m_unanswered->Close();
  for (RequestHandler* handler : std::exchange(m_receivedReInvites, {})) handler->Close();
  for (auto& carrier : std::exchange(m_sentReInvites, {})) m_phone.dropSession(carrier);
  m_phone.m_callsByService.erase(invite);
  if (invite) std::exchange(invite, nullptr)->Close();
  m_phone.dropSession(session);

  m_phone.m_callsByDialog.erase(dialogId);
  // This may be the last reference to the call.
  const auto entry = m_phone.m_calls.extract(this);
}

// The phone.

Phone::Phone(host::Task& task, RZ_SIP_MIREL_ID registration) : m_task(task) {
  task.start();
  const host::Task::Scope scope(task);
  m_processor = std::make_unique<RequestProcessor>();
  m_processor->setRegistration(registration, 0, nullptr);
  m_processor->Open(("sip:" + std::to_string(task.device().sipPort)).c_str(), 0, nullptr);
  m_processor->SetRegistrationMode(kImsWithoutSecurePorts);
  m_processor->SetSipPublicUserId(uri().c_str());
  m_processor->SetRequestListener(this);
  m_processor->AddSipSessionListener(this);
}

Phone::~Phone() {
  const host::Task::Scope scope(m_task);
  // The calls use services of the processor, so they are closed before it, with the task current
  // throughout.
  closeCalls();
  m_processor->Close(nullptr);
  m_processor.reset();
}

// Each close() takes the call out of m_calls, so the loop starts from the beginning each time; the
// copied CallPtr keeps the call alive meanwhile.
void Phone::closeCalls() {
  while (!m_calls.empty()) CallPtr(m_calls.begin()->second)->close();
}

std::vector<RzeSipSessionEventType> Phone::takeEvents() {
  std::vector<RzeSipSessionEventType> types;
  for (const Heard& event : std::exchange(heard, {})) types.push_back(event.type);
  return types;
}

CallPtr Phone::newCall() {
  CallPtr call(new Call(*this));
  m_calls.emplace(call.get(), call);
  return call;
}

std::unique_ptr<SessionService> Phone::openSession(Call& call, const std::string& uri) {
  std::unique_ptr<SessionService> session(new SessionService(m_processor.get()));
  if (!session || session->Open(("???" + uri).c_str()) != 0) return nullptr;
  session->AddSipSessionListener(this);
  // The service is mapped before its INVITE is sent, so the first events find their call.
  m_callsByService.emplace(session.get(), &call);
  return session;
}

void Phone::dropSession(std::unique_ptr<SessionService>& session) {
  if (!session) return;
  m_callsByService.erase(session.get());
  session->Close();
  session.reset();
}

CallPtr Phone::call(const std::string& uri, const std::string& sdp,
                    const std::function<void(SessionService&)>& prepare) {
  const host::Task::Scope scope(m_task);
  CallPtr call = newCall();
  call->session = openSession(*call, uri);
  if (SessionService* session = call->session.get(); session && session->InviteEx() == 0) {
    if (!sdp.empty()) session->SetHeader("Content-Type", "application/sdp");
    if (prepare) prepare(*session);
    if (session->InviteExSend(sdp.c_str(), std::to_string(sdp.size()).c_str()) == 0) return call;
  }
  dropSession(call->session);
  m_calls.erase(call.get());
  return nullptr;
}

// What it hears.

void Phone::NotifyRequest(RequestHandler* handler, rzErrorCodes code) {
  const std::string_view method = viewOf(handler->GetMethod());
  const bool needsAnswer = method != "ACK" && method != "BYE" && method != "CANCEL";
  // Only these two codes get a success. takeRequest() passes CC_OK for a request without a call,
  // which is therefore refused.
  const bool isOutOfDialog = code == kCcMessageReceived || code == kCcOptionsReceived;
  if (needsAnswer) respond(*handler, isOutOfDialog ? kStatusOk : kStatusNoSuchTransaction, {});
  handler->Close();
}

CallPtr Phone::callOf(const SipSessionEvent& event) {
  if (event.type() == kEventInvite) {
    incoming = newCall();
    incoming->invite = event.handler();
    m_callsByService.emplace(incoming->invite, incoming.get());
    return incoming;
  }
  // The dialog ID decides first. An event of an unknown dialog is traced through its session or
  // INVITE handler, and noteDialog() then records the ID unless the call is established, so the
  // next event takes the short way.
  const auto known = m_callsByDialog.find(std::string(viewOf(event.dialogId())));
  if (known != m_callsByDialog.end()) return m_calls.at(known->second);

  const CommonComponentsBase* service = event.session();
  if (!service) service = m_processor->FindInviteRequestHandler(event.handler());
  const auto owner = m_callsByService.find(service);
  if (owner == m_callsByService.end()) return nullptr;
  noteDialog(*owner->second, event.dialogId());
  return m_calls.at(owner->second);
}

void Phone::noteDialog(Call& call, const char* dialogId) {
  // Until the call is established, each newer dialog replaces the last, as forked responses can
  // bring several; from then on the ID is fixed.
  if (!dialogId || call.isEstablished) return;
  m_callsByDialog.erase(call.dialogId);
  call.dialogId = dialogId;
  m_callsByDialog[call.dialogId] = &call;
}

void Phone::notifySessionEvent(SipSessionEvent& event) {
  // Whichever the type of the event, and whether it brings its handler or not.
  EXPECT_EQ(event.handler(), dynamic_cast<RequestHandler*>(event.data())) << "event " << event.type();
  // The CallPtr and the copied news outlast the handling, in which the call may be closed and the
  // handler with it, so onEvent can still use both.
  const CallPtr call = callOf(event);
  const Heard news = read(event);
  if (habits.remembersEvents) heard.push_back(news);

  if (isRequest(news.type)) {
    takeRequest(call.get(), *event.handler(), news);
  } else if (call) {
    takeOutcome(*call, *event.data(), news);
  }
  if (call && onEvent) onEvent(call, news);
}

void Phone::takeRequest(Call* call, RequestHandler& handler, const Heard& request) {
  if (request.type == kEventInvite) {
    // With the habit at 0 the INVITE stays unanswered until the test calls answer().
    if (habits.answersInvite != 0) call->answer(habits.answersInvite, isSuccess(habits.answersInvite) ? kPhoneSdp : "");
    return;
  }
  if (!call || request.type == kEventSubscribe) {
    if (request.type == kEventSubscribe) return handler.Close();
    return NotifyRequest(&handler, CC_OK);
  }

  if (request.method == "ACK" || request.method == "BYE" || request.method == "CANCEL") {
    // The INVITE that an ACK belongs to is looked up while the handler is still open;
    // closeReceivedReInvite() then searches for it by pointer.
    const SessionHolder* holder = m_processor->getSessionHolder(&handler);
    const CommonComponentsBase* invite = holder ? &holder->owner() : nullptr;
    handler.Close();
    if (request.type == kEventAck) call->isEstablished = true;
    if (request.method == "ACK") closeReceivedReInvite(*call, invite);
    if (request.method == "BYE") end(*call, Outcome::kPeerHungUp);
    if (request.type == kEventCalleeTerminated && request.method == "CANCEL") end(*call, Outcome::kCancelled);
    return;
  }

  const bool isReInvite = request.type == kEventReInvite;
  if (isReInvite) call->m_receivedReInvites.push_back(&handler);
  // PRACK is accepted whatever the habits say, and a re-INVITE has a habit of its own. With
  // answersOthers at 0, an UPDATE waits in m_unanswered while a PRACK still gets 200.
  const int status = isReInvite ? habits.answersReInvite : request.method == "PRACK" ? kStatusOk : habits.answersOthers;
  if (status == 0 && habits.closesUnanswered) {
    // Takes back the entry made above, as the handler is closed here and must not be closed again
    // through the list.
    if (isReInvite) call->m_receivedReInvites.pop_back();
    return handler.Close();
  }
  if (status == 0) {
    if (call->m_unanswered && !call->m_unanswered->isInvite()) call->m_unanswered->Close();
    call->m_unanswered = &handler;
    return;
  }
  respondByHabit(handler, status == kStatusOk && request.method == "REFER" ? kStatusAccepted : status, request);
  if (!isReInvite) handler.Close();
}

void Phone::closeReceivedReInvite(Call& call, const CommonComponentsBase* handler) {
  const auto found = std::find(call.m_receivedReInvites.begin(), call.m_receivedReInvites.end(), handler);
  if (found == call.m_receivedReInvites.end()) return;
  (*found)->Close();
  call.m_receivedReInvites.erase(found);
}

void Phone::takeOutcome(Call& call, CommonComponentsBase& subject, const Heard& outcome) {
  const RzeSipSessionEventType type = outcome.type;
  if (type == kEventSessionExpired || type == kEventRefreshTimedOut) {
    // hangUp() also gives false when a BYE is already under way; only a BYE that could not be sent
    // ends the call here.
    if (!call.hangUp() && !call.m_isHangingUp) end(call, Outcome::kFailed);
  } else if (type == kEventAckTimedOut) {
    end(call, Outcome::kFailed);
  } else if (type == kEventCalleeByeAccepted || (type == kEventCallerEnded && call.m_isHangingUp) ||
             (outcome.method == "BYE" && !isProvisional(outcome.status))) {
    // The endings are tested before the split by subject, since a session can report them too;
    // what then remains for a session concerns its INVITE.
    end(call, Outcome::kHungUp);
  } else if (auto* session = dynamic_cast<SessionService*>(&subject)) {
    takeInviteOutcome(call, *session, outcome);
  } else if (type == kEventAnswerFailed || type == kEventCalleeCleanUp) {
    if (&subject == call.invite && !call.isEstablished) end(call, Outcome::kFailed);
    closeReceivedReInvite(call, &subject);
  }
}

void Phone::takeInviteOutcome(Call& call, SessionService& session, const Heard& outcome) {
  // An incoming call has no session of its own, so there any session is the carrier of a
  // re-INVITE.
  const bool isReInvite = &session != call.session.get();
  const RzeSipSessionEventType type = outcome.type;

  if (type == kEventRinging || type == kEventForwarded || type == kEventProgress || type == kEventOtherProvisional) {
    // An RSeq header marks a provisional response as reliable (RFC 3262), and the sender repeats
    // such a response until a PRACK comes.
    const bool isReliable = session.GetHeader("RSeq", 0, call.id()) != nullptr;
    if (isReliable && session.PrackEx(call.id()) == 0) session.PrackExSend(nullptr, 0, call.id());
  } else if (type == kEventEstablished || type == kEventReInviteAccepted) {
    call.isEstablished = true;
    if (habits.acknowledges) session.Ack(call.id());
    if (habits.acknowledges && call.m_isCancelled && !isReInvite) call.hangUp();
  } else if (isReInvite) {
    if (type != kEventReInviteFailed && type != kEventCallerCleanUp && type != kEventRegistrationRestoration) return;
    const auto isIt = [&](const auto& carrier) { return carrier.get() == &session; };
    const auto carrier = std::find_if(call.m_sentReInvites.begin(), call.m_sentReInvites.end(), isIt);
    dropSession(*carrier);
    call.m_sentReInvites.erase(carrier);
  } else if (!call.isEstablished && endsInvite(outcome)) {
    end(call, call.m_isCancelled ? Outcome::kCancelled : Outcome::kFailed);
  }
}

void Phone::end(Call& call, Outcome outcome) {
  // The first reason stays, so a later event does not change it.
  if (call.outcome == Outcome::kNone) call.outcome = outcome;
  if (habits.closesEndedCalls) call.close();
}

}  // namespace vesk::test
