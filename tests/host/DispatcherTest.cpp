// The dispatcher by itself: the test posts the records that the library would.

#include <sys/resource.h>

#include <random>

#include "base/BoundedCopy.h"
#include "base/Record.h"
#include "framework/coreutils/LoopbackLink.h"
#include "framework/maf/MafIpcMessage.h"
#include "host/dispatcher/SourceVia.h"
#include "sip/inc/connection/SipTypes.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipUtils.h"
#include "tests/support/FlowTest.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Drives a dispatcher from both sides in a virtual world: an App posts records over the loopback
// link, while a Peer or a raw stream plays the network. What the dispatcher hands up lands in the
// App's texts or reports, and what it sends out is read from the peer or the stream. The fixtures
// set the device's address, start the task and then register the default application, in that
// order. Time is the world's own, so that a test can wait out life spans and half-hour calls.
// After acting on a stream, a test lets the world settle before it looks at the outcome.
constexpr const char* kPhoneIp = "2001:db8::1";
constexpr const char* kPeerIp = "2001:db8::2";

// The Via names the address that the usual peer sends from, so that the dispatcher has no received
// parameter to add and a test can compare texts whole. The extra header lines must bring their own
// line ends, because Content-Length follows them directly.
std::string message(const std::string& startLine, const std::string& headerLines = "") {
  return startLine + "\r\nVia: SIP/2.0/TCP [" + kPeerIp + "];branch=z9hG4bK1\r\n" + headerLines +
         "Content-Length: 0\r\n\r\n";
}

// Neither text has a Call-ID or a CSeq, but both have the same Via with the same branch, so that
// kResponse counts as the answer to kRequest where a test pairs them.
const std::string kRequest = message("OPTIONS sip:a@b SIP/2.0");
const std::string kResponse = message("SIP/2.0 200 OK");

// One application's end of the link.
class App {
 public:
  // Opens the link but registers nothing, so a test can first fill in the routing criteria and
  // then post kRegisterApp. The link is given this object's address for its callback, so an App
  // must stay where it was built.
  explicit App(std::string_view identity) {
    storeText(information.appIdentity, identity);
    information.port = kSipPort;
    m_link.open({.remotePort = kDispatcherLoopbackPort}, kDispatcherSource, onMessage, this);
  }

  // A record starts with a copy of information as it stands at the call, and the tail follows it
  // directly. So a test sets the Call-ID, message id or life span first and posts afterwards;
  // later changes do not reach what has been posted.
  void post(RecordType type, ToDispatcher id = ToDispatcher::kRouting, const std::string& tail = "") {
    const std::string payload = std::string(asText(bytesOf(RZ_DISP_MSG_DATA{type, 0, information}))) + tail;
    m_link.post({kDispatcherTask, kDispatcherSource, kDispatcherProtocol, static_cast<int8_t>(id)}, asBytes(payload));
  }

  // Unlike the other records, this one consists of the request alone, without the application's
  // information in front.
  void keepAlive(const SipMsgToDispatcher& path) {
    rzVeskSSIPCForKeepAlive request{.remotePort = static_cast<uint16_t>(path.remotePort),
                                    .remoteAddressType = static_cast<uint8_t>(path.remoteAddressType),
                                    .transport = kTransportTcp};
    std::copy_n(path.remoteAddress, sizeof request.remoteAddress, request.remoteAddress);
    m_link.post(
        {kDispatcherTask, kDispatcherSource, kDispatcherProtocol, static_cast<int8_t>(ToDispatcher::kKeepAlive)},
        bytesOf(request));
  }

  // The tail is the path and then the text. Just kSendCompressed goes under an id of its own;
  // repeating, dropping and cleaning the buffer go as kSend with an empty text, and the record
  // type tells them apart.
  void send(RecordType type, const SipMsgToDispatcher& path, const std::string& text = "") {
    const ToDispatcher id = type == RecordType::kSendCompressed ? ToDispatcher::kSendCompressed : ToDispatcher::kSend;
    post(type, id, std::string(asText(bytesOf(path))) + text);
  }

  AppInformation_t information{};
  std::vector<std::string> texts;
  std::vector<FromDispatcher> reports;

 private:
  static void onMessage(NetConnProfile*, KelnetNetAddr*, void* header, void* userData) {
    auto& app = *static_cast<App*>(userData);
    const auto& received = *static_cast<const MafIpcMessage*>(header);
    const auto id = static_cast<FromDispatcher>(received.messageId());
    if (id != FromDispatcher::kSipMessage) return app.reports.push_back(id);
    // A SIP message comes behind the identity of its application. The text after it is read as a C
    // string, so it ends at the first null byte, and the payload must hold one.
    app.texts.emplace_back(asText(received.payload()).substr(sizeof(RZ_DISP_APP_IDENTITY)).data());
  }

  LoopbackLink m_link;
};

// The members are built before the constructor's body runs, so the dispatcher already exists when
// the task starts and the first registration is posted. The default application sets no routing
// criteria and therefore gets what no other application claims.
class Dispatching : public HostTest {
 protected:
  Dispatching() {
    task.device().address = kPhoneIp;
    task.start();
    app.post(RecordType::kRegisterApp);
  }

  // Describes the peer's SIP port unless another is given. A test that wants a certain local port
  // or a report on the packet sets that field in the returned path.
  SipMsgToDispatcher toPeer(uint16_t protocol, uint16_t port = kSipPort) const {
    SipMsgToDispatcher path{.remotePort = port, .protocol = protocol, .remoteAddressType = kKelIpV6};
    std::copy_n(peer.address().address.bytes, sizeof path.remoteAddress, path.remoteAddress);
    return path;
  }

