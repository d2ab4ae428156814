// call PORT URI: calls URI from a loopback port, and hangs up as soon as the call is answered.
#include <cstdio>
#include <string>

#include "host/dispatcher/Dispatcher.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/inc/SessionService.h"

// Hangs up at the answer. The call is over with the 200 to the BYE, or when it fails.
struct Caller : SipListener {
  void notifySessionEvent(SipSessionEvent& event) override {
    if (event.needsReceive()) event.data()->Receive();
    switch (event.type()) {
      case kEventEstablished:  // Ack and Bye give 0 once they have sent their request
        hasFailed = event.session()->Ack(event.dialogId()) != 0 || event.session()->Bye(event.dialogId()) != 0;
        return;
      case kEventCallerEnded:
        hasEnded = true;
        return;
      case kEventFailed:
      case kEventTimedOut:
      case kEventTransportLost:
      case kEventRegistrationRestoration:
        hasFailed = true;
        return;
      default:
        return;
    }
  }
  bool isOver() const { return hasEnded || hasFailed; }

  bool hasEnded = false;
  bool hasFailed = false;
};

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: call PORT URI\n", stderr);
    return 2;
  }

  // On Linux, the host plays the phone and the component that carries SIP.
  const auto world = vesk::host::makeRealWorld();
  vesk::host::Task phone(*world, {.sipPort = static_cast<uint16_t>(std::stoi(argv[1]))});
  // Without an outbound proxy, each request goes to its own next hop: the INVITE to the URI, the ACK and the BYE to
  // the callee's Contact.
  phone.device().config.normal.outboundProxy = "";
  vesk::host::Dispatcher dispatcher(phone);
  const vesk::host::Task::Scope onPhone(phone);
  phone.start();

  // Open gives a VESK_EXCEPTION_CODES value, kErrNone when done.
  RequestProcessor endpoint;
  if (endpoint.Open((std::string("sip:") + argv[1]).c_str(), 0, nullptr) != kErrNone) {
    std::puts("cannot open the endpoint");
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

  if (isSent) world->runUntil([&] { return caller.isOver(); }, std::chrono::seconds(35));
  call.Close();
  endpoint.Close(nullptr);
  std::puts(caller.hasEnded ? "called and hung up" : isSent ? "the call has failed" : "cannot send the INVITE");
  return caller.hasEnded ? 0 : 1;
}
