// call PORT URI: calls URI from a loopback port, and hangs up as soon as the call is answered.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "host/dispatcher/Dispatcher.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/inc/SessionService.h"

// Hangs up at the answer. The call is over when the BYE is accepted, or when the INVITE or the BYE fails.
struct Caller : SipListener {
  void notifySessionEvent(SipSessionEvent& event) override {
    if (event.needsReceive()) event.data()->Receive();
    switch (event.type()) {
      case kEventEstablished:  // Ack and Bye give 0 once they have sent their request
        isHangingUp = event.session()->Ack(event.dialogId()) == 0 && event.session()->Bye(event.dialogId()) == 0;
        if (!isHangingUp) outcome = "cannot hang up";
        return;
      case kEventCallerEnded:  // a 2xx to the BYE
        outcome = "called and hung up";
        return;
      case kEventRequestFailed:  // another response to the BYE
      case kEventCallerCleanUp:  // no response to the BYE
        if (isHangingUp) outcome = "the hang-up has failed";
        return;
      case kEventFailed:
      case kEventTimedOut:
      case kEventTransportLost:
      case kEventRegistrationRestoration:
        outcome = isHangingUp ? "the hang-up has failed" : "the call has failed";
        return;
      default:
        return;
    }
  }

  std::string outcome;  // empty until the call is over
  bool isHangingUp = false;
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
    std::fputs("usage: call PORT URI, where PORT is a number from 1 to 65535\n", stderr);
    return 2;
  }

  // On Linux, the host plays the phone and the component that carries SIP.
  const auto world = vesk::host::makeRealWorld();
  vesk::host::Task phone(*world, {.sipPort = *port});
  // Without an outbound proxy, each request goes to its own next hop: the INVITE to the URI, the ACK and the BYE to
  // the callee's Contact.
  phone.device().config.normal.outboundProxy = "";
  vesk::host::Dispatcher dispatcher(phone);
  bool isListening = true;
  dispatcher.observers().onListenFailed = [&](const vesk::host::Address&) { isListening = false; };
  const vesk::host::Task::Scope onPhone(phone);
  phone.start();

  // Open gives a VESK_EXCEPTION_CODES value, kErrNone when done.
  RequestProcessor endpoint;
  if (endpoint.Open((std::string("sip:") + argv[1]).c_str(), 0, nullptr) != kErrNone) {
    std::puts("cannot open the endpoint");
    return 1;
  }
  // The dispatcher listens once the endpoint is open, and reports at once a port that it cannot have.
  world->settle();
  if (!isListening) {
    std::printf("cannot listen on port %u: it is in use, or needs privileges\n", *port);
    endpoint.Close(nullptr);
    return 1;
  }
  endpoint.SetRegistrationMode(kIetfMode);
  endpoint.SetSipPublicUserId("sip:alice@example.com");

  // "private-id?target", with the endpoint's own id. InviteEx and InviteExSend give 0 when done.
  Caller caller;
  SessionService call(&endpoint);
  call.AddSipSessionListener(&caller);
  bool isSent = call.Open((std::string("?") + argv[2]).c_str()) == kErrNone && call.InviteEx() == 0;
  if (isSent) {
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    call.SetHeader("Content-Type", "application/sdp");
    isSent = call.InviteExSend(sdp.c_str(), std::to_string(sdp.size()).c_str()) == 0;
  }

  // An INVITE and a BYE without a response each take 32 s to give up.
  if (isSent) world->runUntil([&] { return !caller.outcome.empty(); }, std::chrono::seconds(70));
  call.Close();
  endpoint.Close(nullptr);
  if (isSent && caller.outcome.empty()) caller.outcome = "the call has no answer";
  std::puts(isSent ? caller.outcome.c_str() : "cannot send the INVITE");
  return caller.outcome == "called and hung up" ? 0 : 1;
}
