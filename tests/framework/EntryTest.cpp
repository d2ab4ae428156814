#include "base/Record.h"
#include "framework/maf/MafIpcMessage.h"
#include "framework/osih/networkBaseHandler.h"
#include "host/kel/Profiles.h"
#include "tests/framework/RecordingAgent.h"

namespace vesk::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Entry : public FrameworkTest, public networkBaseHandler {
 protected:
  Entry() {
    rzKelNetOpen(&profile);
    Globals::Instance()->RegisterActObjIdByProto(kProtocol, kPort);
  }
  ~Entry() override { rzKelNetClose(&profile); }

  void arrive(uint16_t id, const std::string& bytes) {
    profiles.find(profiles.idOf(&profile))->waiting = bytes;
    profile.waitingLength = bytes.size();
    task.deliver(id, 0, &profile);
  }

  void deliverSocketEvents() {
    for (const uint16_t id : {kKelMsgSocketConnected, kKelMsgSocketAccepted, RZCMSG_SOCKET_WRITE_READY, kKelMsgNetUp,
                              kKelMsgNetDown, kKelMsgSocketClosed}) {
      task.deliver(id, 5, &profile);
      task.deliver(id, 5, nullptr);
    }
  }

  void handleMessage(void*, void* descriptor, unsigned short length) override {
    heard.emplace_back(asText({static_cast<KelNetReceiveInfo*>(descriptor)->data, length}));
  }
  void handleCloseSocket(void*, int param) override { heard.push_back("closed " + std::to_string(param)); }
  void handleClientSocketConnected(void*) override { heard.emplace_back("connected"); }
  void handleClientSocketAccepted(void*) override { heard.emplace_back("accepted"); }
  void handleSocketWriteReady(void*) override { heard.emplace_back("writable"); }

  host::Profiles& profiles = task.service<host::Profiles>();
  NetConnProfile profile{.protocol = KelNetMode::kLoopback, .handler = this};
  std::vector<std::string> heard;
};

std::string datagram(int8_t protocol, uint16_t claimedLength, std::string_view payload) {
  const KelIpcHeader header{.protocol = protocol, .payloadLength = claimedLength};
  return std::string(asText(bytesOf(header).first(kKelIpcInlinePayloadOffset))).append(payload);
}

TEST_F(Entry, DatagramsReachThePortOfTheirProtocolInOrder) {
  rzKelNetRegIPCPort(1, nullptr, &profile, nullptr, 10);
  profiles.send(profiles.idOf(&profile), {.id = 1, .protocol = kProtocol});
  profiles.send(profiles.idOf(&profile),
                {.id = 2, .payload = "hello", .param1 = 77, .protocol = kProtocol, .sourcePort = 3});
  world.settle();
  EXPECT_THAT(agent.received, ElementsAre("0 7/1 0", "3 7/2 77"));
  EXPECT_EQ(agent.lastData, "hello");
}

TEST_F(Entry, DropsMalformedAndUnroutedDatagrams) {
  for (const std::string& bytes :
       {std::string(), datagram(kProtocol, 0, "").substr(0, 31), datagram(kProtocol, 4, "abc"),
        datagram(kProtocol, 65535, ""), datagram(8, 0, ""), datagram(15, 0, ""), datagram(-128, 0, "")}) {
    arrive(kKelMsgIpc, bytes);
  }
  EXPECT_THAT(agent.received, IsEmpty());
  arrive(kKelMsgIpc, datagram(kProtocol, 2, "abc"));
  EXPECT_EQ(agent.lastData, "ab");
}

TEST_F(Entry, NetworkEventsGoToTheHandler) {
  arrive(kKelMsgNetData, "bytes");
  deliverSocketEvents();
  EXPECT_THAT(heard, ElementsAre("bytes", "connected", "accepted", "writable", "closed 5"));

  profile.handler = nullptr;
  arrive(kKelMsgNetData, "bytes");
  deliverSocketEvents();
  EXPECT_EQ(profile.waitingLength, 0);
}

TEST_F(Entry, NetworkEventsGoToTheFrameworkPortWhenThereIsOne) {
  profile.frameworkPort = kPort;
  arrive(kKelMsgNetData, "bytes");
  EXPECT_EQ(agent.lastData.size(), 48u + 5);
  EXPECT_EQ(readField<uint16_t>(asBytes(agent.lastData), 24), 5);
  EXPECT_EQ(agent.lastData.substr(40, 5), "bytes");
  deliverSocketEvents();
  EXPECT_THAT(agent.received, ElementsAre("0 3/1 0", "0 3/20 0", "0 3/19 0", "0 3/18 5"));
  EXPECT_THAT(heard, ElementsAre("writable"));
}

TEST_F(Entry, DropsNetworkDataThatDoesNotFitAMessage) {
  profile.frameworkPort = kPort;
  for (const size_t size : {65487, 65488, 65535}) {
    arrive(kKelMsgNetData, std::string(size, 'x'));
    EXPECT_EQ(profile.waitingLength, 0);
  }
  EXPECT_EQ(agent.received.size(), 1u);
}

TEST_F(Entry, AnIpcMessageReportsWhetherThePlatformTookIt) {
  constexpr signed char kTask = 9;
  MafIpcMessage message(2);
  message.payload()[0] = 'a';
  message.SetAddr(kTask, 1, 4, 11);
  message.SetParam1(8);
  message.SetParam2(&profile);
  EXPECT_EQ(message.Send(), kMafFailed);

  host::IpcMessage posted;
  profiles.attach(kTask, [&](host::LinkId, const host::PostedMessage& sent) { posted = sent.copy(); });
  EXPECT_EQ(message.Send(), kMafOk);
  EXPECT_THAT(posted, testing::FieldsAre(11, std::string("a\0", 2), 8u, 4, 1, 0));
}

TEST_F(Entry, APostMadeWhileOneIsHeardLeavesThatOneWhole) {
  constexpr signed char kTask = 9;
  const auto post = [&](std::string_view text) {
    MafIpcMessage message(static_cast<uint16_t>(text.size()));
    std::copy(text.begin(), text.end(), message.payload().begin());
    message.SetAddr(kTask, 1, 4, 11);
    message.SetParam2(&profile);
    return message.Send();
  };
  std::vector<std::string> payloads;
  profiles.attach(kTask, [&](host::LinkId, const host::PostedMessage& sent) {
    if (payloads.empty()) {
      payloads.emplace_back();
      post("inner, and longer than the outer one");
    }
    payloads.emplace_back(sent.payload);
  });
  EXPECT_EQ(post("outer"), kMafOk);
  EXPECT_THAT(payloads, ElementsAre("", "inner, and longer than the outer one", "outer"));
}

}  // namespace
}  // namespace vesk::test
