// What a notifier holds of the requests that peers send, however many come and from how many addresses.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ConnectionFlow.h"

namespace vesk::test {
namespace {

using testing::Each;
using testing::Not;
using testing::SizeIs;

enum class Kind { kValid, kInvalid, kInvite };

struct Case {
  const char* name;
  Kind kind;
  host::Protocol protocol;
  bool fromOneSource;
  // How many of the burst are answered as any other time, and how many are refused for want of room.
  size_t admitted;
  size_t refused;
};

// A notifier that holds eight requests lets an address alone hold all of them, and once they are taken, one more from
// an address that holds little; an INVITE counts for two. Each burst has ten requests, from one address or from ten. A
// refused request that is valid gets 503; one that is not gets its own answer, which is not kept. Over TCP a refused
// request does not wait for repeats, so it holds nothing.
constexpr size_t kHeld = 8;
constexpr size_t kShare = kHeld / SipConnectionNotifier::kSourcesSharingHeldRequests;
constexpr size_t kBurst = 10;
constexpr size_t kInvite = SipConnectionNotifier::kHeldWeightOfInvite;
constexpr size_t kFull = kHeld + kHeld / SipConnectionNotifier::kPartsOfTableInReserve;
constexpr Case kCases[] = {
    {"ValidOverUdpFromOneSource", Kind::kValid, host::Protocol::kUdp, true, kHeld, kBurst - kHeld},
    {"ValidOverTcpFromOneSource", Kind::kValid, host::Protocol::kTcp, true, kHeld, kBurst - kHeld},
    {"ValidOverUdpFromManySources", Kind::kValid, host::Protocol::kUdp, false, kFull, kBurst - kFull},
    {"ValidOverTcpFromManySources", Kind::kValid, host::Protocol::kTcp, false, kFull, kBurst - kFull},
    {"InvalidOverUdpFromOneSource", Kind::kInvalid, host::Protocol::kUdp, true, kHeld, kBurst - kHeld},
    {"InvalidOverTcpFromOneSource", Kind::kInvalid, host::Protocol::kTcp, true, kBurst, 0},
    {"InvalidOverUdpFromManySources", Kind::kInvalid, host::Protocol::kUdp, false, kFull, kBurst - kFull},
    {"InvalidOverTcpFromManySources", Kind::kInvalid, host::Protocol::kTcp, false, kBurst, 0},
    {"InviteOverUdpFromOneSource", Kind::kInvite, host::Protocol::kUdp, true, kHeld / kInvite,
     kBurst - kHeld / kInvite},
    {"InviteOverTcpFromOneSource", Kind::kInvite, host::Protocol::kTcp, true, kHeld / kInvite,
     kBurst - kHeld / kInvite},
    {"InviteOverUdpFromManySources", Kind::kInvite, host::Protocol::kUdp, false, kHeld / kInvite,
     kBurst - kHeld / kInvite},
    {"InviteOverTcpFromManySources", Kind::kInvite, host::Protocol::kTcp, false, kHeld / kInvite,
     kBurst - kHeld / kInvite},
};

class HeldRequests : public ConnectionFlow, public testing::WithParamInterface<Case> {
 protected:
  HeldRequests() {
    for (size_t i = 0; i < kBurst; ++i) {
      const std::string ip = "192.0.2." + std::to_string(10 + i);
      m_others.push_back(
          std::make_unique<Peer>(world, host::makeAddress(ip, kSipPort), host::makeAddress(kAliceIp, kSipPort)));
    }
  }

  Peer& sender(size_t i) { return GetParam().fromOneSource ? bob : *m_others[i]; }
  Peer& bystander() { return *m_others.back(); }

  SipText send(Peer& peer, Kind kind) {
    peer.use(GetParam().protocol);
    switch (kind) {
      case Kind::kInvalid:
        return peer.request("OPTIONS", {.headers = {"CSeq: 1 INVITE"}});
      case Kind::kInvite:
        return peer.request("INVITE");
      case Kind::kValid:
        break;
    }
    return peer.request("OPTIONS");
  }

  // The final status of each answer that waits.
  static std::vector<int> finalStatuses(Peer& peer) {
    std::vector<int> statuses;
    for (const SipText& answer : peer.drain()) {
      if (answer.status() >= 200) statuses.push_back(answer.status());
    }
    return statuses;
  }

  // The application answers what it was told of and lets it go.
  void answerHeld() {
    for (const auto& request : app.requests) {
      if (!request) continue;
      respond(request.get(), request->hasMethod("INVITE") ? 486 : 200);
      request->closeAndRelease();
    }
  }

