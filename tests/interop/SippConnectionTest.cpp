// SIPp against the connection classes, on real sockets.

#include "tests/interop/Sipp.h"
#include "tests/support/ConnectionFlow.h"
#include "tests/support/Process.h"

namespace vesk::test {
namespace {

using host::Protocol;

// Lets SIPp call the connection classes and be called by them over loopback sockets, each way once
// over UDP and once over TCP. The phone lives in the test's own process on a task of world, while
// SIPp is a separate process, so each wait is given world to keep the phone working meanwhile. The
// constructor configures the device, starts the task and opens a notifier for alice, which both
// tests use.
constexpr int kCalls = 3;
// Serves as the answer in AnswersCalls and as the offer in PlacesCalls.
constexpr std::string_view kSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n";

class SippAndConnections : public testing::TestWithParam<Protocol> {
 protected:
  SippAndConnections() {
    task.device() = phoneAt("127.0.0.1", "alice", "127.0.0.1");
    task.device().sipPort = ownPort;
    task.device().config.normal.outboundProxyPort = sippPort;
    // This threshold is what moves the phone's requests to TCP; the UDP runs keep the device's own
    // value.
    if (GetParam() == Protocol::kTcp) task.device().config.sip.tcpThreshold = 1;
    task.start();

    connector = make<Connector>();
    notifier.reset(static_cast<SipConnectionNotifier*>(open("sip:" + std::to_string(ownPort))));
    notifier->SetRegistrationMode(kIetfMode);
    notifier->SetSipPublicUserId("sip:alice@127.0.0.1");
    notifier->setListener(&app);
  }

  // The URI decides the kind of connection, and the caller casts to it: "sip:" with a bare port
  // gives the notifier, an address with user and host a client connection.
  SipConnection* open(const std::string& uri) {
    const rzSipConnectorInitParams params{.uri = uri.c_str()};
    return connector->open(&params, nullptr);
  }

  // Forgets earlier statuses first, or the 200 of the INVITE would pass for that of the BYE. A 180
  // followed by 200 succeeds; a final status other than 200 ends in false after the 60 s.
  bool sendAndAwaitOk(SipClientConnection& request) {
    app.statuses.clear();
    request.setListener(&app);
    request.send();
    return world->runUntil([this] { return !app.statuses.empty() && app.statuses.back() == 200; }, 60s);
  }

  // First, so that it is destroyed after the other members have let go of what they hold. In the
  // same way app outlives the notifier that has it as listener.
  LeakCheck leakCheck;
  LogCapture log;
  const uint16_t ownPort = freePort();
  const uint16_t sippPort = freePort();
  const std::unique_ptr<host::World> world = host::makeRealWorld();
  host::Task task{*world};
  host::Task::Scope scope{task};
  host::Dispatcher dispatcher{task};
  RecordingApp app;
  std::unique_ptr<SipConnectionNotifier> notifier;
  std::unique_ptr<Connector> connector;
};

TEST_P(SippAndConnections, AnswersCalls) {
  app.onRequest = [](SipServerConnection& request) {
    // A BYE may come with its final response already given, and a request takes only one.
    if (request.hasMethod("BYE") && !request.hasFinalResponse()) respond(&request, 200);
    if (!request.hasMethod("INVITE")) return;
    respond(&request, 180);
    respond(&request, 200, kSdp);
  };
  Process caller(sipp(GetParam(), sippPort, kCalls, {"-sn", "uac", "127.0.0.1:" + std::to_string(ownPort)}));
  EXPECT_EQ(caller.wait(*world), 0) << caller.output();
  EXPECT_THAT(app.methods, testing::Contains("BYE").Times(kCalls));
  app.releaseRequests();
}

TEST_P(SippAndConnections, PlacesCalls) {
  Process callee(sipp(GetParam(), sippPort, kCalls, {"-sn", "uas"}));
  ASSERT_TRUE(callee.awaitPort(*world, sippPort)) << callee.output();

  for (int call = 0; call < kCalls; ++call) {
    auto* invite = static_cast<SipClientConnection*>(open("sip:service@127.0.0.1:" + std::to_string(sippPort)));
    invite->initRequest("INVITE", notifier.get());
    setBody(*invite, kSdp);
    ASSERT_TRUE(sendAndAwaitOk(*invite));
    // The ACK of a 2xx is a request of its own, which the application sends here.
    invite->initAck();
    invite->send();

    const OpenConnection<SipClientConnection> bye(invite->receiveDialog()->getNewClientConnection("BYE"));
    ASSERT_TRUE(bye && sendAndAwaitOk(*bye));
    connector->close(invite);
  }
  EXPECT_EQ(callee.wait(*world), 0) << callee.output();
}

INSTANTIATE_TEST_SUITE_P(Over, SippAndConnections, testing::Values(Protocol::kUdp, Protocol::kTcp),
                         [](const auto& info) { return info.param == Protocol::kUdp ? "Udp" : "Tcp"; });

}  // namespace
}  // namespace vesk::test