  host::Dispatcher dispatcher{task};
  Peer peer{world, host::makeAddress(kPeerIp, kSipPort), host::makeAddress(kPhoneIp, kSipPort)};
  App app{"default"};
};

TEST_F(Dispatching, RoutesByCallIdThenByCriteriaAndPriority) {
  App pager("pager");
  storeText(pager.information.routingMethod, "MESSAGE");
  App urgent("urgent");
  storeText(urgent.information.routingHeaderName, "Subject");
  storeText(urgent.information.routingHeaderValue, "fire");
  urgent.information.priority = 1;
  App video("+video");
  for (App* other : {&pager, &urgent, &video}) other->post(RecordType::kRegisterApp);
  // The Call-ID is filled in after the registration, so it is bound by the kAddCallId record and
  // is not one of the criteria that the application registered with.
  storeText(video.information.callId, "bound");
  video.post(RecordType::kAddCallId);

  const std::string page = "MESSAGE sip:a@b SIP/2.0";
  // In SIP, s is the short form of Subject and i that of Call-ID. The fourth message fits pager by
  // its method and urgent by its folded subject, where case does not count, and priority 1 decides
  // for urgent. The fifth fits pager too, but the bound Call-ID comes before the criteria. The
  // last one reaches video because Accept-Contact holds the feature tag that is its identity.
  const std::pair<std::string, App*> cases[] = {
      {kRequest, &app},
      {kResponse, &app},
      {message(page), &pager},
      {message(page, "s: on\r\n FIRE\r\n"), &urgent},
      {message(page, "i: bound\r\n"), &video},
      {message("INVITE sip:a@b SIP/2.0", "Accept-Contact: *;+video\r\n"), &video},
  };
  for (const auto& [text, receiver] : cases) {
    peer.send(text);
    // Taking the texts out empties the list, so that the next case starts from nothing.
    EXPECT_THAT(std::exchange(receiver->texts, {}), ElementsAre(text));
  }

  video.post(RecordType::kRemoveCallId);
  pager.post(RecordType::kDeregisterApp);
  peer.send(message(page, "i: bound\r\n"));
  // With the binding and pager gone, no criteria fit this MESSAGE, and it falls to the default
  // application, whose list the earlier cases left empty.
  EXPECT_EQ(app.texts.size(), 1u);
}

// Two steps show in the expected texts: a received parameter that the sender wrote is taken out,
// and one with the true source is appended if the sent-by is not that address. So
// pc.example.com;received=2001:db8::2 comes out as it went in, while [2001:DB8:0::2]:5070 gets
// nothing, being the same address in another spelling. A port makes no difference.
TEST_F(Dispatching, AddsTheSourceToATopViaThatDoesNotNameIt) {
  const auto request = [](const std::string& via) {
    // The second Via names another host and must come through as it is, since the source is
    // checked against the top one alone.
    return "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP " + via + "\r\nVia: SIP/2.0/UDP 192.0.2.9\r\n\r\n";
  };
  const std::string received = std::string(";received=") + kPeerIp;
  // The peer sends from 2001:db8::2.
  const std::pair<std::string, std::string> cases[] = {
      {"[2001:db8::2];branch=z9hG4bK1", "[2001:db8::2];branch=z9hG4bK1"},
      {"[2001:DB8:0::2]:5070", "[2001:DB8:0::2]:5070"},
      {"[2001:db8::2];received=192.0.2.1;rport", "[2001:db8::2];rport"},
      {"[2001:db8::2];received=192.0.2.3;received=192.0.2.4", "[2001:db8::2]"},
      {"[2001:db8::2];received=192.0.2.3;branch=z9hG4bK1;RECEIVED=192.0.2.4;rport",
       "[2001:db8::2];branch=z9hG4bK1;rport"},
      {"pc.example.com;received=192.0.2.3;received=192.0.2.4", "pc.example.com" + received},
      {"[2001:db8::3];branch=z9hG4bK1", "[2001:db8::3];branch=z9hG4bK1" + received},
      {"[::ffff:192.0.2.1]", "[::ffff:192.0.2.1]" + received},
      {"192.0.2.1", "192.0.2.1" + received},
      {"pc.example.com;received=2001:db8::2", "pc.example.com" + received},
      // Only a parameter named received goes, however it is spaced; one that begins like it or holds it stays.
      {"[2001:db8::2];rport;received=192.0.2.1", "[2001:db8::2];rport"},
      {"[2001:db8::2];branch=z9hG4bKreceived;x=\"a;received=1\"",
       "[2001:db8::2];branch=z9hG4bKreceived;x=\"a;received=1\""},
      {"[2001:db8::2]; Received = 192.0.2.1 ;branch=z9hG4bK1", "[2001:db8::2] ;branch=z9hG4bK1"},
  };
  for (const auto& [via, expected] : cases) {
    peer.send(request(via));
    EXPECT_THAT(std::exchange(app.texts, {}), ElementsAre(request(expected))) << via;
  }
}

// The same over IPv4, where the reading of the sent-by keeps the numbers of its host.
class DispatchingOverIpv4 : public HostTest {
 protected:
  DispatchingOverIpv4() {
    task.device().address = "192.0.2.1";
    task.start();
    app.post(RecordType::kRegisterApp);
  }

  host::Dispatcher dispatcher{task};
  Peer peer{world, host::makeAddress("192.0.2.7", kSipPort), host::makeAddress("192.0.2.1", kSipPort)};
  App app{"default"};
};

