// A phone on the exported services. Besides the network's steps (Script.h) its user takes these, on the latest call:
//
//   N  places a call      R status  answers it      X  cancels      B  hangs up      C  closes
//   I  re-INVITE          P  UPDATE                 F  INFO         E  REFER         Y  NOTIFY
//   M  sends a MESSAGE    S  subscribes             Z  closes those two services
//   L step  takes that step inside the next event

#include "imscore/inc/InstantMessageService.h"
#include "imscore/inc/SubscribeService.h"
#include "tests/fuzz/Script.h"
#include "tests/support/FlowTest.h"
#include "tests/support/Phone.h"

namespace vesk::test {
namespace {

class Services : public FlowTest, private ResponseListener, private RequestListener {
 public:
  void play(std::span<const uint8_t> input) {
    world.wire().addName("bob.test", kBobIp);
    m_phone.emplace(task);
    if (input.size() % 2) enableSessionTimer();
    m_phone->onEvent = [this](const CallPtr& call, const Heard&) {
      m_call = call;
      takeCallbackStep();
    };

    Script(world, bob).play(input, [this](char letter, std::string_view argument) { step(letter, argument); });
    m_nextCallbackStep.clear();
    closeServices();
    m_phone->closeCalls();
    // Requests that were still waiting for an address may bring new calls.
    world.runFor(10min);
    m_phone->closeCalls();
    EXPECT_EQ(m_phone->processor().sessionStateCount(), 0u);
  }

 private:
  void TestBody() override {}

  void enableSessionTimer() {
    const rzSessionTimerConfigParams settings{.m_nSessionExpires = 90, .m_nMinSE = 90};
    m_phone->processor().EnableSessionTimer(&settings);
  }

  void NotifyResponse(CommonComponentsBase* source, rzErrorCodes) override {
    source->Receive();
    takeCallbackStep();
  }

  void NotifyRequest(RequestHandler* handler, rzErrorCodes) override {
    handler->InitResponse(200);
    handler->RzSendMessage();
    handler->Close();
    takeCallbackStep();
  }

  void takeCallbackStep() {
    const std::string next = std::exchange(m_nextCallbackStep, {});
    if (!next.empty()) step(next.front(), std::string_view(next).substr(1));
  }

  void step(char letter, std::string_view argument) {
    if (letter == 'N') m_call = m_phone->call(bob.uri());
    if (letter == 'M') sendMessage();
    if (letter == 'S') subscribe();
    if (letter == 'Z') closeServices();
    if (letter == 'L') m_nextCallbackStep = argument;
    if (const CallPtr call = m_call) stepInCall(*call, letter, argument);
  }

  static void stepInCall(Call& call, char letter, std::string_view argument) {
    if (letter == 'R') call.answer(Script::number(argument), kPhoneSdp);
    if (letter == 'X') call.isEstablished ? call.cancelReInvite() : call.cancel();
    if (letter == 'B') call.hangUp();
    if (letter == 'C') call.close();
    if (letter == 'I') call.reInvite(kPhoneSdp);
    if (letter == 'P') call.update(kPhoneSdp);
    if (letter == 'F') call.info("info");
    if (letter == 'E') call.refer("sip:carol@ims.example.com");
    if (letter == 'Y') call.notifyProgress("SIP/2.0 200 OK", "terminated");
  }

  template <typename Service>
  Service& opened(std::unique_ptr<Service>& service) {
    if (!service) {
      service = std::make_unique<Service>(&m_phone->processor());
      service->SetResponseListener(this);
      service->SetRequestListener(this);
      service->Open(("alice?" + bob.uri()).c_str());
    }
    return *service;
  }

  void sendMessage() {
    InstantMessageService& service = opened(m_messages);
    if (service.InstantMessageEx() != 0) return;
    service.SetHeader("Content-Type", "text/plain");
    service.InstantMessageExSend("hello", 5);
  }

  void subscribe() {
    SubscribeService& service = opened(m_subscription);
    if (service.Subscribe(bob.uri().c_str(), "reg") != 0) service.UnSubscribe(bob.uri().c_str(), "reg");
  }

  void closeServices() {
    if (const auto service = std::move(m_messages)) service->Close();
    if (const auto service = std::move(m_subscription)) service->Close();
  }

  std::optional<Phone> m_phone;
  CallPtr m_call;
  std::unique_ptr<InstantMessageService> m_messages;
  std::unique_ptr<SubscribeService> m_subscription;
  std::string m_nextCallbackStep;
};

}  // namespace
}  // namespace vesk::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::test::Services().play({data, size});
  return 0;
}
