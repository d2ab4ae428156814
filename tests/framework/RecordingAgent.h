#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/BoundedCopy.h"
#include "framework/inc/maf/MafIds.h"
#include "framework/maf/Globals.h"
#include "framework/maf/MafActiveObject.h"
#include "framework/maf/MafAgent.h"
#include "framework/maf/MafMessage.h"
#include "tests/support/HostTest.h"

namespace vesk::test {

// The agent of a port whose active object writes down what it receives.
class RecordingAgent final : public MafAgent {
 public:
  explicit RecordingAgent(signed char port) : MafAgent(port, kMainWorkerClass), m_port(port) {}
  ~RecordingAgent() override {
    if (Globals* globals = Globals::Instance()) globals->destroyActiveObject(m_port);
  }

  int CreateActObj(signed char, MafActiveObject** object) override {
    *object = new Recorder(*this);
    return kMafOk;
  }
  int DeleteActObj(signed char, MafActiveObject* object) override {
    delete object;
    return kMafOk;
  }

  std::vector<std::string> received;  // "source protocol/message param"
  std::string lastData;
  std::function<int(MafMessage&)> onMessage;
  bool deletable = false;

 private:
  struct Recorder final : MafActiveObject {
    explicit Recorder(RecordingAgent& owner) : agent(owner) {}

    int ProcessMessage(MafMessage& message) override {
      agent.received.push_back(std::to_string(message.sourcePort()) + ' ' + std::to_string(message.GetProtoId()) + '/' +
                               std::to_string(message.messageId()) + ' ' + std::to_string(message.param()));
      agent.lastData = asText(message.data());
      return agent.onMessage ? agent.onMessage(message) : kMafOk;
    }
    int CanBeDeleted() override { return agent.deletable; }

    RecordingAgent& agent;
  };

  signed char m_port;
};

// A running library with a recording agent on kPort.
class FrameworkTest : public HostTest {
 protected:
  static constexpr signed char kPort = 10;
  static constexpr signed char kProtocol = 7;

  static std::unique_ptr<MafMessage> messageTo(signed char port, signed char messageId) {
    auto message = make<MafMessage>();
    message->SetAddr(port, 0, kProtocol, messageId);
    return message;
  }
  static bool send(signed char port, signed char messageId) {
    return MafMessage::sendOrDelete(messageTo(port, messageId));
  }

  RecordingAgent agent{(task.start(), kPort)};
};

}  // namespace vesk::test
