// call PORT PROXY-PORT URI: calls URI from a loopback port, and hangs up as soon as the call is answered.
#include <cstdio>
#include <string>

#include "host/dispatcher/Dispatcher.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/inc/SessionService.h"

struct Caller : SipListener {
  void notifySessionEvent(SipSessionEvent& event) override {
    if (event.needsReceive()) event.data()->Receive();
    if (event.type() == kEventEstablished) {
      event.session()->Ack(event.dialogId());
      event.session()->Bye(event.dialogId());
    }
    hasEnded |= event.type() == kEventCallerEnded;
  }
  bool hasEnded = false;
};

int main(int argc, char** argv) {
  if (argc != 4) return 2;

  // On Linux, the host plays the phone and the component that carries SIP.
  const auto world = vesk::host::makeRealWorld();
  vesk::host::Task phone(*world, {.sipPort = static_cast<uint16_t>(std::stoi(argv[1]))});
  phone.device().config.normal.outboundProxyPort = std::stoi(argv[2]);
  vesk::host::Dispatcher dispatcher(phone);
  const vesk::host::Task::Scope onPhone(phone);
  phone.start();

  RequestProcessor endpoint;
  endpoint.Open((std::string("sip:") + argv[1]).c_str(), 0, nullptr);
  endpoint.SetRegistrationMode(kIetfMode);
  endpoint.SetSipPublicUserId("sip:alice@example.com");

  Caller caller;
  SessionService call(&endpoint);
  call.AddSipSessionListener(&caller);
  call.Open((std::string("?") + argv[3]).c_str());  // "private-id?target", with the endpoint's own id
  call.InviteEx();
  const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  call.SetHeader("Content-Type", "application/sdp");
  call.InviteExSend(sdp.c_str(), std::to_string(sdp.size()).c_str());

  world->runUntil([&] { return caller.hasEnded; }, std::chrono::seconds(35));
  call.Close();
  endpoint.Close(nullptr);
  std::puts(caller.hasEnded ? "called and hung up" : "the call has failed");
  return caller.hasEnded ? 0 : 1;
}
