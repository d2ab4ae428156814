// A message's way out: the records, the gates in front of them, the choice of transport, and the logs.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <set>

#include "base/BoundedCopy.h"
#include "sip/inc/connection/MessageLog.h"
#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/syntax/Credentials.h"
#include "tests/support/ConnectionFlow.h"

namespace vesk::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;
using testing::StartsWith;

// Shared ground of the send tests: settings are written through config(), requests of a chosen
// length come from requestOfSize(), and the two readers below check what left the library, one the
// block in a record and the other the packet log. The peer, the records and the application come
// from the base fixture.
class SendPath : public ConnectionFlow {
 protected:
  // Hands out a reference, so a write changes the device itself. Tests set sigComp and
  // transportSwitch before start(); the registration status is also changed later, between a held
  // send and its retry.
  host::Configuration& config() { return task.device().config; }

  // A request whose text, as built for UDP, has exactly this size.
  SipClientConnection* requestOfSize(const char* method, size_t size) {
    // Finds the body length by trial, because the headers' share of the text is not known
    // beforehand. The size must be greater than what the request takes without a body.
    SipClientConnection* request = newRequest(method);
    request->rzSipGenerateTagValue();
    // Starts with half the size as body and corrects it by what the build was off. With 350 bytes
    // of headers and a size of 1400, a body of 700 builds 1050, so the body grows to 1050. If the
    // Content-Length then gains a digit, the build gives 1401, and a body of 1049 hits 1400.
    for (size_t bodySize = size / 2;;) {
      setBody(*request, std::string(bodySize, 'x'), "text/plain");
      const size_t built = request->rzSipBuildFinalmessage();
      // A build of 0 bytes gives no measure to correct by; without this exit the body would grow
      // by the whole size in each round.
      if (built == size || built == 0) return request;
      // A text that came out too long makes the difference wrap, and the unsigned sum wraps back:
      // 1400 - 1401 added to 1050 leaves 1049.
      bodySize += size - built;
    }
  }

  // A send record's copy of the notifier's block is the block itself, but for the fields that the record sets.
  void expectBlockInSendRecord(AppInformation_t carried) const {
    const AppInformation_t& block = notifier->dispatcherApp();
    // The address has to read as blank in the record, but merely its first byte is put back below.
    // The bytes behind it are compared as they stand.
    EXPECT_EQ(carried.remoteAddress[0], '\0');
    carried.remoteAddress[0] = block.remoteAddress[0];
    carried.messageId = block.messageId;
    carried.lifeSpanMs = block.lifeSpanMs;
    carried.logHead = block.logHead;
    // Compares raw bytes, so whatever lies behind the end of a text field counts too. A record
    // filled field by field, or one with remains of another block, would differ here. The caller's
    // copy is passed by value, so the record itself stays unpatched.
    EXPECT_EQ(std::memcmp(&carried, &block, sizeof block), 0);
  }

  // Picks the packet entries out of the log, in the order in which they were written, and skips
  // the text and event entries. The id and the length are checked on the way, so tests that call
  // this need not repeat it.
  std::vector<RzImsMessageLogPacket> logPackets() const {
    std::vector<RzImsMessageLogPacket> packets;
    for (const auto& entry : log.entries()) {
      if (entry.kind != host::LogEntry::Kind::kPacket) continue;
      EXPECT_EQ(entry.code, 5486);
      EXPECT_EQ(entry.text.size(), 4172u);
      // The entry holds the packet as plain bytes in a string, which promises no alignment for the
      // struct. They are therefore copied into an element made in the vector and not read in
      // place.
      std::memcpy(&packets.emplace_back(), entry.text.data(), sizeof(RzImsMessageLogPacket));
    }
    return packets;
  }
};

TEST_F(SendPath, ARequestIsPrecededByItsCallIdAndDescribedInItsRecord) {
  start();
  notifier->SetPDPID(7);
  // Drops what the start and the setter may have posted, so that the indexes 0 and 1 below belong
  // to the send.
  records.clear();
  SipClientConnection* request = newRequest("INVITE");
  request->SetAppCallId(42);
  setBody(*request, "v=0\r\n");
  ASSERT_EQ(request->send(), kSent);
  const SipText invite = bob.expect("INVITE");

  ASSERT_THAT(records, SizeIs(2));
  EXPECT_EQ(records[0].type(), RecordType::kAddCallId);
  EXPECT_EQ(records[0].message.id, 4);
  // A routing record has this fixed size and carries no message text. It must come first, so that
  // the dispatcher knows the Call-ID before an answer to the request can arrive.
  EXPECT_EQ(records[0].message.payload.size(), 1553u);
  EXPECT_EQ(records[0].head().app.callId, invite.callId());

  EXPECT_EQ(records[1].type(), RecordType::kSend);
  EXPECT_EQ(records[1].message.id, 11);
  // The text starts right behind a head of 1596 bytes and runs to the end of the payload, without
  // a terminator.
  EXPECT_EQ(records[1].message.payload.substr(1596), invite.text);
  const AppInformation_t block = records[1].head().app;
  EXPECT_EQ(block.attribute, 5);
  // Over UDP the life span covers 64 times the T1 of 500 ms, the time in which a request may be
  // repeated, and 5000 ms more: 37000 ms. A request over TCP carries 0 instead.
  EXPECT_EQ(block.lifeSpanMs, 64 * 500u + 5000);
  EXPECT_EQ(block.logHead.outgoing, 1);
  EXPECT_EQ(block.logHead.hasSdp, 1);
  EXPECT_EQ(block.logHead.methodId, 2);
  EXPECT_EQ(block.logHead.callNumber, 42u);
  EXPECT_EQ(block.logHead.messageLength, invite.text.size());
  // The length counts the terminating null as well, hence one more than the characters of the
  // Call-ID.
  EXPECT_EQ(block.logHead.callIdLength, invite.callId().size() + 1);

  const SipMsgToDispatcher descriptor = records[1].descriptor();
  EXPECT_EQ(descriptor.remotePort, kSipPort);
  EXPECT_EQ(descriptor.protocol, 2);
  EXPECT_EQ(descriptor.pdpId, 7u);
  EXPECT_EQ(descriptor.trackPacket, 1u);
  // The id stands both in the block and in the descriptor. Later records name the message by it,
  // so the two have to agree.
  EXPECT_EQ(descriptor.messageId, block.messageId);
  EXPECT_TRUE(request->currentTransaction()->wasSent());

  rzVeskSSIPCForKeepAlive keepAlive{};
  request->getTransactionInfo(keepAlive);
  EXPECT_EQ(keepAlive.pdpId, 7u);
  EXPECT_EQ(keepAlive.remotePort, kSipPort);
  EXPECT_THAT(std::span(keepAlive.remoteAddress, 4), ElementsAre(192, 0, 2, 2));
}