TEST_F(DispatchingOverIpv4, AddsTheSourceToATopViaThatDoesNotNameIt) {
  const auto request = [](const std::string& via) {
    return "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP " + via + "\r\nVia: SIP/2.0/UDP 192.0.2.9\r\n\r\n";
  };
  const std::string received = ";received=192.0.2.7";
  const std::pair<std::string, std::string> cases[] = {
      {"192.0.2.7;branch=z9hG4bK1", "192.0.2.7;branch=z9hG4bK1"},
      {"192.0.2.7:5070;received=192.0.2.8", "192.0.2.7:5070"},
      {"192.0.2.70", "192.0.2.70" + received},
      {"192.0.2.17", "192.0.2.17" + received},
      {"7.2.0.192", "7.2.0.192" + received},
      // Neither an address nor a name (a top label begins with a letter): a sent-by that cannot be read stays.
      {"192.0.2.07", "192.0.2.07"},
      {"192.0.2.7.example.com", "192.0.2.7.example.com" + received},
      {"[::ffff:192.0.2.7]", "[::ffff:192.0.2.7]" + received},
      {"pc.example.com;received=192.0.2.7", "pc.example.com" + received},
  };
  for (const auto& [via, expected] : cases) {
    peer.send(request(via));
    EXPECT_THAT(std::exchange(app.texts, {}), ElementsAre(request(expected))) << via;
  }
}

// Each request is checked against the address that it came from, however the sources alternate.
TEST_F(DispatchingOverIpv4, AddsTheSourceOfEachRequestWhenSourcesAlternate) {
  Peer other{world, host::makeAddress("192.0.2.8", kSipPort), host::makeAddress("192.0.2.1", kSipPort)};
  const std::string request = "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.7:5060;branch=z9hG4bK1\r\n\r\n";
  const std::string fromOther =
      "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.7:5060;branch=z9hG4bK1;"
      "received=192.0.2.8\r\n\r\n";
  // The order holds both a change of source and a repeat, so a verdict carried over from the
  // previous sender would show up as a missing or a surplus parameter.
  for (Peer* sender : {&peer, &other, &other, &peer}) sender->send(request);
  EXPECT_THAT(app.texts, ElementsAre(request, fromOther, fromOther, request));
}

// The dispatcher spares most requests the full reading of their top Via's sent-by: where the quick look says that a
// Via names its source, the full reading finds the same host or cannot read the Via at all. Random Vias of pieces
// where the two could part, from an IPv4 and an IPv6 source.
TEST(SourceVia, NamesTheSourceOnlyWhereTheFullReadingDoes) {
  constexpr std::string_view kProtocols[] = {"SIP/2.0/UDP ", "SIP/2.0/TCP ",     "SIP/2.0/UDP  ", "SIP/2.0/UDP\t",
                                             "SIP/2.0/ ",    "SIP / 2.0 / UDP ", "sip/2.0/udp ",  "SIP/2.0/U@P ",
                                             "SIP/2.0/UDP",  "SIP/2.0/UDP\r\n ", " SIP/2.0/UDP ", "SIP/2.0/x-y "};
  // The plain forms of the two sources stand here twice, so each is drawn in about one round of
  // eight (2 of 16), which leaves the quick look enough Vias to accept.
  constexpr std::string_view kHosts[] = {"192.0.2.7",     "192.0.2.7",    "192.0.2.70",     "192.0.2.07",
                                         "[192.0.2.7]",   "192.0.2.7.a",  "[2001:db8::2]",  "[2001:db8::2]",
                                         "[2001:DB8::2]", "2001:db8::2",  "[2001:db8::20]", "[::ffff:192.0.2.7]",
                                         "[2001:db8::2",  "2001:db8::2]", "pc.example.com", ""};
  constexpr std::string_view kAfters[] = {
      "",  "",  ":5060", ":99999", ":",  ":0", ";branch=z9hG4bK1", " ;b=1", ",SIP/2.0/UDP h",
      "x", "]", ".",     ";",      "\"", ":a", ":5060;received=h", ", x"};
  const std::pair<const char*, const char*> kSources[] = {{"192.0.2.7", "192.0.2.7"}, {"2001:db8::2", "[2001:db8::2]"}};
  // A fixed seed gives the same Vias in each run, so that a failure can be repeated.
  std::mt19937 random(17);
  const auto pick = [&random](const auto& choices) { return choices[random() % std::size(choices)]; };
  int plain = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string via = std::string(pick(kProtocols)).append(pick(kHosts)).append(pick(kAfters));
    for (const auto& [address, host] : kSources) {
      // The claim goes one way. The quick look may say no to a Via that does name its source,
      // which costs just the full reading, but a wrong yes would leave out a received parameter
      // that is needed.
      if (!host::plainlyNamesSource(via, host)) continue;
      ++plain;
      SCOPED_TRACE(testing::Message() << "Via: " << via << " from " << address);
      const auto read = readViaSentBy(via);
      if (read) ASSERT_EQ(rzKelInetPton(std::string(withoutBrackets(read->host)).c_str()), rzKelInetPton(address));
    }
  }
  // Without this the loop would also pass if the quick look refused everything, since it would
  // then compare nothing.
  EXPECT_GT(plain, 0);
  // The Vias that nearly every sender writes.
  EXPECT_TRUE(host::plainlyNamesSource("SIP/2.0/UDP 192.0.2.7:5060;branch=z9hG4bK1", "192.0.2.7"));
  EXPECT_TRUE(host::plainlyNamesSource("SIP/2.0/TCP [2001:db8::2];branch=z9hG4bK1", "[2001:db8::2]"));
}

