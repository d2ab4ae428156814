#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "examples/ua/Phone.h"
#include "imscore/inc/RequestHandler.h"

namespace ua {

// Answers the requests that reach a phone. Each comes in a RequestHandler, which is closed when it has served: that of
// an INVITE at the end of the call, that of a re-INVITE at its ACK, any other at once.
class Answerer : private SipListener, private RequestListener {
 public:
  // Without `takesCalls` the phone is busy to callers.
  Answerer(Phone& phone, bool takesCalls);
  // Hangs up the calls that are left.
  ~Answerer() override;

  // A failed call has ended too.
  unsigned endedCalls() const { return m_endedCalls; }
  unsigned failedCalls() const { return m_failedCalls; }

 private:
  struct IncomingCall {
    RequestHandler* invite;
    bool isAnswered = false;
  };

  void notifySessionEvent(SipSessionEvent& event) override;
  void NotifyRequest(RequestHandler* request, rzErrorCodes code) override;

  void ring(RequestHandler& invite, std::string_view callId);
  void pickUp(std::string_view callId);
  void answer(IncomingCall& call, std::string_view callId);
  void acceptReInvite(RequestHandler& reInvite, std::string_view callId);
  void forgetReInvite(std::string_view callId);
  void hangUp(std::string_view callId);
  void endCall(std::string_view callId, const char* reason, bool hasFailed);

  Phone& m_phone;
  const bool m_takesCalls;
  // A key views the Call-ID that the entry's handler keeps, so that listing a call copies no text: each entry is
  // erased before its handler is closed.
  template <typename Value>
  using ByCallId = std::unordered_map<std::string_view, Value>;

  // Both by Call-ID. A re-INVITE may also belong to a call that this phone has placed.
  ByCallId<IncomingCall> m_calls;
  ByCallId<RequestHandler*> m_reInvites;
  unsigned m_endedCalls = 0;
  unsigned m_failedCalls = 0;
};

// Answers a request that needs no state, such as MESSAGE, OPTIONS, UPDATE or INFO, and closes its handler.
void answerAtOnce(Phone& phone, RequestHandler& request);

}  // namespace ua
