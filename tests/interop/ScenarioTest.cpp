// vesk-ua answers the SIPp scenarios of this folder, a call over IPv6, and another vesk-ua that compresses.

#include <gmock/gmock.h>

#include "host/dispatcher/Transport.h"
#include "tests/interop/Sipp.h"
#include "tests/support/Process.h"

namespace vesk::test {
namespace {

using host::Protocol;
using testing::HasSubstr;

// Plays SIPp scenario files against a vesk-ua process, then lets two vesk-ua processes call each
// other with the test as relay between them. In both cases the answering side starts first and has
// to print that it is answering before the caller starts. Both sides are told how many calls to
// expect, so they end by themselves and their exit statuses give the verdict.
constexpr const char* kUserAgent = VESK_PROGRAMS_DIR "/vesk-ua";

class PeerScenario : public testing::Test {
 protected:
  void play(const std::string& scenario, Protocol protocol, const std::string& ip = "127.0.0.1") {
    SCOPED_TRACE(scenario);
    const uint16_t port = freePort();
    // Built through an Address because ip may be IPv6, which cannot be joined to a port by a bare
    // colon.
    const std::string address = host::toString(host::makeAddress(ip, port));
    Process callee({kUserAgent, "--listen", address, "--count", "2", "--trace", "answer"});
    ASSERT_TRUE(callee.awaitOutput(*world, "answering")) << callee.output();

    const std::string file = VESK_TESTS_DIR "/interop/scenarios/" + scenario + ".xml";
    Process caller(sipp(protocol, freePort(), 2, {"-sf", file, address}, ip));
    // Fatal, because a callee that has not had its 2 calls would still be waiting for them.
    ASSERT_EQ(caller.wait(*world), 0) << caller.output() << callee.output();
    EXPECT_EQ(callee.wait(*world), 0) << callee.output();
  }

  const std::unique_ptr<host::World> world = host::makeRealWorld();
};

TEST_F(PeerScenario, PrackCancelReInviteAndRefresh) {
  for (const char* scenario : {"prack", "cancel", "reinvite", "refresh"}) {
    play(scenario, Protocol::kUdp);
    play(scenario, Protocol::kTcp);
  }
}

TEST_F(PeerScenario, CallsOverIpv6) {
  // Binding to port 0 only probes for IPv6; the socket is a temporary and is gone before play
  // starts.
  if (!world->wire().bind(host::makeAddress("::1", 0), [](auto&&...) {})) GTEST_SKIP() << "no IPv6 on loopback";
  play("reinvite", Protocol::kUdp, "::1");
}

// The test relays the datagrams, to see what is really on the wire.
TEST_F(PeerScenario, TwoUserAgentsCallWithSigComp) {
  const host::Address bob = host::makeAddress("127.0.0.1", freePort());
  const host::Address alice = host::makeAddress("127.0.0.1", freePort());
  std::vector<std::string> relayed;
  // Declared apart from the bind because the handler sends through relay itself, which it reads
  // when a datagram arrives. It passes each datagram on to bob, whoever sent it.
  std::unique_ptr<host::DatagramSocket> relay;
  relay = world->wire().bind(host::makeAddress("127.0.0.1", freePort()), [&](const auto&, std::string_view datagram) {
    relayed.emplace_back(datagram);
    relay->send(bob, datagram);
  });

  Process callee({kUserAgent, "--sigcomp", "--listen", host::toString(bob), "--count", "1", "answer"});
  ASSERT_TRUE(callee.awaitOutput(*world, "answering")) << callee.output();
  Process caller({kUserAgent, "--sigcomp", "--listen", host::toString(alice), "--proxy", host::toString(relay->local()),
                  "call", "sip:bob@" + host::toString(bob)});
  EXPECT_EQ(caller.wait(*world), 0) << caller.output();
  EXPECT_EQ(callee.wait(*world), 0) << callee.output();

  // Each also holds for an empty list, so this count shows that the call did pass through the
  // relay.
  EXPECT_GE(relayed.size(), 3u);
  // A plain SIP message has this version in its first line.
  EXPECT_THAT(relayed, testing::Each(testing::Not(HasSubstr("SIP/2.0"))));
}

}  // namespace
}  // namespace vesk::test