TEST_F(Dispatching, RepeatsAMessageByItsIdUntilItIsDroppedOrExpires) {
  app.information.lifeSpanMs = 1000;
  app.send(RecordType::kSend, toPeer(kRecordProtocolUdp), kRequest);
  // A repeat carries no text; the dispatcher finds the one that it stored under the message id.
  // The two packets read below are the original and this repeat.
  app.send(RecordType::kRetransmit, toPeer(kRecordProtocolUdp));
  EXPECT_EQ(peer.next().path.remote, host::makeAddress(kPhoneIp, kSipPort));
  EXPECT_EQ(peer.next().text, kRequest);
  world.runFor(1s);
  app.send(RecordType::kRetransmit, toPeer(kRecordProtocolUdp));
  peer.expectSilence();

  // The loop leaves the message id at 2. The next send therefore replaces the text stored under 2,
  // and the drop removes it, so that id 1 is the one still stored. The three packets go out all
  // the same, each with the text that it had when it was queued.
  for (const uint32_t id : {1, 2}) {
    app.information.messageId = id;
    app.send(RecordType::kSend, toPeer(kRecordProtocolUdp), kResponse);
  }
  // What is queued goes as it was queued, though its id is given a new text or dropped before it goes.
  app.send(RecordType::kSend, toPeer(kRecordProtocolUdp), kRequest);
  app.send(RecordType::kDropMessage, {});
  EXPECT_EQ(dispatcher.storedMessages(), 1u);
  std::vector<std::string> sent;
  for (const auto& packet : peer.drain(1h)) sent.push_back(packet.text);
  EXPECT_THAT(sent, ElementsAre(kResponse, kResponse, kRequest));
  EXPECT_EQ(dispatcher.storedMessages(), 0u);

  // A text stored again under its id lives for its new span, and one stored later may go sooner.
  const auto storeFor = [&](uint32_t id, uint32_t lifeSpanMs) {
    app.information.messageId = id;
    app.information.lifeSpanMs = lifeSpanMs;
    app.send(RecordType::kSend, toPeer(kRecordProtocolUdp), kRequest);
  };
  // Counted from here, id 3 would expire at 1000 ms, but it is stored again at 500 for 2000 and so
  // lives until 2500. Id 4, stored at 500 for 200, goes at 700. The checks fall at 800, 1800 and
  // 2800 ms and find one, one and no text.
  storeFor(3, 1000);
  peer.drain(500ms);
  storeFor(3, 2000);
  storeFor(4, 200);
  const auto storedAfter = [&](host::Millis time) {
    peer.drain(time);
    return dispatcher.storedMessages();
  };
  EXPECT_EQ(storedAfter(300ms), 1u);
  EXPECT_EQ(storedAfter(1s), 1u);
  EXPECT_EQ(storedAfter(1s), 0u);

  // Nothing without a life span is repeated.
  app.information.lifeSpanMs = 0;
  app.send(RecordType::kSend, toPeer(kRecordProtocolTcp), kResponse);
  EXPECT_EQ(dispatcher.storedMessages(), 0u);
  app.send(RecordType::kRetransmit, toPeer(kRecordProtocolTcp));
  EXPECT_EQ(peer.drain().size(), 1u);
}

TEST_F(Dispatching, FramesAStreamAndAnswersOnIt) {
  std::string answer;
  const auto stream = world.wire().connect(host::makeAddress(kPeerIp, 0), host::makeAddress(kPhoneIp, kSipPort));
  stream->start({[] {}, [&](std::string_view bytes) { answer += bytes; }, [&] { answer += "closed"; }});
  world.settle();
  // The stream carries blank lines, a whole request, another blank line and the first ten bytes of
  // a second request. The dispatcher must skip the blank lines and hold the fragment until the
  // rest arrives.
  stream->send("\r\n\r\n" + kRequest + "\r\n" + kRequest.substr(0, 10));
  stream->send(kRequest.substr(10));
  world.settle();
  EXPECT_THAT(app.texts, ElementsAre(kRequest, kRequest));

  // The path names the peer's SIP port, yet the response has to go back on the stream, so the peer
  // hears nothing.
  app.send(RecordType::kSend, toPeer(kRecordProtocolTcp), kResponse);
  peer.expectSilence();
  // This Content-Length comes before the one that message() adds. With a negative length the end
  // of the message cannot be told, so the stream is closed. The comparison below also shows that
  // the blank lines at the start got no reply.
  stream->send(message("OPTIONS sip:a@b SIP/2.0", "Content-Length: -1\r\n"));
  world.settle();
  EXPECT_EQ(answer, kResponse + "closed");
}

// A stream that a peer opens to the phone, or takes from it, and what arrives on it.
struct InboundStream {
  InboundStream(host::World& world)
      : InboundStream(world.wire().connect(host::makeAddress(kPeerIp, 0), host::makeAddress(kPhoneIp, kSipPort))) {}
  // The callbacks hold a pointer to this object, so it must not move once it is built; lists of
  // streams therefore hold them by unique_ptr.
  explicit InboundStream(std::unique_ptr<host::Stream> taken) : stream(std::move(taken)) {
    stream->start({[] {}, [this](std::string_view bytes) { received += bytes; }, [this] { isClosed = true; }});
  }

  std::unique_ptr<host::Stream> stream;
  std::string received;
  bool isClosed = false;
};

TEST_F(Dispatching, AnswersOnTheConnectionOfARequestUntilItsFinalResponse) {
  InboundStream caller(world);
  world.settle();
  caller.stream->send(kRequest);
  world.settle();
  EXPECT_EQ(dispatcher.awaitedRequests(), 1u);

  const std::string trying = message("SIP/2.0 100 Trying");
  // The 100 is provisional and leaves the request waiting; the 200 is final and ends the wait at
  // once, because no life span is set and so no repeat can follow.
  for (const std::string& answer : {trying, kResponse}) app.send(RecordType::kSend, toPeer(kRecordProtocolTcp), answer);
  world.settle();
  EXPECT_EQ(caller.received, trying + kResponse);
  EXPECT_EQ(dispatcher.awaitedRequests(), 0u);
  peer.expectSilence();
}