TEST_F(SendPath, SigCompChangesTheRecordTypeAndTheMessageId) {
  config().sip.sigComp = true;
  start();
  sendRequest("OPTIONS");
  // 500 ms is T1, the moment of the first repeat over UDP. The second would follow 1000 ms later,
  // so exactly one retransmission is on record here.
  world.runFor(500ms);
  for (const RecordType type : {RecordType::kSendCompressed, RecordType::kRetransmit}) {
    ASSERT_THAT(recordsOf(type), SizeIs(1));
    EXPECT_EQ(recordsOf(type)[0].message.id, 10);
  }
}

TEST_F(SendPath, MessagesOfOneMillisecondHaveDifferentIds) {
  start();
  const SipText invite = bob.request("INVITE");
  // The CANCEL follows at once, so the 100, the 200 to the CANCEL and the 487 leave close
  // together. Ids taken from the clock alone would collide, and the set would hold fewer than
  // three.
  bob.cancel(invite);

  std::set<uint32_t> ids;
  for (const Record& record : recordsOf(RecordType::kSend)) ids.insert(record.head().app.messageId);
  EXPECT_THAT(ids, SizeIs(3));
  EXPECT_FALSE(ids.contains(0));
  // Takes the first copies away. The 487 expected next is a repeat, since bob has sent no ACK, and
  // it shows that the id still leads to the right text.
  bob.drain();
  EXPECT_EQ(bob.expect(487).cseqMethod(), "INVITE");
}

TEST_F(SendPath, OnlyRequestsThatNeedARegistrationAreRefusedWithoutOne) {
  config().normal.registrationStatus = config().emergency.registrationStatus = 0;
  start();
  EXPECT_EQ(newRequest("MESSAGE")->send(), kSendNotRegistered);
  bob.expectSilence();
  // A REGISTER has to pass without a registration, or none could ever be made.
  EXPECT_EQ(newRequest("REGISTER")->send(), kSent);

  notifier->SetMirelConfigId(kMirelEmergency);
  EXPECT_EQ(newRequest("MESSAGE")->send(), kSent);
  // Back to the normal configuration, so that the next send passes because of the registration
  // mode alone and not because of the emergency configuration.
  notifier->SetMirelConfigId(kMirelNormal);
  notifier->SetRegistrationMode(kIetfMode);
  EXPECT_EQ(newRequest("MESSAGE")->send(), kSent);
}

TEST_F(SendPath, ASendWaitsUntilTheAccessNetworkIsKnown) {
  const host::AccessNetwork known = task.device().access;
  // An empty mcc makes the access network unknown. A send is then held and tried again later,
  // while its caller already gets kSent.
  task.device().access.mcc.clear();
  start();
  sendRequest("MESSAGE");
  SipClientConnection* abandoned = sendRequest("OPTIONS");
  // What ends a dialog goes all the same.
  SipClientConnection* bye = sendRequest("BYE");
  bob.expectSilence(350ms);

  // Closing a connection during the wait withdraws its OPTIONS but not its BYE, because a lost BYE
  // would leave the peer with a dialog that has ended here.
  connector->close(abandoned);
  connector->close(bye);
  task.device().access = known;
  std::vector<std::string> methods;
  // The two held requests may come in either order, as each waits for itself; the methods are
  // therefore collected and compared without order.
  for (int sent = 0; sent < 2; ++sent) {
    const SipText request = bob.next(400ms);
    EXPECT_THAT(request.header("P-Access-Network-Info"), HasSubstr("3GPP-E-UTRAN"));
    methods.push_back(request.method());
  }
  EXPECT_THAT(methods, testing::UnorderedElementsAre("MESSAGE", "BYE"));
  // Stays below 500 ms, after which the unanswered MESSAGE and BYE would be repeated and break the
  // silence. What it rules out is a late OPTIONS.
  bob.expectSilence(400ms);
}

TEST_F(SendPath, ARetryForTheAccessNetworkThatIsRefusedIsReported) {
  const host::AccessNetwork known = task.device().access;
  task.device().access.mcc.clear();
  start();
  SipClientConnection* secure = newRequest("OPTIONS");
  secure->replaceHeader("Route", "<sip:192.0.2.2;lr;transport=tls>");
  // A route with transport=tls is refused in a direct send. Here the send is accepted, because the
  // transport is not chosen until the retry, so the refusal has to reach the application in
  // another way.
  EXPECT_EQ(secure->send(), kSent);
  task.device().access = known;
  bob.expectSilence(200ms);
  EXPECT_THAT(app.events, ElementsAre(kDeferredSendFailedEvent));
  // A refused retry must leave no transaction behind; it would hold a place that no answer could
  // free.
  EXPECT_TRUE(secure->transactions().empty());

  task.device().access.mcc.clear();
  SipClientConnection* unregistered = newRequest("MESSAGE");
  // Without an event listener the failure is reported as a response status instead, the 777 that a
  // timeout gives too.
  unregistered->setConnectionEventListener(nullptr);
  EXPECT_EQ(unregistered->send(), kSent);
  // The registration was there when the send was accepted and is gone at the retry. The retry has
  // to pass the gates again and not rely on the first check.
  config().normal.registrationStatus = 0;
  task.device().access = known;
  bob.expectSilence(200ms);
  EXPECT_THAT(app.statuses, ElementsAre(777));
  EXPECT_THAT(app.events, SizeIs(1));
}