 private:
  std::vector<std::unique_ptr<Peer>> m_others;
};

TEST_P(HeldRequests, AreCountedAnsweredAndKeptNoLongerThanTheirRepeatsNeed) {
  const Case& row = GetParam();
  host::setLogSink([](const host::LogEntry&) {}, kKelLogError);
  start();
  notifier->limitHeldRequests(kHeld);
  // Over UDP, what the stack answers by itself is kept for the repeats of the request.
  const bool keepsAnswers = row.kind == Kind::kInvalid && row.protocol == host::Protocol::kUdp;

  std::vector<int> statuses;
  std::vector<size_t> storedAfter;
  for (size_t i = 0; i < kBurst; ++i) {
    send(sender(i), row.kind);
    for (const int status : finalStatuses(sender(i))) statuses.push_back(status);
    storedAfter.push_back(dispatcher.storedMessages());
  }

  const int ownAnswer = row.kind == Kind::kInvalid ? 400 : 0;
  const auto refusal = row.kind == Kind::kInvalid ? 400 : 503;
  EXPECT_EQ(app.methods.size(), row.kind == Kind::kInvalid ? 0 : row.admitted);
  EXPECT_THAT(statuses, SizeIs(row.kind == Kind::kInvalid ? kBurst : row.refused));
  EXPECT_THAT(statuses, Each(row.kind == Kind::kInvalid ? ownAnswer : refusal));
  if (keepsAnswers) {
    EXPECT_EQ(storedAfter[row.admitted - 1], row.admitted);
    EXPECT_EQ(storedAfter.back(), row.admitted);
  }

  // What is held counts against its source, refused requests included; another address that holds nothing is still
  // heard, from the table's reserve when the table is full.
  const size_t heard = app.methods.size();
  send(sender(0), Kind::kValid);
  const bool isFull = row.refused > 0;
  EXPECT_EQ(app.methods.size(), heard + (isFull ? 0 : 1));
  if (row.fromOneSource) {
    send(bystander(), Kind::kValid);
    EXPECT_EQ(app.methods.size(), heard + (isFull ? 1 : 2));
    EXPECT_THAT(finalStatuses(bystander()), Not(testing::Contains(503)));
  }

  // Everything has gone once the last repeat could come (64 x T1); the dispatcher forgets the texts that it stored
  // close together with one alarm, which may come a few seconds later.
  answerHeld();
  world.runFor(33s);
  EXPECT_EQ(notifier->rzSipGetAnyServerConn(), nullptr);
  world.runFor(7s);
  EXPECT_EQ(dispatcher.storedMessages(), 0u);
}

// Four addresses that flood fill the table; a caller that holds nothing still gets through, and they do not.
TEST_F(ConnectionFlow, AFullTableTurnsAwayThoseThatHoldMostFirst) {
  start();
  constexpr size_t kLargerTable = 64;
  notifier->limitHeldRequests(kLargerTable);
  std::vector<std::unique_ptr<Peer>> flooders;
  for (int i = 0; i < 4; ++i) {
    flooders.push_back(std::make_unique<Peer>(world, host::makeAddress("192.0.2." + std::to_string(10 + i), kSipPort),
                                              host::makeAddress(kAliceIp, kSipPort)));
    for (size_t j = 0; j < kLargerTable / SipConnectionNotifier::kSourcesSharingHeldRequests; ++j) {
      flooders.back()->request("OPTIONS");
    }
  }
  ASSERT_EQ(app.methods.size(), kLargerTable);
  flooders.front()->drain();
  flooders.front()->request("OPTIONS");
  EXPECT_EQ(flooders.front()->expect(503).header("Retry-After"), "32");

  bob.request("INVITE");
  EXPECT_EQ(app.methods.back(), "INVITE");
  EXPECT_EQ(app.methods.size(), kLargerTable + 1);
}

// An IPv6 address can be written in many ways; each is the same source.
TEST_F(ConnectionFlow, OneSourceHoldsItsShareHoweverItWritesItsAddress) {
  task.device().address = "2001:db8::1";
  start();
  notifier->limitHeldRequests(kHeld);
  Peer peer(world, host::makeAddress("2001:db8::2", kSipPort), host::makeAddress("2001:db8::1", kSipPort));
  Peer other(world, host::makeAddress("2001:db8::3", kSipPort), host::makeAddress("2001:db8::1", kSipPort));
  other.request("OPTIONS");
  const char* const kSpellings[] = {"[2001:db8::2]", "[2001:DB8::2]", "[2001:db8:0::2]", "[2001:0db8::0:2]"};
  int serial = 0;
  for (const char* spelling : kSpellings) {
    const std::string branch = "z9hG4bKspelling" + std::to_string(++serial);
    peer.request("OPTIONS", {.headers = {std::string("Via: SIP/2.0/UDP ") + spelling + ";branch=" + branch}});
  }
  EXPECT_EQ(app.methods.size(), 1 + kShare);
  EXPECT_THAT(peer.drain(), Each(testing::Property(&SipText::status, 503)));
}

// 32.1.13.184 is written with the same bytes as 2001:db8::, yet it is another address with a share of its own.
TEST_F(ConnectionFlow, AnIpv4AndAnIpv6AddressWithTheSameBytesHoldSeparateShares) {
  start();
  notifier->limitHeldRequests(kHeld);
  Peer ipv4(world, host::makeAddress("32.1.13.184", kSipPort), host::makeAddress(kAliceIp, kSipPort));
  Peer ipv6(world, host::makeAddress("2001:db8::", kSipPort), host::makeAddress(kAliceIp, kSipPort));
  ipv4.request("OPTIONS");
  for (size_t i = 0; i <= kShare; ++i) ipv6.request("OPTIONS");
  EXPECT_EQ(app.methods.size(), 1 + kShare);
  EXPECT_EQ(ipv6.drain().back().status(), 503);
}

// Behind an IMS proxy every request comes from one address, which may then take the whole table; once another address
// holds requests too, the first keeps to its share.
TEST_F(ConnectionFlow, AnAddressAloneMayFillTheTableAndKeepsToItsShareOnceAnotherComes) {
  start();
  notifier->limitHeldRequests(kHeld);
  for (size_t i = 0; i <= kHeld; ++i) bob.request("OPTIONS");
  EXPECT_EQ(app.methods.size(), kHeld);
  EXPECT_EQ(bob.drain().back().status(), 503);

  for (auto& request : app.requests) {
    if (request) respond(request.get(), 200);
  }
  app.releaseRequests();
  world.runFor(33s);
  bob.drain();
  Peer other(world, host::makeAddress("192.0.2.20", kSipPort), host::makeAddress(kAliceIp, kSipPort));
  other.request("OPTIONS");
  for (size_t i = 0; i <= kShare; ++i) bob.request("OPTIONS");
  EXPECT_EQ(app.methods.size(), kHeld + 1 + kShare);
  EXPECT_EQ(bob.drain().back().status(), 503);
}

// What a peer writes of where it sends from does not move its requests to another address's share: each of these top
// Vias comes from bob and names 192.0.2.20, which holds one request and may still hold another.
TEST_F(ConnectionFlow, AShareFollowsTheAddressThatARequestComesFrom) {
  const char* const kForgedVias[] = {
      "Via: SIP/2.0/UDP 192.0.2.20:5060;branch=%s",
      "Via: SIP/2.0/UDP 192.0.2.20;received=192.0.2.20;branch=%s",
      "Via: SIP/2.0/UDP 192.0.2.20;branch=%s;received=192.0.2.20;received=192.0.2.20",
      "Via: SIP/2.0/UDP 192.0.2.20;branch=%s;RECEIVED=192.0.2.20",
      "Via: SIP / 2.0 / UDP 192.0.2.20;branch=%s",
      "Via: SIP/2.0/UDP ims.example.com;branch=%s;received=192.0.2.20",
      "v: SIP/2.0/UDP 192.0.2.20;branch=%s",
  };
  start();
  notifier->limitHeldRequests(kHeld);
  Peer named(world, host::makeAddress("192.0.2.20", kSipPort), host::makeAddress(kAliceIp, kSipPort));
  int serial = 0;
  for (const char* forged : kForgedVias) {
    SCOPED_TRACE(forged);
    const size_t heard = app.methods.size();
    named.request("OPTIONS");
    for (size_t i = 0; i <= kShare; ++i) {
      const std::string branch = "z9hG4bKforged" + std::to_string(++serial);
      std::string via(forged);
      via.replace(via.find("%s"), 2, branch);
      bob.request("OPTIONS", {.headers = {via}, .without = {"Via"}});
    }
    EXPECT_EQ(app.methods.size(), heard + 1 + kShare);
    EXPECT_EQ(bob.drain().back().status(), 503);
    named.request("OPTIONS");
    EXPECT_EQ(app.methods.size(), heard + 2 + kShare);
    // Both let go of what they hold before the next Via is tried.
    for (auto& request : app.requests) {
      if (request && !request->isProcessedByApp()) respond(request.get(), 200);
    }
    app.releaseRequests();
    world.runFor(33s);
    named.drain();
    ASSERT_EQ(notifier->rzSipGetAnyServerConn(), nullptr);
  }
}

// However a held request ends, its source gets back all that it counted for: a count left behind would fill the table
// for good. Each way of ending runs on the request just sent; the application then lets go of all that it heard.
class HeldRequestEnding;
using Ender = void (*)(HeldRequestEnding& flow, const SipText& request);

struct Ending {
  const char* name;
  Kind kind;
  host::Protocol protocol;
  Ender end;
};

class HeldRequestEnding : public ConnectionFlow, public testing::WithParamInterface<Ending> {
 public:
  Peer& peer() { return bob; }