// Its Via may name UDP, so that its final response is repeated.
TEST_F(Dispatching, AnswersTheRepeatsOfAFinalResponseOnTheConnectionOfItsRequestWhileTheyMayCome) {
  constexpr host::Millis kLife = 32s;
  InboundStream caller(world);
  world.settle();
  caller.stream->send(kRequest);
  world.settle();
  app.information.lifeSpanMs = static_cast<uint32_t>(kLife.count());
  // The path asks for UDP, but the request came over TCP and is still remembered, so its
  // connection takes precedence.
  app.send(RecordType::kSend, toPeer(kRecordProtocolUdp), kResponse);
  world.runFor(kLife / 2);
  // Half of the 32 seconds have passed, so the stored response can still be repeated and the
  // request keeps its claim on the connection. At the full span both end, and the count drops to
  // zero.
  app.send(RecordType::kRetransmit, toPeer(kRecordProtocolUdp));
  world.settle();
  EXPECT_EQ(caller.received, kResponse + kResponse);
  peer.expectSilence();
  EXPECT_EQ(dispatcher.awaitedRequests(), 1u);
  world.runFor(kLife / 2);
  EXPECT_EQ(dispatcher.awaitedRequests(), 0u);
}

// The branch is the same in all messages built here, so the Call-ID is what keeps the transactions
// of one test apart. An answer must repeat the method and Call-ID of its request.
std::string request(const std::string& method, const std::string& callId) {
  return message(method + " sip:a@b SIP/2.0", "Call-ID: " + callId + "\r\nCSeq: 1 " + method + "\r\n");
}

std::string answer(int status, const std::string& method, const std::string& callId) {
  return message("SIP/2.0 " + std::to_string(status) + " Answer",
                 "Call-ID: " + callId + "\r\nCSeq: 1 " + method + "\r\n");
}

class ConnectionsOfPeers : public Dispatching {
 protected:
  // The path gives the peer's SIP port, not the port that the stream came from, so the dispatcher
  // has to find the stream through the request that is being answered.
  void answerOnTcp(int status, const std::string& method, const std::string& callId) {
    app.send(RecordType::kSend, toPeer(kRecordProtocolTcp), answer(status, method, callId));
    world.settle();
  }

  // The library keeps the Call-ID of a call bound while its dialog lasts.
  void bind(const std::string& callId, RecordType type = RecordType::kAddCallId) {
    // The Call-ID stays in information afterwards, so later records of this application carry it
    // as well.
    storeText(app.information.callId, callId);
    app.post(type);
    world.settle();
  }

  // A call whose INVITE came on the stream, and that the phone has answered.
  void establishCall(InboundStream& caller, const std::string& callId) {
    caller.stream->send(request("INVITE", callId));
    world.settle();
    // Bound before the answer goes out: the 200 ends the wait for an answer, and from then on the
    // binding alone keeps the connection.
    bind(callId);
    answerOnTcp(200, "INVITE", callId);
  }
};

TEST_F(ConnectionsOfPeers, ASilentConnectionIsClosedUnlessItCarriesACallOrARequestThatIsStillWorkedOn) {
  const size_t alarmsBefore = world.alarmsSet();
  InboundStream call(world);
  InboundStream ringing(world);
  InboundStream unanswered(world);
  InboundStream silent(world);
  world.settle();
  establishCall(call, "call");
  ringing.stream->send(request("INVITE", "ringing"));
  unanswered.stream->send(request("REGISTER", "unanswered"));
  world.settle();
  // This provisional answer is the difference between ringing and unanswered. It keeps the claim
  // of its request alive past the idle limit, until the 486 further down ends it.
  answerOnTcp(180, "INVITE", "ringing");

  // A request that nobody answers claims its connection no longer than a transaction lives.
  world.runFor(host::Dispatcher::kIdleConnection * 2);
  EXPECT_TRUE(silent.isClosed);
  EXPECT_TRUE(unanswered.isClosed);
  EXPECT_FALSE(ringing.isClosed);
  EXPECT_FALSE(call.isClosed);
  answerOnTcp(486, "INVITE", "ringing");
  world.runFor(host::Dispatcher::kIdleConnection * 2);
  EXPECT_TRUE(ringing.isClosed);

  // A quiet call keeps its connection until its dialog ends.
  world.runFor(std::chrono::minutes(30));
  EXPECT_FALSE(call.isClosed);
  bind("call", RecordType::kRemoveCallId);
  world.runFor(host::Dispatcher::kIdleConnection * 2);
  EXPECT_TRUE(call.isClosed);
  EXPECT_EQ(call.received, answer(200, "INVITE", "call"));
  // Without a connection of a peer, nothing wakes the phone.
  EXPECT_EQ(dispatcher.inboundConnections(), 0u);
  EXPECT_EQ(world.alarmsSet(), alarmsBefore);
}