TEST_F(SendPath, ADelayedResponseCarriesNoneOfThePeersAccessNetworkInfo) {
  start();
  // Two values in one header, so that a single one left over from the request would show. The
  // answer must hold exactly one value, the device's own.
  bob.request("OPTIONS", {.headers = {"P-Access-Network-Info: 3GPP-GERAN, 3GPP-GERAN;network-provided"}});
  const host::AccessNetwork known = task.device().access;
  task.device().access.mcc.clear();
  respond(app.lastRequest(), 200);
  task.device().access = known;
  EXPECT_THAT(bob.expect(200).values("P-Access-Network-Info"), ElementsAre(StartsWith("3GPP-E-UTRAN")));
}

TEST_F(SendPath, ClosingTheStreamReportsAFailedSend) {
  start();
  for (const char* method : {"MESSAGE", "SUBSCRIBE", "INVITE"}) {
    SipClientConnection* request = newRequest(method);
    request->replaceHeader("Route", "<sip:192.0.2.2;lr;transport=tls>");
    setBody(*request, "x");
    // Closing the stream is itself the send here. It gives back no result, so the failure is read
    // from the stream's last error code afterwards.
    request->GetOutputStream()->close();
    EXPECT_EQ(request->GetOutputStream()->rzSipGetLastErrorCode(), kErrGeneral) << method;
  }
  bob.expectSilence();
}

TEST_F(SendPath, OneByteOverTheThresholdGoesByTcp) {
  start();
  // 1300 bytes is the largest request that still goes by UDP when the path MTU is unknown (RFC
  // 3261, 18.1.1); the pair 1300 and 1301 pins both sides of the limit.
  ASSERT_EQ(requestOfSize("MESSAGE", 1300)->send(), kSent);
  const SipText small = bob.expect("MESSAGE");
  EXPECT_EQ(small.text.size(), 1300u);
  EXPECT_FALSE(small.overTcp());
  // Ends the first transaction. Otherwise its repeats over UDP could be taken for the second
  // MESSAGE below.
  bob.reply(small, 200);

  ASSERT_EQ(requestOfSize("MESSAGE", 1301)->send(), kSent);
  const SipText large = bob.expect("MESSAGE");
  EXPECT_TRUE(large.overTcp());
  // The size was measured on a text built for UDP, and the Via is changed once TCP is chosen. Both
  // names have three letters, so the length does not move.
  EXPECT_EQ(large.header("Via"), "SIP/2.0/TCP 192.0.2.1:5060;branch=" + large.branch());
  EXPECT_EQ(recordsOf(RecordType::kSend).back().head().app.lifeSpanMs, 0u);
  // TCP delivers reliably, so no repeat may follow, which fits the life span of 0: nothing needs
  // to be kept for one.
  bob.expectSilence(10s);
}

TEST_F(SendPath, TheTargetMayNameItsTransport) {
  start();
  // A Route with lr names the next hop, so its own transport counts, and UDP is taken if it has
  // none. Without lr the request URI decides. The parameter must be exactly lr: neither lr=off nor
  // lrx will do, and a transport behind the closing bracket belongs to the header and not to the
  // URI.
  const struct {
    const char* route;
    const char* requestUri;
    rzTransportCodes expected;
  } cases[] = {
      {"<sip:192.0.2.2;lr;transport=TCP>", "sip:bob@ims.example.com", kTransportTcp},
      {"<sip:192.0.2.2;lr>", "sip:bob@ims.example.com;transport=tcp", kTransportUdp},
      {"<sip:192.0.2.2;transport=udp>", "sip:bob@ims.example.com;transport=tcp", kTransportTcp},
      {"<sip:192.0.2.2>", "sip:bob@ims.example.com;transport=tls", kTransportUnknown},
      {"<sip:192.0.2.2;lr=off;transport=udp>", "sip:bob@ims.example.com;transport=tcp", kTransportTcp},
      {"<sip:192.0.2.2;lrx;transport=udp>", "sip:bob@ims.example.com;transport=tcp", kTransportTcp},
      {"<sip:192.0.2.2;lr;xtransport=tcp>", "sip:bob@ims.example.com", kTransportUdp},
      {"<sip:192.0.2.2;lr>;transport=tcp", "sip:bob@ims.example.com", kTransportUdp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + c.requestUri);
    SipClientConnection* request = newRequest("OPTIONS");
    request->replaceHeader("Route", c.route);
    request->rzSipSetReqURI(c.requestUri);
    // An unsupported transport fails the send; it does not fall back to UDP.
    EXPECT_EQ(request->send(), c.expected == kTransportUnknown ? kSendFailed : kSent);
    EXPECT_EQ(request->getTransportCode(), c.expected);
  }
}

TEST_F(SendPath, TheAckOfAFailureFollowsItsInviteOverTcp) {
  start();
  ASSERT_EQ(requestOfSize("INVITE", 1400)->send(), kSent);
  const SipText invite = bob.expect("INVITE");
  bob.reply(invite, 486);
  // The ACK is far shorter than the threshold and would go by UDP if its size decided. It belongs
  // to the INVITE's transaction and so takes over its transport and its branch.
  const SipText ack = bob.expect("ACK");
  EXPECT_TRUE(ack.overTcp());
  EXPECT_EQ(ack.branch(), invite.branch());
}

