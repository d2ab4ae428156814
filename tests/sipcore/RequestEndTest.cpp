// However a request ends, the layer above hears of it once.

#include <tuple>

#include "framework/mirel/MirelConfig.h"
#include "imscore/sipcore/inc/SipInstantMessageService.h"
#include "imscore/sipcore/inc/SipOptionService.h"
#include "imscore/sipcore/inc/SipPublishService.h"
#include "imscore/sipcore/inc/SipSubscribeService.h"
#include "tests/sipcore/SessionFlow.h"

namespace vesk::test {
namespace {

// A send is refused by the resolver, or given up when the access network stays unknown.
enum class End {
  kAnswered2xx,
  kAnswered4xx,
  kNoAnswer,
  kSendRefused,
  kNoAccessNetwork,
  kRegistrationLost,
  kShutDown,
  kShutDownWithoutAccessNetwork,
  kSimFails,  // an AKA challenge that the SIM cannot answer
  // What comes after an end ends nothing more.
  kShutDownAfterAnswer,
  kAnsweredLate,
  kChallenged,  // a Digest challenge, which the service or the layer above answers with a new request
  // The call is cancelled while a request within it waits for its answer, which ends that request all the same.
  kAnswered2xxAfterCancel,
  kAnswered4xxAfterCancel,
};

constexpr const char* kMethods[] = {"INVITE", "re-INVITE", "BYE",     "PRACK",     "UPDATE", "INFO",
                                    "REFER",  "MESSAGE",   "OPTIONS", "SUBSCRIBE", "PUBLISH"};
constexpr End kEnds[] = {
    End::kAnswered2xx,     End::kAnswered4xx,         End::kNoAnswer,     End::kSendRefused,
    End::kNoAccessNetwork, End::kRegistrationLost,    End::kShutDown,     End::kShutDownWithoutAccessNetwork,
    End::kSimFails,        End::kShutDownAfterAnswer, End::kAnsweredLate, End::kChallenged};
// The requests that a session sends within its dialog, and a MESSAGE and a NOTIFY among them.
constexpr const char* kSessionMethods[] = {"PRACK", "UPDATE", "INFO", "REFER", "session-MESSAGE", "NOTIFY"};

// What tells the layer above that a request has ended. That the object's transactions are over is one such report only
// when nothing else told it; that the SIM has failed is none, as the network still gets an answer to its challenge.
std::size_t endsIn(const std::vector<rzErrorCodes>& reports) {
  const auto others = std::ranges::count_if(
      reports, [](rzErrorCodes code) { return code != CC_GENERIC_CLEANUP && code != kCcAkaFailed; });
  return others != 0 ? static_cast<std::size_t>(others) : std::min<std::size_t>(reports.size(), 1);
}

class RequestEnd : public SessionFlow, public testing::WithParamInterface<std::tuple<const char*, End>> {
 protected:
  std::string method() const { return std::get<0>(GetParam()); }
  // The method on the wire.
  std::string sent() const {
    const std::string m = method();
    return m == "re-INVITE" ? "INVITE" : m == "session-MESSAGE" ? "MESSAGE" : m;
  }
  End end() const { return std::get<1>(GetParam()); }

  // What the request needs before it can be sent.
  void prepare() {
    start();
    const std::string m = method();
    if (m == "PRACK") {
      bob.reply(call(), 183, reliable(1));
    } else if (m != "INVITE" && m != "MESSAGE" && m != "OPTIONS" && m != "SUBSCRIBE" && m != "PUBLISH") {
      establish();
    }
    if (m == "MESSAGE") message = open<SipInstantMessageService>();
    if (m == "OPTIONS") options = open<SipOptionService>();
    if (m == "SUBSCRIBE") subscription = open<SipSubscribeService>(nullptr);
    if (m == "PUBLISH") publication = open<SipPublishService>();
    above.reports.clear();
  }

  // The result that the service gave for the send.
  int sendRequest() {
    const std::string m = method();
    if (m == "INVITE") {
      session = open<SipSessionService>();
      if (const int result = session->InviteEx()) return result;
      session->SetHeader("Content-Type", "application/sdp", nullptr);
      return session->InviteExSend(kOffer.c_str(), std::to_string(kOffer.size()).c_str());
    }
    if (m == "re-INVITE") {
      reInvite = open<SipSessionService>();
      if (const int result = reInvite->ReInviteEx(session.get(), id())) return result;
      reInvite->SetHeader("Content-Type", "application/sdp", id());
      return reInvite->ReInviteExSend(kOffer.data(), static_cast<unsigned int>(kOffer.size()), id());
    }
    if (m == "MESSAGE") {
      if (const int result = message->InstantMessageEx()) return result;
      message->SetHeader("Content-Type", "text/plain", nullptr);
      return message->InstantMessageExSend("hi", 2);
    }
    if (m == "OPTIONS") {
      if (const int result = options->OptionEx()) return result;
      return options->OptionExSend();
    }
    if (m == "SUBSCRIBE") return subscription->Subscribe(bob.uri().c_str(), "presence");
    if (m == "PUBLISH") {
      if (const int result = publication->PublishEx()) return result;
      publication->SetHeader("Event", "presence", nullptr);
      return publication->PublishExSend("application/pidf+xml", "<presence/>", "11");
    }
    return sendInDialog();
  }