TEST_F(ConnectionsOfPeers, ANewConnectionTakesThePlaceOfTheQuietestThatAwaitsNoAnswer) {
  std::vector<std::unique_ptr<InboundStream>> streams;
  for (size_t i = 0; i < host::Dispatcher::kMostConnections; ++i) {
    streams.push_back(std::make_unique<InboundStream>(world));
    // The pause gives the connections different ages, so that there is one quietest among them.
    world.runFor(1ms);
  }
  // The first connection now has a request that waits for its answer, and the last has just been
  // heard from. Of those without a claim, the one at index 1 has been quiet the longest and must
  // give way.
  streams.front()->stream->send(kRequest);
  streams.back()->stream->send("\r\n\r\n");
  world.settle();

  const auto closed = [&] {
    std::vector<size_t> indices;
    for (size_t i = 0; i < streams.size(); ++i) {
      if (streams[i]->isClosed) indices.push_back(i);
    }
    return indices;
  };
  streams.push_back(std::make_unique<InboundStream>(world));
  world.settle();
  EXPECT_THAT(closed(), ElementsAre(1u));
  EXPECT_EQ(dispatcher.inboundConnections(), host::Dispatcher::kMostConnections);

  // When every connection has a request that waits, the quietest of them gives way rather than refuse every peer.
  for (size_t i = 2; i < streams.size(); ++i) {
    streams[i]->stream->send(request("OPTIONS", std::to_string(i)));
    world.runFor(1ms);
  }
  streams.push_back(std::make_unique<InboundStream>(world));
  world.settle();
  EXPECT_THAT(closed(), ElementsAre(0u, 1u));
  EXPECT_FALSE(streams.back()->isClosed);
}

// A port of the peer that takes the connections that the phone opens to it.
struct PeerPort {
  // The callback stores into this object, so a PeerPort must stay in place, too. The streams that
  // it takes are kept, so that an end seen on one of them is the phone's doing.
  PeerPort(host::World& world, uint16_t port)
      : listener(world.wire().listen(host::makeAddress(kPeerIp, port), [this](std::unique_ptr<host::Stream> stream) {
          taken.push_back(std::make_unique<InboundStream>(std::move(stream)));
        })) {}

  // The one connection that it took.
  InboundStream& only() {
    EXPECT_EQ(taken.size(), 1u);
    // Reading through at() turns a missing connection into an exception, not a read past the end.
    return *taken.at(0);
  }
  size_t open() const {
    return std::count_if(taken.begin(), taken.end(), [](const auto& stream) { return !stream->isClosed; });
  }

  std::unique_ptr<host::Listener> listener;
  std::vector<std::unique_ptr<InboundStream>> taken;
};

// The connections that the phone opens, to answer a request whose own connection has gone (RFC 3261, 18.2.2) or for
// requests of its own, go by the rule of those that peers open: closed when silent, unless something claims them.
TEST_F(ConnectionsOfPeers, AConnectionThatThePhoneOpenedIsClosedWhenSilentUnlessItIsClaimed) {
  const size_t alarmsBefore = world.alarmsSet();
  // Each value serves as an index into ports, as an offset to the port number and, for the phone's
  // own requests, as the Call-ID. The expected list of open ports below follows this order, so a
  // new case must be added in both places.
  enum { kAnswerOnANewConnection, kAnswered, kUnanswered, kRinging, kCall, kFlow, kPorts };
  std::vector<std::unique_ptr<PeerPort>> ports;
  for (uint16_t i = 0; i < kPorts; ++i) ports.push_back(std::make_unique<PeerPort>(world, kSipPort + 1 + i));
  const auto portOf = [](int i) { return static_cast<uint16_t>(kSipPort + 1 + i); };
  const auto peerSends = [&](int i, const std::string& text) {
    ports[i]->only().stream->send(text);
    world.settle();
  };

  {
    // The block closes the caller's stream at its end, and the world settles after it, so the
    // phone knows that the connection is gone before the answer is sent. The answer then has to go
    // to the port that its path names.
    InboundStream caller(world);
    world.settle();
    caller.stream->send(request("OPTIONS", "gone"));
    world.settle();
  }
  world.settle();
  app.send(RecordType::kSend, toPeer(kRecordProtocolTcp, portOf(kAnswerOnANewConnection)),
           answer(200, "OPTIONS", "gone"));
  const std::pair<int, std::string> ownRequests[] = {
      {kAnswered, "OPTIONS"}, {kUnanswered, "REGISTER"}, {kRinging, "INVITE"}, {kCall, "INVITE"}};
  // The binding precedes the INVITE, so the call's connection is claimed when the 200 has ended
  // the transaction.
  bind(std::to_string(kCall));
  for (const auto& [i, method] : ownRequests) {
    app.send(RecordType::kSend, toPeer(kRecordProtocolTcp, portOf(i)), request(method, std::to_string(i)));
  }
  // No SIP message goes to this port; asking for keep-alives is enough to open the connection and
  // to hold it.
  app.keepAlive(toPeer(kRecordProtocolTcp, portOf(kFlow)));
  world.settle();
  EXPECT_EQ(ports[kAnswerOnANewConnection]->only().received, answer(200, "OPTIONS", "gone"));
  peerSends(kAnswered, answer(200, "OPTIONS", std::to_string(kAnswered)));
  peerSends(kRinging, answer(180, "INVITE", std::to_string(kRinging)));
  peerSends(kCall, answer(200, "INVITE", std::to_string(kCall)));
  EXPECT_EQ(dispatcher.connections(), static_cast<size_t>(kPorts));

  world.runFor(host::Dispatcher::kIdleConnection * 2);
  std::vector<size_t> open;
  for (const auto& port : ports) open.push_back(port->open());
  // After two idle limits the answer's own connection, the answered request and the one without an
  // answer have lost theirs. The ringing INVITE, the bound call and the kept flow still hold one
  // each.
  EXPECT_THAT(open, ElementsAre(0u, 0u, 0u, 1u, 1u, 1u));
  peerSends(kRinging, answer(486, "INVITE", std::to_string(kRinging)));
  world.runFor(std::chrono::minutes(30));
  EXPECT_EQ(ports[kRinging]->open(), 0u);
  EXPECT_EQ(ports[kCall]->open(), 1u);
  bind(std::to_string(kCall), RecordType::kRemoveCallId);
  world.runFor(host::Dispatcher::kIdleConnection * 2);
  EXPECT_EQ(ports[kCall]->open(), 0u);
  EXPECT_EQ(ports[kFlow]->open(), 1u);
  EXPECT_EQ(dispatcher.connections(), 1u);
  // Neither silence nor the end of the call closes the kept flow in this test; it goes when the
  // peer lets go of its end. With it the last alarm is gone as well.
  ports[kFlow]->only().stream.reset();
  world.settle();
  EXPECT_EQ(dispatcher.connections(), 0u);
  EXPECT_EQ(world.alarmsSet(), alarmsBefore);
}

