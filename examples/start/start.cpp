// start PORT URI: starts the library as a device's platform does, and asks URI for its capabilities with OPTIONS.
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/dispatcher/Dispatcher.h"
#include "imscore/inc/OptionService.h"
#include "imscore/inc/RequestProcessor.h"
#include "platform/KelTask.h"

// A component that lives on the library's task. It calls the library only from the library's callbacks: it makes its
// endpoint and its service in onStarted, and closes them from its listener once its request has its outcome.
class Component : public KelStartObject, public ResponseListener {
 public:
  Component(uint16_t port, std::string target) : m_port(port), m_target(std::move(target)) {}

  // The library has made its framework on the task, and the component may make its objects.
  void onStarted(int /*param*/) override {
    m_endpoint = std::make_unique<RequestProcessor>();
    if (m_endpoint->Open(("sip:" + std::to_string(m_port)).c_str(), 0, nullptr) != kErrNone) {
      return finish("cannot open the endpoint");
    }
    m_endpoint->SetRegistrationMode(kIetfMode);
    m_endpoint->SetSipPublicUserId("sip:alice@example.com");

    m_options = std::make_unique<OptionService>(m_endpoint.get());
    m_options->SetResponseListener(this);
    // Open gives kErrNone, OptionEx and OptionExSend 0, when done.
    const bool isSent = m_options->Open(("?" + m_target).c_str()) == kErrNone && m_options->OptionEx() == 0 &&
                        m_options->OptionExSend() == 0;
    if (!isSent) finish("cannot send the OPTIONS");
  }

  // A listener may close and delete the service that calls it.
  void NotifyResponse(CommonComponentsBase* /*source*/, rzErrorCodes code) override {
    if (code == kCcOptionsOk) finish("the target has answered");
    if (code == kCcOptionsFailed) finish("the target has not answered");  // another final response, or none
  }

  // Closes what the component has made, on the library's task: the services before their endpoint.
  void finish(const std::string& text) {
    m_options.reset();
    if (m_endpoint) m_endpoint->Close(nullptr);
    m_endpoint.reset();
    outcome = text;
  }

  std::string outcome;  // empty until the component has finished

 private:
  uint16_t m_port;
  std::string m_target;
  std::unique_ptr<RequestProcessor> m_endpoint;
  std::unique_ptr<OptionService> m_options;
};

// The port that `text` gives, or nothing unless it is a number from 1 to 65535.
std::optional<uint16_t> portOf(std::string_view text) {
  uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port == 0) return std::nullopt;
  return port;
}

int main(int argc, char** argv) {
  const std::optional<uint16_t> port = argc == 3 ? portOf(argv[1]) : std::nullopt;
  if (!port) {
    std::fputs("usage: start PORT URI, where PORT is a number from 1 to 65535\n", stderr);
    return 2;
  }

  // The host plays the device's platform, and the dispatcher the component that carries SIP.
  const auto world = vesk::host::makeRealWorld();
  vesk::host::Task phone(*world, {.sipPort = *port});
  phone.device().config.normal.outboundProxy = "";
  vesk::host::Dispatcher dispatcher(phone);
  bool isListening = true;
  dispatcher.observers().onListenFailed = [&](const vesk::host::Address&) { isListening = false; };

  // What a device's platform does: it posts the start message, with the component, to the library's task.
  Component component(*port, argv[2]);
  phone.post(kKelMsgAppInit, 0, &component);

  // An OPTIONS without a response takes 32 s to give up.
  world->runUntil([&] { return !component.outcome.empty() || !isListening; }, std::chrono::seconds(40));
  // On a device the component would hear of these from the dispatcher and from its platform, on its task. It closes
  // what it has made before the library stops.
  if (component.outcome.empty()) {
    const std::string reason =
        isListening ? "the component has not finished"
                    : "cannot listen on port " + std::to_string(*port) + ": it is in use, or needs privileges";
    phone.post([&] { component.finish(reason); });
    world->settle();
  }
  std::puts(component.outcome.c_str());
  return component.outcome == "the target has answered" ? 0 : 1;
}