TEST_F(SendPath, AFailedConnectionBringsTheRequestBackToUdp) {
  config().sip.transportSwitch = true;
  start();
  bob.vanish();
  // Bob can now be reached over UDP alone, so the connection attempt for the 1301 bytes fails
  // while a datagram arrives.
  bob.listenOnUdp();
  ASSERT_EQ(requestOfSize("MESSAGE", 1301)->send(), kSent);

  const SipText message = bob.expect("MESSAGE");
  EXPECT_FALSE(message.overTcp());
  EXPECT_THAT(message.header("Via"), StartsWith("SIP/2.0/UDP 192.0.2.1:5060;"));
  const auto sent = recordsOf(RecordType::kSend);
  ASSERT_THAT(sent, SizeIs(2));
  // Both attempts are one message to the dispatcher: the text for UDP replaces the one for TCP
  // under the same id, so a repeat by that id sends the newer text.
  EXPECT_EQ(sent[1].head().app.messageId, sent[0].head().app.messageId);

  const SipText repeated = bob.expect("MESSAGE");
  EXPECT_EQ(repeated.text, message.text);
  // After the switch the request follows the rules of UDP, with its first repeat after T1.
  EXPECT_EQ(repeated.time - message.time, 500ms);
  bob.reply(message, 200);
  EXPECT_THAT(app.statuses, ElementsAre(200));
}

TEST_F(SendPath, WithoutTheTransportSwitchAFailedConnectionEndsInATimeout) {
  start();
  bob.vanish();
  bob.listenOnUdp();
  ASSERT_EQ(requestOfSize("MESSAGE", 1301)->send(), kSent);
  // 32 s is 64 times the T1 of 500 ms, the span after which a request without an answer is given
  // up.
  bob.expectSilence(32s);
  EXPECT_THAT(app.statuses, ElementsAre(777));
}

TEST_F(SendPath, ATextThatARecordCannotHoldIsNotSent) {
  start();
  // The payload length must fit into 16 bits: 1596 bytes of head and 63939 of text make 65535. One
  // byte more makes 65536 and is refused as a whole, not cut.
  SipClientConnection* tooLong = requestOfSize("MESSAGE", 63940);
  EXPECT_EQ(tooLong->send(), kSendFailed);
  EXPECT_TRUE(tooLong->transactions().empty());
  EXPECT_THAT(recordsOf(RecordType::kSend), IsEmpty());

  EXPECT_EQ(requestOfSize("MESSAGE", 63939)->send(), kSent);
  EXPECT_EQ(recordsOf(RecordType::kSend).at(0).message.payload.size(), 65535u);
}

// The records share one buffer, which a long message leaves long: each record still holds its own bytes and no more.
TEST_F(SendPath, ARecordAfterALongerOneHoldsNothingOfIt) {
  start();
  // At this size the request goes over TCP, so no repeat of it adds a record between the clear and
  // the two checked below.
  ASSERT_EQ(requestOfSize("MESSAGE", 3000)->send(), kSent);
  bob.expect("MESSAGE");
  records.clear();

  sendRequest("OPTIONS");
  const SipText options = bob.expect("OPTIONS");
  ASSERT_THAT(records, SizeIs(2));
  EXPECT_EQ(records[0].type(), RecordType::kAddCallId);
  EXPECT_EQ(records[0].message.payload.size(), 1553u);
  EXPECT_EQ(records[1].message.payload.size(), kSendRecordHeadSize + options.text.size());
  EXPECT_EQ(records[1].message.payload.substr(kSendRecordHeadSize), options.text);
}

TEST_F(SendPath, AnEleventhTransactionIsRefusedAndLeavesTheOthersAlone) {
  start();
  SipClientConnection* request = sendRequest("OPTIONS");
  // A further transaction on the same request needs a CSeq and a Via of its own, otherwise it
  // could not be told from the one before.
  const auto sendAnother = [&] {
    request->rzSipInitCSeqHeader();
    request->rzSipInitViaHeader();
    return request->send();
  };
  // Counts from 1 because sendRequest() has taken the first place. Nine more fill the ten, with
  // the indexes 0 to 9.
  for (int i = 1; i < kMaxTransactions; ++i) ASSERT_EQ(sendAnother(), kSent);
  const unsigned int lastId = request->transaction(9)->messageId();

  EXPECT_EQ(sendAnother(), kSendFailed);
  EXPECT_THAT(recordsOf(RecordType::kSend), SizeIs(10));
  // A refused send must not overwrite the last place, or the answer to that transaction would find
  // a foreign one.
  EXPECT_EQ(request->transaction(9)->messageId(), lastId);

  request->rzSipDeleteTransaction(4);
  // Sends with the CSeq and the Via that the refused attempt has already made. The new transaction
  // takes the freed place 4 and is not appended.
  EXPECT_EQ(request->send(), kSent);
  EXPECT_EQ(request->currentTransactionId(), 4);
}

TEST_F(SendPath, ARequestNeedsTwoFreeTimers) {
  start();
  // Over UDP a request needs one timer for its repeats and one for its timeout. With a single one
  // it could go out but not be both repeated and given up, so it is refused before anything is
  // sent.
  task.device().timerCapacity = 1;
  EXPECT_EQ(newRequest("MESSAGE")->send(), kSendFailed);
  bob.expectSilence();
}

TEST_F(SendPath, AProvisionalResponseIsNewWhenTheApplicationHasInitialisedItAgain) {
  start();
  const SipText invite = bob.request("INVITE");
  respond(app.lastRequest(), 183, "v=0\r\ns=first\r\n");
  EXPECT_THAT(bob.expectAfterTrying(183).body(), HasSubstr("first"));
  respond(app.lastRequest(), 183, "v=0\r\ns=second\r\n");
  EXPECT_THAT(bob.expect(183).body(), HasSubstr("second"));

  // The peer's repeat is answered with the latest provisional response. One retransmission record
  // in all also proves that the second 183 went out as a new message and not as a repeat of the
  // first.
  bob.repeat(invite);
  EXPECT_THAT(bob.expect(183).body(), HasSubstr("second"));
  EXPECT_THAT(recordsOf(RecordType::kRetransmit), SizeIs(1));
}