  void answerHeard(int status) {
    for (auto& request : app.requests) {
      if (request && !request->isProcessedByApp()) respond(request.get(), status);
    }
  }

  // Acknowledges each final answer that has come to `invite`.
  void acknowledge(const SipText& invite) {
    for (const SipText& answer : bob.drain()) {
      if (answer.status() >= 300) bob.ack(invite, answer);
    }
  }
};

const Ending kEndings[] = {
    {"AnsweredOverUdp", Kind::kValid, host::Protocol::kUdp,
     [](HeldRequestEnding& flow, const SipText&) { flow.answerHeard(200); }},
    {"AnsweredOverTcp", Kind::kValid, host::Protocol::kTcp,
     [](HeldRequestEnding& flow, const SipText&) { flow.answerHeard(200); }},
    {"ReleasedWithoutAnAnswer", Kind::kValid, host::Protocol::kUdp, [](HeldRequestEnding&, const SipText&) {}},
    {"ConnectionClosedBeforeTheAnswer", Kind::kValid, host::Protocol::kTcp,
     [](HeldRequestEnding& flow, const SipText&) {
       flow.peer().closeConnections();
       flow.answerHeard(200);
     }},
    {"RefusedAsInvalidOverUdp", Kind::kInvalid, host::Protocol::kUdp, [](HeldRequestEnding&, const SipText&) {}},
    {"RefusedAsInvalidOverTcp", Kind::kInvalid, host::Protocol::kTcp, [](HeldRequestEnding&, const SipText&) {}},
    {"InviteCancelled", Kind::kInvite, host::Protocol::kUdp,
     [](HeldRequestEnding& flow, const SipText& invite) {
       flow.peer().cancel(invite);
       flow.acknowledge(invite);
     }},
    {"InviteDeclinedAndAcknowledged", Kind::kInvite, host::Protocol::kUdp,
     [](HeldRequestEnding& flow, const SipText& invite) {
       flow.answerHeard(486);
       flow.acknowledge(invite);
     }},
    {"InviteDeclinedAndNeverAcknowledged", Kind::kInvite, host::Protocol::kUdp,
     [](HeldRequestEnding& flow, const SipText&) { flow.answerHeard(486); }},
    {"InviteDeclinedOverTcp", Kind::kInvite, host::Protocol::kTcp,
     [](HeldRequestEnding& flow, const SipText& invite) {
       flow.answerHeard(486);
       flow.acknowledge(invite);
     }},
};

TEST_P(HeldRequestEnding, GivesBackAllThatTheRequestCountedFor) {
  const Ending& row = GetParam();
  host::setLogSink([](const host::LogEntry&) {}, kKelLogError);
  start();
  notifier->limitHeldRequests(kHeld);
  bob.use(row.protocol);
  const size_t weight = row.kind == Kind::kInvite ? kInvite : 1;
  for (size_t i = 0; i < kHeld / weight; ++i) {
    SipText sent = row.kind == Kind::kInvalid  ? bob.request("OPTIONS", {.headers = {"CSeq: 1 INVITE"}})
                   : row.kind == Kind::kInvite ? bob.request("INVITE")
                                               : bob.request("OPTIONS");
    row.end(*this, sent);
  }
  // The application lets go of all that it heard, the ACKs and CANCELs included.
  app.releaseRequests();
  world.runFor(40s);
  bob.drain();
  ASSERT_EQ(notifier->rzSipGetAnyServerConn(), nullptr);

  // The whole table again, and not one more.
  bob.use(host::Protocol::kUdp);
  const size_t heard = app.methods.size();
  for (size_t i = 0; i <= kHeld; ++i) bob.request("OPTIONS");
  EXPECT_EQ(app.methods.size(), heard + kHeld);
  EXPECT_EQ(bob.drain().back().status(), 503);
}

INSTANTIATE_TEST_SUITE_P(Bounds, HeldRequestEnding, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Bounds, HeldRequests, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::test
