// An outgoing call, on a SessionService.

#include <string_view>

#include "examples/ua/Answerer.h"
#include "examples/ua/Commands.h"
#include "imscore/inc/SessionService.h"

namespace ua {
namespace {

constexpr Millis kRingingLimit = std::chrono::minutes(3);
// How long a cancelled INVITE may wait for its final response: 64 x T1 (RFC 3261, 9.1). The library waits as long
// for an INVITE that it has given up at Timer B while the callee rang.
constexpr Millis kCancelLimit = std::chrono::seconds(32);

bool isInvite(const char* method) { return method && std::string_view(method) == "INVITE"; }

class Call : private SipListener {
 public:
  explicit Call(Phone& phone) : m_phone(phone), m_session(&phone.processor()) { m_session.AddSipSessionListener(this); }
  ~Call() override { m_session.Close(); }

  void dial(const std::string& uri);
  void hold(Millis time);
  void hangUp();
  void throwIfFailed() const;

 private:
  enum class State { kDialling, kEstablished, kHangingUp, kEnded };

  void notifySessionEvent(SipSessionEvent& event) override;
  void acknowledgeProgress(const char* dialogId);
  void acknowledgeAnswer(const char* dialogId);
  void giveUp();
  void awaitEndOfGivenUpInvite();
  void end(std::string failure = {});
  bool isFailure(const char* dialogId);
  std::string status(const char* dialogId);

  Phone& m_phone;
  SessionService m_session;
  State m_state = State::kDialling;
  bool m_isProceeding = false;  // a provisional response has come, so Timer B ends the INVITE with a CANCEL
  bool m_isGivenUpByLibrary = false;
  std::string m_dialogId;
  std::string m_failure;
};

void Call::dial(const std::string& uri) {
  if (m_session.Open(setupUri(uri).c_str()) != kErrNone || m_session.InviteEx() != vesk::kRequestOk) {
    throw Failure("cannot call " + uri);
  }
  const std::string offer = m_phone.sdp();
  m_session.SetHeader("Supported", "100rel");
  m_session.SetHeader("Content-Type", "application/sdp");
  if (m_session.InviteExSend(offer.c_str(), std::to_string(offer.size()).c_str()) != vesk::kRequestOk) {
    throw Failure("cannot send the INVITE");
  }
  m_phone.say("calling " + uri);

  m_phone.waitUntil([this] { return m_state != State::kDialling || interrupted(); }, kRingingLimit);
  if (m_state == State::kDialling) giveUp();
  if (m_isGivenUpByLibrary) awaitEndOfGivenUpInvite();
  throwIfFailed();
}

// The library has cancelled the INVITE, and acknowledges its final response, or ends a 2xx with BYE, by itself when it
// comes within 64 x T1; nothing tells when that has happened, so the program stays for all of that time.
void Call::awaitEndOfGivenUpInvite() {
  m_phone.waitUntil([] { return false; }, kCancelLimit);
}

void Call::giveUp() {
  m_session.Cancel();
  m_phone.waitUntil([this] { return m_state != State::kDialling; }, kCancelLimit);
  hangUp();  // in case a 200 has crossed the CANCEL
  throw Failure(interrupted() ? "interrupted" : "call failed: no answer");
}

void Call::hold(Millis time) {
  m_phone.waitUntil([this] { return m_state == State::kEnded || interrupted(); }, time);
}

void Call::hangUp() {
  if (m_state == State::kEstablished) {
    m_state = State::kHangingUp;
    if (m_session.Bye(m_dialogId.c_str()) != vesk::kRequestOk) end("cannot send the BYE");
    if (!m_phone.waitUntil([this] { return m_state == State::kEnded; })) end(std::string(kNoResponse) + " to the BYE");
  }
}

void Call::notifySessionEvent(SipSessionEvent& event) {
  if (event.needsReceive()) m_session.Receive();
  const char* dialogId = event.dialogId();
  // The other dialogs of a forked INVITE have no say in how the call ends.
  const bool isOurs = m_dialogId.empty() || !dialogId || m_dialogId == dialogId;

  switch (event.type()) {
    case kEventTrying:
      m_isProceeding = true;
      return;
    case kEventRinging:
    case kEventForwarded:
    case kEventProgress:
    case kEventOtherProvisional:
      return acknowledgeProgress(dialogId);
    case kEventEstablished:
      return acknowledgeAnswer(dialogId);
    case kEventCallerTerminated:  // the callee's BYE
      event.handler()->Close();
      [[fallthrough]];
    case kEventCallerEnded:  // the answer to our BYE or CANCEL
      if (isOurs) end();
      return;
    case kEventFailed:
    case kEventRequestFailed:
    case kEventRegistrationRestoration:
      if (isOurs && isFailure(dialogId)) end(status(dialogId));
      return;
    case kEventTimedOut:
      m_isGivenUpByLibrary = m_state == State::kDialling && m_isProceeding && isInvite(m_session.GetMethod(dialogId));
      return end(kNoResponse);
    case kEventTransportLost:
      return end("cannot reach the peer");
    case kEventSessionExpired:
    case kEventRefreshTimedOut:
      m_session.Bye(dialogId);
      return end("the session has expired");
    default:
      if (event.handler()) answerAtOnce(m_phone, *event.handler());
  }
}

void Call::acknowledgeProgress(const char* dialogId) {
  m_isProceeding = true;
  m_phone.say(status(dialogId));
  const bool isReliable = m_session.GetHeader("RSeq", vesk::kOwnMessage, dialogId) != nullptr;
  if (isReliable && m_session.PrackEx(dialogId) == vesk::kRequestOk) m_session.PrackExSend(nullptr, 0, dialogId);
}

// An answer without a To tag has no dialog id: its dialog is then the session's only one (RFC 3261, 12.1.2).
void Call::acknowledgeAnswer(const char* dialogId) {
  if (m_session.Ack(dialogId) != vesk::kRequestOk) return end("cannot send the ACK");
  if (m_state != State::kDialling) {
    m_session.Bye(dialogId);  // a second phone has answered too
    return;
  }
  m_state = State::kEstablished;
  m_dialogId = dialogId ? dialogId : "";
  m_phone.say("call established");
}

void Call::end(std::string failure) {
  if (std::exchange(m_state, State::kEnded) == State::kEnded) return;
  m_failure = std::move(failure);
  if (m_failure.empty()) m_phone.say("call ended");
}

void Call::throwIfFailed() const {
  if (!m_failure.empty()) throw Failure("call failed: " + m_failure);
}

// The 200 of a request in the call comes as a failure event too. A 200 that fails the INVITE is one that the library
// could not keep, and has ended by itself.
bool Call::isFailure(const char* dialogId) {
  return m_session.GetStatusCode(dialogId) != vesk::kStatusOk || isInvite(m_session.GetMethod(dialogId));
}

std::string Call::status(const char* dialogId) {
  return describeStatus(m_session.GetStatusCode(dialogId), m_session.GetReasonPhrase(dialogId));
}

}  // namespace

void placeCall(Phone& phone, const std::string& uri, Millis hold) {
  Call call(phone);
  call.dial(uri);
  call.hold(hold);
  call.hangUp();
  call.throwIfFailed();
  if (interrupted()) throw Failure("interrupted");
}

}  // namespace ua
