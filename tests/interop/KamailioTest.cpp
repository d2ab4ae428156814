// vesk-ua processes that register with Kamailio, and reach each other and its presence server through it.

#include <gmock/gmock.h>

#include <csignal>

#include "tests/support/Process.h"

namespace vesk::test {
namespace {

using testing::HasSubstr;
using Words = std::vector<std::string>;

// Starts a Kamailio on a free loopback port for each test and runs vesk-ua processes that register
// with it. SetUp waits for the proxy's port, so an agent started in a test body finds it there.
// Agents are judged by exit status and output, the proxy by the lines it prints about alice's
// requests. overTcp has to be set before the first agent starts, since each agent's command line
// is built from it.
class PeerKamailio : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(kamailio.awaitPort(*world, port)) << kamailio.output(); }

  // Each agent listens on a free port of its own, so bob and alice can run side by side. rest
  // holds further options, then the command and its operands, so it goes last.
  Process userAgent(const std::string& user, const Words& rest, const std::string& password = "open-sesame") const {
    Words command{VESK_PROGRAMS_DIR "/vesk-ua",
                  "--register",
                  "--proxy",
                  address,
                  "--id",
                  uriOf(user),
                  "--listen",
                  "127.0.0.1:" + std::to_string(freePort())};
    if (overTcp) command.emplace_back("--tcp");
    command.insert(command.end(), rest.begin(), rest.end());
    return Process(command, {"VESK_PASSWORD=" + password});
  }

  // Runs a user agent to its end, which has to be a success, and gives its output.
  std::string succeeds(const std::string& user, const Words& rest) {
    Process agent = userAgent(user, rest);
    // EXPECT, because gtest's fatal assertions cannot be used in a function that returns a value.
    EXPECT_EQ(agent.wait(*world), 0) << agent.output() << kamailio.output();
    return agent.output();
  }

  static std::string uriOf(const std::string& user) { return "sip:" + user + "@ims.example.com"; }

  void talkThroughTheProxy() {
    Process bob = userAgent("bob", {"--trace", "answer"});
    // Alice's requests need a registered, listening bob, so nothing is sent before he says so.
    ASSERT_TRUE(bob.awaitOutput(*world, "answering")) << bob.output() << kamailio.output();
    succeeds("alice", {"options", uriOf("bob")});
    succeeds("alice", {"message", uriOf("bob"), "Hello through the proxy"});
    succeeds("alice", {"--count", "2", "call", uriOf("bob")});
    // Bob was given no --count, so the signal is what ends him, and it has to be a clean end.
    bob.signal(SIGTERM);
    EXPECT_EQ(bob.wait(*world), 0) << bob.output();

    EXPECT_THAT(bob.output(), HasSubstr("Hello through the proxy"));
    const std::string transport = overTcp ? "tcp" : "udp";
    for (const std::string method : {"REGISTER", "OPTIONS", "MESSAGE", "INVITE"}) {
      EXPECT_THAT(kamailio.output(), HasSubstr(method + " from alice is authentic"));
    }
    // The leading space matters: "PRACK from alice" contains "ACK from alice", so without it a
    // PRACK alone would pass for the ACK.
    for (const std::string method : {"INVITE", "PRACK", "ACK", "BYE"}) {
      EXPECT_THAT(kamailio.output(), HasSubstr(" " + method + " from alice over " + transport));
    }
  }

  const std::unique_ptr<host::World> world = host::makeRealWorld();
  // The order of these members is the order of their initialization: address needs port, and the
  // proxy's command line needs address.
  const uint16_t port = freePort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  bool overTcp = false;
  Process kamailio{
      {"kamailio", "-DD", "-E", "-f", VESK_TESTS_DIR "/interop/kamailio.cfg", "-l", address, "-Y", ".", "-m", "32"}};
};

TEST_F(PeerKamailio, CarriesRequestsAndCallsOverUdp) { talkThroughTheProxy(); }

TEST_F(PeerKamailio, CarriesRequestsAndCallsOverTcp) {
  overTcp = true;
  talkThroughTheProxy();
}

TEST_F(PeerKamailio, AWrongPasswordEndsInOneClearFailure) {
  Process alice = userAgent("alice", {"call", uriOf("bob")}, "guess");
  EXPECT_EQ(alice.wait(*world), 1);
  // The whole output is compared, so a second line or a trace of the call would fail the test.
  EXPECT_EQ(alice.output(), "vesk-ua: REGISTER failed: 401 Unauthorized\n");
}

TEST_F(PeerKamailio, NotifiesAWatcherOfWhatWasPublished) {
  const TemporaryDirectory directory;
  writeFile(directory / "presence.xml",
            R"(<?xml version="1.0"?><presence xmlns="urn:ietf:params:xml:ns:pidf" entity="sip:alice@ims.example.com">)"
            R"(<tuple id="a"><status><basic>open</basic></status><note>At the seaside</note></tuple></presence>)");
  // Alice's process has ended before bob subscribes, so the document is already published when he
  // asks for it.
  succeeds("alice", {"publish", uriOf("alice"), directory / "presence.xml"});
  EXPECT_THAT(succeeds("bob", {"subscribe", uriOf("alice"), "presence"}), HasSubstr("At the seaside"));
}

}  // namespace
}  // namespace vesk::test