// The process may open few descriptors; connections leave the rest some.
class FewDescriptors {
 protected:
  explicit FewDescriptors(rlim_t descriptors) {
    getrlimit(RLIMIT_NOFILE, &m_before);
    rlimit lowered = m_before;
    // Just the soft limit is lowered. The hard one stays, so that the destructor may raise the
    // soft limit again without privileges.
    lowered.rlim_cur = descriptors;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~FewDescriptors() { setrlimit(RLIMIT_NOFILE, &m_before); }

 private:
  rlimit m_before{};
};

// Bases are built in the order in which they are listed and destroyed in reverse. So the limit is
// already low when the dispatcher is built, and it is restored after the dispatcher has gone;
// swapping the two would lose this.
class ConnectionsWithFewDescriptors : public FewDescriptors, public ConnectionsOfPeers {
 protected:
  static constexpr size_t kConnections = host::Dispatcher::kFewestConnections;

  ConnectionsWithFewDescriptors() : FewDescriptors(host::Dispatcher::kDescriptorsKept + kConnections) {}
};

// A peer that opens a connection, sends a request and closes it, again and again with other sent-by ports, makes the
// phone open one to answer each; they count against the same bound as those of peers.
TEST_F(ConnectionsWithFewDescriptors, ConnectionsThatThePhoneOpensToAnswerAreBounded) {
  std::vector<std::unique_ptr<PeerPort>> ports;
  // Twice as many connections as the bound allows, to as many different ports, so that none can be
  // used again for a later answer.
  for (size_t i = 0; i < 2 * kConnections; ++i) {
    const auto port = static_cast<uint16_t>(kSipPort + 1 + i);
    ports.push_back(std::make_unique<PeerPort>(world, port));
    {
      InboundStream caller(world);
      world.settle();
      caller.stream->send(request("OPTIONS", std::to_string(i)));
      world.settle();
    }
    world.settle();
    app.send(RecordType::kSend, toPeer(kRecordProtocolTcp, port), answer(200, "OPTIONS", std::to_string(i)));
    world.runFor(1ms);
    // The answer must arrive even when the bound is reached: an earlier connection gives way, and
    // the new one is not refused.
    EXPECT_EQ(ports.back()->only().received, answer(200, "OPTIONS", std::to_string(i)));
  }
  size_t open = 0;
  for (const auto& port : ports) open += port->open();
  EXPECT_EQ(open, kConnections);
  EXPECT_EQ(dispatcher.connections(), kConnections);
}

// However few descriptors the process may open, the phone still takes a few connections.
class ConnectionsWithTooFewDescriptors : public testing::WithParamInterface<rlim_t>,
                                         public FewDescriptors,
                                         public ConnectionsOfPeers {
 protected:
  ConnectionsWithTooFewDescriptors() : FewDescriptors(GetParam()) {}
};

TEST_P(ConnectionsWithTooFewDescriptors, StillTakeTheFewestConnections) {
  std::vector<std::unique_ptr<InboundStream>> streams;
  // The loop runs once more than the bound, so the last connection pushes out the first. By then
  // each request has been answered, and no claim protects any of them.
  for (size_t i = 0; i <= host::Dispatcher::kFewestConnections; ++i) {
    streams.push_back(std::make_unique<InboundStream>(world));
    world.settle();
    streams.back()->stream->send(request("OPTIONS", std::to_string(i)));
    world.settle();
    answerOnTcp(200, "OPTIONS", std::to_string(i));
    EXPECT_EQ(streams.back()->received, answer(200, "OPTIONS", std::to_string(i)));
  }
  EXPECT_EQ(dispatcher.inboundConnections(), host::Dispatcher::kFewestConnections);
  EXPECT_TRUE(streams.front()->isClosed);
}

// The three limits leave no descriptor or a single one beyond those kept for the rest of the
// process, and the lower bound has to hold in each case.
INSTANTIATE_TEST_SUITE_P(Bounds, ConnectionsWithTooFewDescriptors,
                         testing::Values(host::Dispatcher::kDescriptorsKept / 2, host::Dispatcher::kDescriptorsKept,
                                         host::Dispatcher::kDescriptorsKept + 1));

// Flooded with connections, the phone lets a call's connection go last of all.
TEST_F(ConnectionsWithFewDescriptors, AConnectionGivesWayToANewOneInTheOrderOfWhatItCarries) {
  std::vector<std::unique_ptr<InboundStream>> streams;
  for (size_t i = 0; i < kConnections; ++i) streams.push_back(std::make_unique<InboundStream>(world));
  world.settle();
  establishCall(*streams[0], "call");
  // Beyond the four that differ, each carries a call that came after the first.
  constexpr size_t kDiffering = 4;
  world.runFor(1ms);
  // These calls are established later than the one on the first stream, which makes that one the
  // quietest of the calls and the first of them to go.
  for (size_t i = kDiffering; i < kConnections; ++i) establishCall(*streams[i], "other" + std::to_string(i));
  streams[1]->stream->send(request("OPTIONS", "unanswered"));
  streams[2]->stream->send(request("OPTIONS", "answered"));
  world.settle();
  answerOnTcp(200, "OPTIONS", "answered");
  const std::string half = request("OPTIONS", "half");
  // This stream is the last of the old ones to send anything, and yet it is the first to go: half
  // a request is no claim, and what a connection carries counts before how long it has been quiet.
  streams[3]->stream->send(half.substr(0, half.size() / 2));
  world.runFor(1s);
  EXPECT_EQ(dispatcher.inboundConnections(), kConnections);

  // Each newcomer carries a call of its own, so that it outranks every connection that was there before.
  std::vector<std::unique_ptr<InboundStream>> newcomers;
  std::vector<size_t> closedInTurn;
  for (size_t turn = 0; turn < kDiffering; ++turn) {
    InboundStream& newcomer = *newcomers.emplace_back(std::make_unique<InboundStream>(world));
    world.runFor(1s);
    establishCall(newcomer, "newcomer" + std::to_string(turn));
    EXPECT_FALSE(newcomer.isClosed);
    for (size_t i = 0; i < kConnections; ++i) {
      if (streams[i] && streams[i]->isClosed) {
        closedInTurn.push_back(i);
        // Letting go of a closed stream keeps it from being counted again in the next turn.
        streams[i].reset();
      }
    }
  }
  // The half request goes first, then the answered one, then the one still waiting and at last the
  // oldest call.
  EXPECT_THAT(closedInTurn, ElementsAre(3u, 2u, 1u, 0u));
}

TEST_F(Dispatching, ReportsWhatBecameOfAMessageUnlessItWasWithdrawn) {
  world.wire().setConnectDelay(1s);
  SipMsgToDispatcher tracked = toPeer(kRecordProtocolTcp);
  tracked.trackPacket = 1;
  app.send(RecordType::kSend, tracked, kRequest);
  // Connecting takes a second, so after half of it the message is still waiting and can be
  // withdrawn. No report follows, although its path asks for one.
  world.runFor(500ms);
  app.send(RecordType::kCleanTcpBuffer, {});
  peer.expectSilence(1s);
  EXPECT_THAT(app.reports, IsEmpty());

  app.send(RecordType::kSend, tracked, kRequest);
  // Nobody listens on this port. The failure is reported although the path does not ask for
  // tracking, whereas the successful send before it is reported because its path does.
  app.send(RecordType::kSend, toPeer(kRecordProtocolTcp, kSipPort + 1), kRequest);
  EXPECT_EQ(peer.drain(1s).size(), 1u);
  EXPECT_THAT(app.reports, ElementsAre(FromDispatcher::kMessageSent, FromDispatcher::kTcpFailed));
}

TEST_F(Dispatching, CompressesAndDecompressesOnBothTransports) {
  app.send(RecordType::kSendCompressed, toPeer(kRecordProtocolUdp), kRequest);
  app.send(RecordType::kSendCompressed, toPeer(kRecordProtocolTcp), kRequest);
  const std::vector<SipText> sent = peer.drain();
  ASSERT_EQ(sent.size(), 2u);
  for (const SipText& compressed : sent) {
    EXPECT_NE(compressed.text, kRequest);
    peer.send(compressed.text);
  }
  // Twenty bytes of a compressed message cannot be restored to a text, and the application must
  // not hear of them: the list below holds just the two whole requests.
  peer.send(sent.front().text.substr(0, 20));
  EXPECT_THAT(app.texts, ElementsAre(kRequest, kRequest));
}

TEST_F(Dispatching, CompressesAResponseOnlyForAPeerThatAskedForIt) {
  // The comp=sigcomp parameter in the Via is the peer's sign that it takes compressed responses.
  // kResponse lacks it and goes out as plain text on both transports, though the record asks for
  // compression.
  const std::string asked = "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP [" + std::string(kPeerIp) +
                            "];comp=sigcomp;branch=z9hG4bK1\r\nContent-Length: 0\r\n\r\n";
  for (const uint16_t protocol : {kRecordProtocolUdp, kRecordProtocolTcp}) {
    app.send(RecordType::kSendCompressed, toPeer(protocol), kResponse);
    app.send(RecordType::kSendCompressed, toPeer(protocol), asked);
    const std::vector<SipText> sent = peer.drain();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, kResponse);
    EXPECT_NE(sent[1].text, asked);
  }
}

