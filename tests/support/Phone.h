#pragma once

// A small calling application on the exported services. It uses no test framework, so that simulations, fuzzers and
// benchmarks can run it too. Every operation makes the phone's task the current one, and lets no time pass.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/dispatcher/Dispatcher.h"
#include "imscore/inc/RequestHandler.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/inc/SessionService.h"
#include "tests/support/Devices.h"

namespace vesk::test {

class Phone;

// What a phone has heard, with the message that came with it, if any.
struct Heard {
  RzeSipSessionEventType type;
  std::string dialogId;
  std::string method;
  int status = 0;
  std::string body;
};

// One call, placed or received. The operations give whether the library took them; all fail once it is closed.
class Call {
 public:
  enum class Outcome { kNone, kFailed, kCancelled, kHungUp, kPeerHungUp, kClosed };

  bool isClosed() const { return !session && !invite; }

  // The callee's responses to the INVITE; and either side's to the last request that the habits have left unanswered.
  bool answer(int status, const std::string& sdp = {});
  bool answerRequest(int status, const std::string& sdp = {});

  // The caller's.
  bool ack();
  bool cancel();

  bool reInvite(const std::string& sdp);
  bool cancelReInvite();
  bool update(const std::string& sdp);
  bool info(const std::string& text);
  // A request of any other method, without a body.
  bool request(const std::string& method);
  bool refer(const std::string& target);
  bool notifyProgress(const std::string& statusLine, const std::string& subscriptionState);
  bool hangUp();
  // Lets go of the library's objects and sends nothing.
  void close();

  // Empty until the call has a dialog; of a forked call, the one that was heard of last.
  std::string dialogId;
  bool isEstablished = false;
  // The first way in which it ended.
  Outcome outcome = Outcome::kNone;

  // One of the two is set until the call is closed.
  std::unique_ptr<SessionService> session;
  RequestHandler* invite = nullptr;

 private:
  friend class Phone;

  explicit Call(Phone& phone) : m_phone(phone) {}

  template <typename Operation>
  bool perform(Operation operation);
  SessionParty& party() const;
  const char* id() const { return dialogId.empty() ? nullptr : dialogId.c_str(); }

  Phone& m_phone;
  bool m_isCancelled = false;
  bool m_isHangingUp = false;
  std::vector<std::unique_ptr<SessionService>> m_sentReInvites;
  // Handlers of the peer's re-INVITEs, and the request that waits for answerRequest.
  std::vector<RequestHandler*> m_receivedReInvites;
  Weak<RequestHandler> m_unanswered;
};

using CallPtr = std::shared_ptr<Call>;

inline constexpr const char* kPhoneSdp =
    "v=0\r\no=- 1 1 IN IP4 192.0.2.9\r\ns=-\r\nc=IN IP4 192.0.2.9\r\nt=0 0\r\nm=audio 49170 RTP/AVP 0\r\n";

class Phone : private SipListener, private RequestListener {
 public:
  // What the phone does by itself. A status of 0 leaves the answer to the test.
  struct Habits {
    int answersInvite = 0;
    int answersReInvite = 200;
    int answersOthers = 200;
    // A request that the habits leave unanswered is closed at once, without an answer, instead of waiting.
    bool closesUnanswered = false;
    bool acknowledges = true;  // every 200 to an INVITE; one that has crossed a CANCEL also gets a BYE
    bool closesEndedCalls = true;
    bool remembersEvents = true;
  };

  // Starts the library on `task`, which has a dispatcher, and listens on the device's port.
  explicit Phone(host::Task& task, RZ_SIP_MIREL_ID registration = kMirelNormal);
  ~Phone() override;

  host::Task& task() const { return m_task; }
  RequestProcessor& processor() const { return *m_processor; }
  const std::string& uri() const { return m_task.device().identity.publicUserId; }

  // Null when the library refuses. `prepare` runs between InviteEx and InviteExSend.
  CallPtr call(const std::string& uri, const std::string& sdp = kPhoneSdp,
               const std::function<void(SessionService&)>& prepare = {});
  size_t openCalls() const { return m_calls.size(); }
  void closeCalls();

  // The types of the events since the last call.
  std::vector<RzeSipSessionEventType> takeEvents();

  Habits habits;
  std::vector<Heard> heard;
  // The call that was received last.
  CallPtr incoming;
  // Runs after the habits have had their turn, and may do anything with the call.
  std::function<void(const CallPtr&, const Heard&)> onEvent;

 private:
  friend class Call;

  void notifySessionEvent(SipSessionEvent& event) override;
  void NotifyRequest(RequestHandler* handler, rzErrorCodes code) override;

  CallPtr newCall();
  CallPtr callOf(const SipSessionEvent& event);
  void noteDialog(Call& call, const char* dialogId);
  std::unique_ptr<SessionService> openSession(Call& call, const std::string& uri);
  void dropSession(std::unique_ptr<SessionService>& session);
  void takeRequest(Call* call, RequestHandler& handler, const Heard& request);
  void takeInviteOutcome(Call& call, SessionService& session, const Heard& outcome);
  void takeOutcome(Call& call, CommonComponentsBase& subject, const Heard& outcome);
  void closeReceivedReInvite(Call& call, const CommonComponentsBase* handler);
  void end(Call& call, Call::Outcome outcome);

  host::Task& m_task;
  std::unique_ptr<RequestProcessor> m_processor;
  std::unordered_map<const Call*, CallPtr> m_calls;
  std::unordered_map<const CommonComponentsBase*, Call*> m_callsByService;
  std::unordered_map<std::string, Call*> m_callsByDialog;
};

// A phone with its own task and dispatcher. Two of them talk directly when each is the other's outbound proxy.
struct Handset {
  Handset(host::World& world, host::Device device) : task(world, std::move(device)) {}

  host::Task task;
  host::Dispatcher dispatcher{task};
  Phone phone{task};
};

}  // namespace vesk::test