TEST_F(SendPath, A200ToAnInviteIsRepeatedByItsIdUntilTheConnectionCloses) {
  start();
  bob.request("INVITE");
  SipServerConnection* call = app.lastRequest();
  ASSERT_EQ(respond(call, 200, "v=0\r\n"), kSent);
  const SipText ok = bob.expectAfterTrying(200);
  const uint32_t id = recordsOf(RecordType::kSend).back().head().app.messageId;

  // A second send() without a new response in between repeats the 200. The record is the bare head
  // of 1596 bytes: the text is found by its id.
  EXPECT_EQ(call->send(), kSent);
  EXPECT_EQ(bob.expect(200).text, ok.text);
  EXPECT_EQ(records.back().type(), RecordType::kRetransmit);
  EXPECT_EQ(records.back().message.payload.size(), 1596u);
  // A 2xx ends the server transaction of an INVITE, so the connection itself has to remember the
  // id, and closing it has to drop the stored message.
  EXPECT_TRUE(call->transactions().empty());

  call->closeAndRelease();
  EXPECT_EQ(recordsOf(RecordType::kDropMessage).at(0).head().app.messageId, id);
}

TEST_F(SendPath, ResponsesLeaveFromThePortsOfTheirSecurityAssociation) {
  KelSharedRegConfig& record = config().normal;
  record.ueServerPort = 5060;
  record.ueClientPort = 6001;
  record.pcscfServerPort = 5060;
  record.pcscfClientPort = 7001;
  record.oldSaUeClientPort = 6002;
  record.oldSaPcscfClientPort = 7002;
  start(RZE_IMS);

  // Over UDP a response leaves from the client port for the peer's server port; over TCP it stays
  // on the request's connection, from the server port to the peer's client port. The old
  // association replaces the client ports alone: 6001 becomes 6002, and 7001 becomes 7002.
  const struct {
    host::Protocol protocol;
    bool isOnOldSa;
    uint32_t local, remote;
  } cases[] = {
      {host::Protocol::kUdp, false, 6001, 5060},
      {host::Protocol::kUdp, true, 6002, 5060},
      {host::Protocol::kTcp, false, 5060, 7001},
      {host::Protocol::kTcp, true, 5060, 7002},
  };
  for (const auto& c : cases) {
    bob.use(c.protocol);
    // The layout of a received message: 512 bytes of head, the text, its terminating null, and a
    // last byte that tells whether it came over the old association.
    const std::string payload = std::string(512, '\0') + bob.composeRequest("OPTIONS") + '\0' + char(c.isOnOldSa);
    dispatcher.tell({.id = static_cast<int8_t>(FromDispatcher::kSipMessage), .payload = payload, .param1 = 1});
    world.settle();
    ASSERT_EQ(respond(app.lastRequest(), 200), kSent);
    const SipMsgToDispatcher descriptor = recordsOf(RecordType::kSend).back().descriptor();
    EXPECT_EQ(descriptor.localPort, c.local);
    EXPECT_EQ(descriptor.remotePort, c.remote);
  }
}

TEST_F(SendPath, ACallIdIsRemovedUnderEachIdentityOfTheNotifier) {
  start();
  for (const char* identity : {"first", "second"}) {
    notifier->rzSipSetAppIdentity(identity);
    notifier->rzSipRegisterWithDispatcher(identity);
  }
  SipClientConnection* request = sendRequest("OPTIONS");
  const std::string callId(request->callId());
  request->retire();

  std::vector<std::string> identities;
  for (const Record& record : recordsOf(RecordType::kRemoveCallId)) {
    EXPECT_EQ(record.head().app.callId, callId);
    identities.emplace_back(record.head().app.appIdentity);
  }
  // The notifier may have had an identity before these two, so more removals than two are allowed.
  // The Call-ID itself was added just once.
  EXPECT_THAT(identities, testing::IsSupersetOf({"first", "second"}));
  EXPECT_THAT(recordsOf(RecordType::kAddCallId), SizeIs(1));
}

// The fields of the records hold what fits of a Call-ID longer than they are, and its log head counts what they hold.
TEST_F(SendPath, ACallIdLongerThanItsFieldIsCutInTheRecordsOfTheSend) {
  // The field's size includes the terminating null, so at most kField - 1 characters of a Call-ID
  // fit.
  constexpr std::size_t kField = RZ_IMS_MAX_SIP_CALLID_PAYLOAD;
  start();
  const std::string callId = std::string(kField + 20, 'c') + "@192.0.2.1";
  SipClientConnection* request = newRequest("OPTIONS");
  request->replaceHeader("Call-ID", callId);
  records.clear();
  ASSERT_EQ(request->send(), kSent);
  // The cut concerns the records alone; the message on the wire keeps the whole Call-ID.
  EXPECT_EQ(bob.expect("OPTIONS").callId(), callId);

  const std::string kept = callId.substr(0, kField - 1);
  EXPECT_EQ(fieldText(recordsOf(RecordType::kAddCallId).back().head().app.callId), kept);
  const Sip_Log_Packet_t head = recordsOf(RecordType::kSend).back().head().app.logHead;
  EXPECT_EQ(fieldText(head.callId), kept);
  EXPECT_EQ(head.callIdLength, kField);
  EXPECT_EQ(head.methodId, kLogOptions);

  // The head of the next send holds its own Call-ID, and nothing of the longer one behind it.
  SipClientConnection* next = newRequest("OPTIONS");
  next->replaceHeader("Call-ID", "short@192.0.2.1");
  ASSERT_EQ(next->send(), kSent);
  const Sip_Log_Packet_t nextHead = recordsOf(RecordType::kSend).back().head().app.logHead;
  // Compares the whole field: 15 characters and then nulls to the end. The length below is 16, as
  // it counts one null.
  EXPECT_EQ(std::string_view(nextHead.callId, kField), std::string("short@192.0.2.1") + std::string(kField - 15, '\0'));
  EXPECT_EQ(nextHead.callIdLength, 16);
}

TEST_F(SendPath, ARequestThatIsInitialisedAgainTakesItsNewCallIdToTheDispatcher) {
  start();
  SipClientConnection* request = sendRequest("OPTIONS");
  const SipText first = bob.expect("OPTIONS");
  bob.reply(first, 200);

  request->initRequest("OPTIONS", notifier.get());
  request->replaceHeader("Call-ID", "another@192.0.2.1");
  ASSERT_EQ(request->send(), kSent);
  // The connection has already announced its first Call-ID. It must notice the change and announce
  // the new one, or the second answer would not find its way back.
  EXPECT_STREQ(recordsOf(RecordType::kAddCallId).back().head().app.callId, "another@192.0.2.1");
  bob.reply(bob.expect("OPTIONS"), 200);
  EXPECT_THAT(app.statuses, ElementsAre(200, 200));
}