TEST_F(Dispatching, AClientPortStaysOpenUntilTheLastEndpointGoes) {
  constexpr uint16_t kClientPort = 6000;
  SipMsgToDispatcher path = toPeer(kRecordProtocolUdp);
  // Sending from this local port opens it next to the application's own, and the peer's reply is
  // directed there.
  path.localPort = kClientPort;
  app.send(RecordType::kSend, path, kRequest);
  const SipText request = peer.next();

  App other("other");
  other.information.port = kSipPort + 2;
  other.post(RecordType::kRegisterApp);
  other.post(RecordType::kDeregisterApp);
  world.settle();
  peer.reply(request, 200);
  EXPECT_EQ(app.texts.size(), 1u);
  // A port can be bound once nobody holds it, so this shows that the second application's port
  // closed with it, while the reply above shows that the client port did not.
  EXPECT_TRUE(world.wire().bind(host::makeAddress(kPhoneIp, other.information.port), {}));

  app.post(RecordType::kDeregisterApp);
  world.settle();
  // With the last application gone, both its own port and the client port must be free again.
  for (const uint16_t port : {kSipPort, kClientPort})
    EXPECT_TRUE(world.wire().bind(host::makeAddress(kPhoneIp, port), {}));
}

}  // namespace
}  // namespace vesk::test