  int sendInDialog() {
    const std::string m = method();
    session->CleanAdditionalArray();
    if (m == "BYE") return session->Bye(nullptr);
    if (m == "PRACK") {
      if (const int result = session->PrackEx(nullptr, 0)) return result;
      return session->PrackExSend(nullptr, 0, nullptr, 0);
    }
    if (m == "UPDATE") {
      if (const int result = session->UpdateEx(nullptr)) return result;
      return session->UpdateExSend(nullptr, 0, nullptr);
    }
    if (m == "INFO") {
      if (const int result = session->InfoEx(nullptr)) return result;
      return session->InfoExSend(nullptr, 0, nullptr);
    }
    if (m == "session-MESSAGE" || m == "NOTIFY") {
      if (const int result = session->GenericMessageEx(sent().c_str(), nullptr)) return result;
      return session->GenericMessageExSend(nullptr, 0, nullptr);
    }
    if (const int result = session->ReferEx("<sip:carol@ims.example.com>", nullptr)) return result;
    return session->ReferExSend(nullptr, 0, nullptr);
  }

  // While the SIM works on the challenge the request goes on, and what the service says meanwhile ends nothing.
  void challengeWithFailingSim(const SipText& request) {
    task.device().sim.answerDelayMs = 100;
    sim().script({kKelAuthFailed, std::vector<uint8_t>()});
    bob.reply(request, 401, server.akaChallenge("AKAv1-MD5", 1));
    if (sim().pendingRequests() != 0) above.reports.clear();
  }

  // What the CANCEL brings is the CANCEL's own, and no part of the count.
  void cancelCall() {
    session->Cancel();
    if (method() == "PRACK") bob.reply(bob.expect("CANCEL"), 200);
    above.reports.clear();
  }

  // What a success brings for every method.
  Extras grant() const { return {.headers = {"Expires: 600", "SIP-ETag: e1", "Contact: <" + bob.contact() + ">"}}; }

  void answerResend(const SipText& challenged) {
    const std::vector<SipText> sent = bob.drain(100ms);
    const auto resent = std::ranges::find_if(sent, [&](const SipText& m) { return m.method() == challenged.method(); });
    if (resent != sent.end()) bob.reply(*resent, 200, grant());
  }

  std::unique_ptr<SipInstantMessageService> message;
  std::unique_ptr<SipOptionService> options;
  std::unique_ptr<SipSubscribeService> subscription;
  std::unique_ptr<SipPublishService> publication;
};

TEST_P(RequestEnd, IsReportedOnce) {
  prepare();
  if (end() == End::kSendRefused) task.device().config.normal.outboundProxy = "nowhere.example.com";
  if (end() == End::kRegistrationLost) loseRegistration();
  const bool withoutAccess = end() == End::kNoAccessNetwork || end() == End::kShutDownWithoutAccessNetwork;
  if (withoutAccess) task.device().access.mcc.clear();
  const int result = sendRequest();

  SipText request;
  if (end() != End::kSendRefused && !withoutAccess && end() != End::kRegistrationLost) {
    request = bob.expect(sent());
  }
  switch (end()) {
    case End::kAnswered2xx:
      bob.reply(request, method() == "REFER" ? 202 : 200, grant());
      break;
    case End::kAnswered4xx:
    case End::kShutDownAfterAnswer:
      bob.reply(request, 486);
      break;
    case End::kAnsweredLate:
      // The call that a PRACK belongs to outlasts the wait.
      if (method() == "PRACK") bob.reply(invite, 200);
      bob.drain(5min);
      bob.reply(request, 200, grant());
      break;
    case End::kSimFails:
      challengeWithFailingSim(request);
      break;
    case End::kChallenged:
      bob.reply(request, 401, server.challenge());
      answerResend(request);
      break;
    case End::kAnswered2xxAfterCancel:
    case End::kAnswered4xxAfterCancel:
      cancelCall();
      bob.reply(request, end() == End::kAnswered4xxAfterCancel ? 486 : method() == "REFER" ? 202 : 200);
      break;
    default:
      break;
  }
  // The INVITE that the PRACK belongs to ends by itself, and is no part of the count.
  if (method() == "PRACK") bob.reply(invite, 200);
  if (end() == End::kShutDown || end() == End::kShutDownWithoutAccessNetwork || end() == End::kShutDownAfterAnswer) {
    task.stop();
  } else {
    bob.drain(5min);
    MirelConfig_SO::Instance()->SetSipRegistrationStatus(1, kMirelNormal);
  }
  if (method() == "PRACK") std::erase(above.reports, kCcInviteOk);

  const bool refusedAtOnce = result != 0;
  EXPECT_EQ(endsIn(above.reports) + (refusedAtOnce ? 1 : 0), 1u)
      << "result " << result << ", reports " << testing::PrintToString(above.reports);
  // The transactions of the request are over once.
  EXPECT_LE(std::ranges::count(above.reports, CC_GENERIC_CLEANUP), 1) << testing::PrintToString(above.reports);
}

std::string caseName(const testing::TestParamInfo<std::tuple<const char*, End>>& info) {
  constexpr const char* kEndNames[] = {
      "Answered2xx",
      "Answered4xx",
      "NoAnswer",
      "SendRefused",
      "NoAccessNetwork",
      "RegistrationLost",
      "ShutDown",
      "ShutDownWithoutAccessNetwork",
      "SimFails",
      "ShutDownAfterAnswer",
      "AnsweredLate",
      "Challenged",
      "Answered2xxAfterCancel",
      "Answered4xxAfterCancel",
  };
  std::string name = std::get<0>(info.param);
  std::erase(name, '-');
  return name + "_" + kEndNames[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, RequestEnd,
                         testing::Combine(testing::ValuesIn(kMethods), testing::ValuesIn(kEnds)), caseName);
INSTANTIATE_TEST_SUITE_P(InCancelledCall, RequestEnd,
                         testing::Combine(testing::ValuesIn(kSessionMethods),
                                          testing::Values(End::kAnswered2xxAfterCancel, End::kAnswered4xxAfterCancel)),
                         caseName);

}  // namespace
}  // namespace vesk::test