TEST_F(SendPath, ReceivedMessagesAndRegistrationsReachThePacketLog) {
  start();
  SipClientConnection* registration = sendRequest("REGISTER");
  bob.reply(bob.expect("REGISTER"), 200);
  // Longer than a log packet can hold, in its Call-ID's company and followed by a short OPTIONS,
  // so that remains of it would show in the packet after it.
  const SipText invite = bob.request(
      "INVITE", {.headers = {"Call-ID: " + std::string(100, 'i') + "@192.0.2.2"}, .body = std::string(5000, 'x')});
  bob.request("OPTIONS");

  // Each record is the message's alone: nothing of the longer one, its Call-ID or the response before it stays.
  const auto packets = logPackets();
  // The answer to the REGISTER, the INVITE and the OPTIONS, in this order: the packets are of
  // received messages, and what was sent adds none.
  ASSERT_THAT(packets, SizeIs(3));
  for (const RzImsMessageLogPacket& packet : packets) {
    const std::string_view text(packet.text, sizeof packet.text);
    EXPECT_EQ(text.find_first_not_of('\0', packet.loggedLength), text.npos);
    const std::string_view callId(packet.callId, sizeof packet.callId);
    // The length counts the null, so the search starts at the null itself and expects nothing else
    // up to the end of the field.
    EXPECT_EQ(callId.find_first_not_of('\0', packet.callIdLength - 1U), callId.npos);
  }
  EXPECT_EQ(packets[0].methodId, 1);
  EXPECT_EQ(packets[0].statusCode, 200);
  EXPECT_EQ(packets[1].statusCode, 0);
  EXPECT_EQ(packets[2].methodId, 14);
  EXPECT_LT(packets[2].loggedLength, 1000);
  EXPECT_EQ(packets[1].version, 1);
  EXPECT_EQ(packets[1].methodId, 2);
  EXPECT_EQ(packets[1].hasSdp, 1);
  EXPECT_EQ(packets[1].callNumber, 255u);
  EXPECT_EQ(packets[1].callId, invite.callId());
  EXPECT_EQ(packets[1].messageLength, invite.text.size());
  // 4000 includes the terminating null, which leaves 3999 characters of the text, while
  // messageLength still tells the full size.
  EXPECT_EQ(packets[1].loggedLength, 4000);
  EXPECT_EQ(packets[1].text, invite.text.substr(0, 3999));

  std::vector<std::pair<int, std::string>> registrationEvents;
  for (const auto& entry : log.entries()) {
    if (entry.kind == host::LogEntry::Kind::kEvent && entry.code > 40)
      registrationEvents.emplace_back(entry.code, entry.text);
  }
  // The lengths are given explicitly, because the texts begin with a null and would be empty if
  // read as C strings.
  EXPECT_THAT(registrationEvents,
              ElementsAre(std::pair(43, std::string(5, '\0')), std::pair(44, std::string("\0\0\0\xC8\0", 5))));

  KelNetAddr registrar;
  unsigned short remotePort = 0, localPort = 0;
  rzTransportCodes transport = kTransportUnknown;
  registration->getRemoteNetworkDataForLastSuccesfulTransaction(&registrar, &remotePort, &localPort, &transport);
  EXPECT_EQ(registrar, bob.address().address);
  EXPECT_EQ(remotePort, kSipPort);
  EXPECT_EQ(transport, kTransportUdp);
}

TEST_F(SendPath, NoCredentialReachesALogOrALogPacket) {
  start();
  // The list grows in step with the test: 0 and 1 are here, the two rounds add the digests as 2
  // and 3, and the three inserted later are 4 to 6. The message at the end uses those last
  // indexes, so another round would shift them.
  std::vector<std::string> secrets = {"hunter2-password", "body-of-the-request"};

  for (const auto& [status, challengeName, answerName] :
       {std::tuple(401, "WWW-Authenticate", "Authorization"),
        std::tuple(407, "Proxy-Authenticate", "Proxy-Authorization")}) {
    SipClientConnection* request = newRequest("INVITE");
    request->setCredentials("alice", secrets[0].c_str(), "ims.example.com");
    setBody(*request, secrets[1]);
    request->send();
    const std::string challenge = R"(Digest realm="ims.example.com", nonce="n0nce", qop="auth")";
    bob.reply(bob.expect("INVITE"), status, {.headers = {std::string(challengeName) + ": " + challenge}});
    bob.expect("ACK");

    request->initRequest("INVITE", notifier.get());
    request->rzBuildAndSend(challenge.c_str(), static_cast<short>(status));
    const SipText retry = bob.expect("INVITE");
    secrets.push_back(retry.authParameter(answerName, "response"));
    // Makes sure that a digest was really found in the retry; MD5 gives 32 hexadecimal digits.
    ASSERT_THAT(secrets.back(), SizeIs(32));

    // Neither through a retransmission, a CANCEL or a stored ACK.
    bob.expect("INVITE");
    // A CANCEL may not go before a provisional response has come (RFC 3261, 9.1). The repeated 487
    // further down then makes the stored ACK go out a second time.
    bob.reply(retry, 180);
    request->initCancel();
    bob.reply(bob.expect("CANCEL"), 200);
    bob.repeat(bob.reply(retry, 487));
    bob.drain();
  }

  secrets.insert(secrets.end(), {"0123456789abcdef0123456789abcdef", "c2VxdWVuY2U", "login-token"});
  // Written as awkwardly as the syntax allows: a lower-case name, a blank before the colon, and a
  // value that continues on a folded line. Hiding credentials must not depend on the usual
  // spelling.
  bob.request("MESSAGE", {.headers = {R"(authorization : Digest username="bob",)",
                                      "  response=\"" + secrets[4] + "\", auts=\"" + secrets[5] + "\"",
                                      "Proxy-Authorization: Bearer " + secrets[6]}});
  respond(app.lastRequest(), 200);

  // Without these two checks the search below would also succeed on a log that holds nothing.
  ASSERT_TRUE(log.contains("Sent SIP Message"));
  ASSERT_THAT(logPackets(), Not(IsEmpty()));
  for (const std::string& secret : secrets) EXPECT_FALSE(log.contains(secret)) << secret;
}

