// A live endpoint on the request services. Besides the network's steps (Script.h) the layer above takes these:
//
//   O body     sends OPTIONS                M body   sends a MESSAGE, or without a body the kept one again
//   P body     publishes, or refreshes      Q        removes the publication
//   R status   answers the latest request   D method sends a request in the dialog of the latest INVITE
//   F          refreshes that session       K        takes a response from each service
//   C, S       closes that INVITE's handler, or the latest one
//   X          replaces the services        Z        deletes the endpoint
//   A outcome  scripts the SIM's answer     L step   takes that step inside the next callback

#include "imscore/sipcore/inc/SipInstantMessageService.h"
#include "imscore/sipcore/inc/SipOptionService.h"
#include "imscore/sipcore/inc/SipPublishService.h"
#include "tests/fuzz/Script.h"
#include "tests/support/ServiceFlow.h"

namespace vesk::test {
namespace {

constexpr const char* kType = "text/plain";

class RequestServices : public ServiceFlow {
 public:
  void play(std::span<const uint8_t> input) {
    task.device().sim.answerDelayMs = 10;
    task.device().config.sip.initialAuth = static_cast<KelInitialAuth>(input.size() % 3);
    start();
    const rzSessionTimerConfigParams timer{.m_nSessionExpires = 90, .m_nMinSE = 90, .m_bStandAloneTimer = 1};
    if (input.size() % 2) processor->EnableSessionTimer(&timer);
    replaceServices();
    above.onReport = [this](SipCommonComponentsBase&, rzErrorCodes) { inCallback(); };
    above.onRequest = [this](SipRequestHandler& handler, rzErrorCodes code) {
      if (code == kCcInviteReceived) m_call = &handler;
      inCallback();
    };

    Script(world, bob).play(input, [this](char letter, std::string_view argument) {
      step(letter, std::string(argument));
    });
    above.onReport = nullptr;
    above.onRequest = nullptr;
  }

 private:
  void TestBody() override {}

  void inCallback() {
    const std::string next = std::exchange(m_nextCallbackStep, {});
    if (!next.empty()) step(next.front(), next.substr(1));
  }

  void step(char letter, const std::string& argument) {
    SipRequestHandler* latest = above.handlers.empty() ? nullptr : above.handlers.back().get();
    if (letter == 'O') sendOptions(argument);
    if (letter == 'M') sendMessage(argument);
    if (letter == 'P') publish(argument);
    if (letter == 'Q' && m_publish->UnPublishEx() == 0) m_publish->UnPublishExSend();
    if (letter == 'R') answer(latest, Script::number(argument), "v=0\r\n");
    if (letter == 'D' && m_call) sendInDialog(argument, false);
    if (letter == 'F' && m_call) sendInDialog("UPDATE", true);
    if (letter == 'K') receive();
    if (letter == 'C' && m_call) m_call->Close();
    if (letter == 'S' && latest) latest->Close();
    if (letter == 'X' && processor) replaceServices();
    if (letter == 'Z') processor.reset();
    if (letter == 'A')
      sim().script({static_cast<eAUTH_MSG>(Script::number(argument)), {{argument.begin(), argument.end()}}});
    if (letter == 'L') m_nextCallbackStep = argument;
  }

  void replaceServices() {
    m_options = open<SipOptionService>();
    m_message = open<SipInstantMessageService>();
    m_publish = open<SipPublishService>();
  }

  void sendOptions(const std::string& body) {
    m_options->OptionEx();
    m_options->SetHeader("Content-Type", kType, nullptr);
    m_options->setMessageBody(body.c_str());
    m_options->OptionExSend();
  }

  void sendMessage(const std::string& body) {
    if (m_message->InstantMessageEx() != 0) return;
    m_message->SetHeader("Content-Type", kType, nullptr);
    const std::string_view content = body.empty() ? m_message->keptBody()->bytes() : body;
    m_message->InstantMessageExSend(content.data(), static_cast<unsigned int>(content.size()));
  }

  void publish(const std::string& body) {
    m_publish->SetHeader("Event", "presence", nullptr);
    m_publish->Publish(kType, body.empty() ? nullptr : body.c_str(), std::to_string(body.size()).c_str());
  }

  void sendInDialog(const std::string& method, bool refreshes) {
    if (m_call->GenericMessageEx(method.c_str()) != 0) return;
    if (refreshes) m_call->SetAsSessionRefreshRequest();
    m_call->SetHeader("Content-Type", kType, nullptr);
    m_call->GenericMessageExSend("body", 4);
  }

  void receive() {
    m_options->Receive();
    m_message->rzReceiveLastConnection();
    m_publish->Receive();
    if (m_call) m_call->Receive();
  }

  std::unique_ptr<SipOptionService> m_options;
  std::unique_ptr<SipInstantMessageService> m_message;
  std::unique_ptr<SipPublishService> m_publish;
  Weak<SipRequestHandler> m_call;
  std::string m_nextCallbackStep;
};

}  // namespace
}  // namespace vesk::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The fixture fails when the password is logged, and the fuzzer learns it from that very comparison.
  if (vesk::contains(vesk::asText({data, size}), vesk::test::kAlicePassword)) return 0;
  vesk::test::RequestServices().play({data, size});
  return 0;
}