// A record carries the notifier's block as it is when the record is made, whatever has changed it since the record
// before, which may have copied it and set fields of its own: a setter, a whole new block, a write into the head of the
// payload, or a write through the block once it has been handed out.
TEST_F(SendPath, EachRecordCarriesTheNotifiersBlockAsItIsThen) {
  start();
  bob.request("INVITE");
  SipServerConnection* call = app.lastRequest();
  // Copied before any change, so putting it in as a whole block later also takes back what the
  // rows before it have set.
  AppInformation_t given = notifier->dispatcherApp();
  given.priority = 3;
  storeText(given.routingMethod, "INFO");
  AppInformation_t* handedOut = nullptr;
  // The rows run in order and build on each other: the last one writes through the pointer that
  // the row before it has fetched, which is null until then.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"nothing", [] {}},
      {"nothing again", [] {}},
      {"priority", [&] { notifier->rzSipSetAppPriority(9); }},
      {"port", [&] { notifier->rzSipSetPortNum(5070); }},
      {"remote address", [&] { notifier->rzSipSetRemoteAddress("192.0.2.9"); }},
      {"a routing record", [&] { rzSipSendEventToDispatcher(kAddCallIdEvent, call); }},
      {"Call-ID", [&] { notifier->setDispatcherCallId("another@192.0.2.1"); }},
      {"identity", [&] { notifier->rzSipSetAppIdentity("urn:example:other"); }},
      {"method routing", [&] { notifier->SetMethodBasedRouting("MESSAGE"); }},
      {"header routing", [&] { notifier->setGenericHeaderBasedRoutingValue("X-Route:a"); }},
      {"whole block", [&] { notifier->rzSipSetDispAppInfo(&given); }},
      {"head of the payload",
       [] { std::memset(&VeskSipLib_SO::Instance()->rzSipGetDispMsgData()->app, 'x', sizeof(AppInformation_t)); }},
      {"nothing after the head", [] {}},
      {"block handed out", [&] { handedOut = notifier->rzSipGetDispAppInfo(); }},
      {"block changed where it was handed out", [&] { storeText(handedOut->routingHeaderValue, "b"); }},
  };
  for (const auto& [change, apply] : changes) {
    SCOPED_TRACE(change);
    apply();
    // Cleared after the change, since a change may post a record itself, as the routing row does.
    records.clear();
    ASSERT_EQ(respond(call, 183, "v=0\r\n"), kSent);
    ASSERT_THAT(records, SizeIs(1));
    expectBlockInSendRecord(records[0].head().app);
  }
}

// Each kind of record sets fields of its own in the copy of the block; the record after it, of whatever kind, carries
// the block's values of those fields again: with a blank remote address, one that has been set, and a whole block whose
// address has bytes behind its end or none at all.
TEST_F(SendPath, EachKindOfRecordCarriesTheBlockAfterAnyOther) {
  start();
  bob.request("INVITE");
  SipServerConnection* call = app.lastRequest();
  AppInformation_t given = notifier->dispatcherApp();
  // Fills the field to its last byte without a terminator and then blanks the first. It reads as
  // empty, yet a copy that stops at the end of the text would lose the rest.
  std::memset(given.remoteAddress, 'r', sizeof given.remoteAddress);
  given.remoteAddress[0] = '\0';
  AppInformation_t blank = notifier->dispatcherApp();
  const std::pair<const char*, std::function<void()>> addresses[] = {
      {"blank address", [] {}},
      {"bytes behind the address", [&] { notifier->rzSipSetDispAppInfo(&given); }},
      {"blank address again", [&] { notifier->rzSipSetDispAppInfo(&blank); }},
      {"address set", [&] { notifier->rzSipSetRemoteAddress("192.0.2.9"); }},
  };
  using PutBack = std::function<void(AppInformation_t&, const AppInformation_t&)>;
  const PutBack firstByteOfTheAddress = [](AppInformation_t& carried, const AppInformation_t& block) {
    EXPECT_EQ(carried.remoteAddress[0], '\0');
    carried.remoteAddress[0] = block.remoteAddress[0];
  };
  struct Kind {
    const char* name;
    std::function<void()> post;
    PutBack putBack;  // the fields that the record sets itself, after a check of them
  };
  // The kinds differ in what they touch: a send sets the log head, the id and the life span and
  // blanks the address's first byte, routing clears the whole address, the pending count blanks
  // its first byte, and registration changes nothing.
  const Kind kinds[] = {
      {"send", [&] { ASSERT_EQ(respond(call, 183, "v=0\r\n"), kSent); },
       [&](AppInformation_t& carried, const AppInformation_t& block) {
         firstByteOfTheAddress(carried, block);
         // Proves that the head was filled in before the next lines overwrite it for the
         // comparison.
         EXPECT_NE(carried.logHead.messageLength, 0u);
         carried.messageId = block.messageId;
         carried.lifeSpanMs = block.lifeSpanMs;
         carried.logHead = block.logHead;
       }},
      {"routing", [&] { rzSipSendEventToDispatcher(kAddCallIdEvent, call); },
       [](AppInformation_t& carried, const AppInformation_t& block) {
         EXPECT_THAT(carried.remoteAddress, Each('\0'));
         std::memcpy(carried.remoteAddress, block.remoteAddress, sizeof carried.remoteAddress);
       }},
      {"pending count", [&] { notifier->rzSipSendPendingTransCount(2); }, firstByteOfTheAddress},
      {"registration", [&] { notifier->rzSipRegisterWithDispatcher(nullptr); },
       [](AppInformation_t&, const AppInformation_t&) {}},
  };
  for (const auto& [address, setAddress] : addresses) {
    setAddress();
    // Four kinds before four kinds under four addresses make 64 pairs, including each kind after
    // itself. What the first one leaves in the shared payload must not show in the second.
    for (const Kind& before : kinds) {
      for (const Kind& after : kinds) {
        SCOPED_TRACE(std::string(address) + ": " + after.name + " after " + before.name);
        before.post();
        records.clear();
        after.post();
        ASSERT_THAT(records, SizeIs(1));
        AppInformation_t carried = records[0].head().app;
        const AppInformation_t& block = notifier->dispatcherApp();
        after.putBack(carried, block);
        EXPECT_EQ(std::memcmp(&carried, &block, sizeof block), 0);
      }
    }
  }
}

// Two notifiers post by turns through the one payload, one of them changing its block between the turns, as often as
// the other has been changed and more: each record carries the block of its own notifier.
TEST_F(SendPath, NotifiersThatTakeTurnsEachHaveTheirOwnBlockInTheirRecords) {
  start();
  const auto second = make<SipConnectionNotifier>();
  second->rzSipSetAppIdentity("urn:example:second");
  constexpr int kTurns = 64;
  for (int turn = 0; turn < kTurns; ++turn) {
    SCOPED_TRACE(turn);
    // Changes the second block alone, while the first stays as it was. A payload that was reused
    // because the number of changes matched, and not the notifier, would show the wrong block in
    // some turn.
    second->rzSipSetAppPriority(static_cast<unsigned char>(turn));
    for (SipConnectionNotifier* poster : {notifier.get(), second.get()}) {
      records.clear();
      ASSERT_EQ(poster->rzSipSendPendingTransCount(1), 1);
      ASSERT_THAT(records, SizeIs(1));
      AppInformation_t carried = records[0].head().app;
      const AppInformation_t& block = poster->dispatcherApp();
      // This kind of record blanks just the first byte of the address; all else must be equal.
      carried.remoteAddress[0] = block.remoteAddress[0];
      EXPECT_EQ(std::memcmp(&carried, &block, sizeof block), 0);
    }
  }
}

// The payload, or its head, handed out once may be written at any later time, even after other records have gone.
TEST_F(SendPath, AWriteThroughThePayloadHandedOutLongBeforeReachesNoRecord) {
  start();
  bob.request("INVITE");
  SipServerConnection* call = app.lastRequest();
  VeskSipLib& stack = *VeskSipLib_SO::Instance();
  // Fetched before the loop and not again, so the writes go through old access that the library
  // has no fresh sign of.
  RZ_DISP_MSG_DATA* head = stack.rzSipGetDispMsgData();
  std::vector<char>& payload = stack.dispatcherPayload();
  const std::pair<const char*, std::function<void()>> writes[] = {
      {"through the head", [&] { storeText(head->app.routingHeaderValue, "written later"); }},
      {"into the payload",
       [&] { payload[offsetof(RZ_DISP_MSG_DATA, app) + offsetof(AppInformation_t, routingMethod)] = 'X'; }},
  };
  for (const auto& [write, apply] : writes) {
    SCOPED_TRACE(write);
    // Brings the payload up to date first, so that the write lands in a copy that looks current.
    // The next record has to restore the block all the same.
    ASSERT_EQ(respond(call, 183, "v=0\r\n"), kSent);
    apply();
    records.clear();
    ASSERT_EQ(respond(call, 183, "v=0\r\n"), kSent);
    ASSERT_THAT(records, SizeIs(1));
    expectBlockInSendRecord(records[0].head().app);
  }
}

// Each method of the log has its id, and any other text, however near to one, has the id of the others.
TEST(MessageLogIds, AreTheMethodsOwnAndNoOtherTexts) {
  const std::pair<std::string_view, LogMethodId> cases[] = {
      {"REGISTER", kLogRegister},
      {"INVITE", kLogInvite},
      {"PRACK", kLogPrack},
      {"CANCEL", kLogCancel},
      {"ACK", kLogAck},
      {"BYE", kLogBye},
      {"SUBSCRIBE", kLogSubscribe},
      {"NOTIFY", kLogNotify},
      {"UPDATE", kLogUpdate},
      {"REFER", kLogRefer},
      {"MESSAGE", kLogMessage},
      {"INFO", kLogInfo},
      {"PUBLISH", kLogPublish},
      {"OPTIONS", kLogOptions},
      {"", kLogOtherMethod},
      {"invite", kLogOtherMethod},
      {"INVITX", kLogOtherMethod},
      {"IXVITE", kLogOtherMethod},
      {"INVIT", kLogOtherMethod},
      {"INVITES", kLogOtherMethod},
      {"BYE ", kLogOtherMethod},
      {"A", kLogOtherMethod},
      {"FOO", kLogOtherMethod},
  };
  for (const auto& [method, id] : cases) EXPECT_EQ(methodLogId(method), id) << method;
  // Many texts of one to ten capitals, so that each place of the table meets many that are no method.
  std::string text;
  // The texts are computed and not random, so a failure can be repeated. The lengths go from 1 to
  // 10, and the letters are the digits of a scrambled n in base 26: 0 gives "A" and 1 gives "DD".
  for (int n = 0; n < 20000; ++n) {
    text.assign(1 + n % 10, 'A');
    for (std::size_t i = 0, rest = static_cast<std::size_t>(n) * 2654435761u; i < text.size(); ++i, rest /= 26) {
      text[i] = static_cast<char>('A' + rest % 26);
    }
    // A computed text may happen to be a real method and is then left out. Near misses from the
    // table, such as "A", do not count as methods and are still checked.
    const bool isMethod = std::any_of(std::begin(cases), std::end(cases), [&](const auto& known) {
      return known.first == text && known.second != kLogOtherMethod;
    });
    if (!isMethod) EXPECT_EQ(methodLogId(text), kLogOtherMethod) << text;
  }
}

}  // namespace
}  // namespace vesk::test
