#include "base/Log.h"
#include "framework/maf/Maf.h"
#include "framework/maf/MafFSM.h"
#include "framework/maf/MafTraceFilter.h"
#include "framework/maf/MafWorkerThread.h"
#include "framework/mirel/MirelConfig.h"
#include "framework/mirel/RzImsCommonData.h"
#include "host/kel/Log.h"
#include "host/kel/Memory.h"
#include "policymanager/RZConfigurationHandler.h"
#include "tests/framework/RecordingAgent.h"

namespace vesk::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

class ScriptedModule final : public MafModule {
 public:
  ScriptedModule(signed char id, int result, std::string& calls) : m_id(id), m_result(result), m_calls(calls) {
    Register();
  }
  ~ScriptedModule() override { Deregister(); }

  signed char GetModuleId() override { return m_id; }
  int Initialize() override {
    m_calls += "+" + std::to_string(m_id);
    return m_result;
  }
  void Shutdown() override { m_calls += "-" + std::to_string(m_id); }

 private:
  signed char m_id;
  int m_result;
  std::string& m_calls;
};

using Lifecycle = HostTest;

TEST_F(Lifecycle, StartsOnceAndCanBeRestarted) {
  struct : KelStartObject {
    void onStarted(int param) override { heard = param; }
    int heard = 0;
  } starter;
  EXPECT_EQ(MirelConfig_SO::Instance(), nullptr);
  EXPECT_EQ(MafWorkerThread::ProcessWork(), kMafFailed);

  for (int round = 1; round <= 2; ++round) {
    task.start();
    const auto afterStart = host::liveAllocations();
    const MirelConfig* config = MirelConfig_SO::Instance();
    task.deliver(kKelMsgAppInit, round, &starter);
    EXPECT_EQ(starter.heard, round);
    EXPECT_EQ(MirelConfig_SO::Instance(), config);
    EXPECT_EQ(host::liveAllocations().size(), afterStart.size());

    task.stop();
    EXPECT_TRUE(Globals::IsDead());
    EXPECT_THAT(host::liveAllocations(), IsEmpty());
  }
  EXPECT_TRUE(log.contains("BuildVersion = IMSRZ_04.00.00.00.00.03"));
}

TEST_F(Lifecycle, SurvivesAFailedAllocationAtAnyStepOfStartUp) {
  for (size_t successes = 0; successes < 10; ++successes) {
    host::failAllocationAfter(successes);
    task.start();
    host::stopFailingAllocations();
    task.start();
    EXPECT_EQ(MafWorkerThread::SignalCleanUp(), kMafOk) << successes;
    task.stop();
  }
}

TEST_F(Lifecycle, InitialisesEveryModuleAndReportsTheFirstFailure) {
  task.start();
  std::string calls;
  for (const auto& [id, result] : {std::pair{2, 7}, {3, 9}, {8, 0}}) new ScriptedModule(id, result, calls);
  EXPECT_EQ(Maf::Init(), 7);
  EXPECT_EQ(Maf::Init(), 7);
  task.stop();
  EXPECT_EQ(calls, "+2+3+8+2+3-8");
}

TEST_F(Lifecycle, ADestructorCannotBringADeletedSingletonBack) {
  struct Late : RzSingletonBaseClass {
    ~Late() override {
      EXPECT_EQ(MirelConfig_SO::Instance(), nullptr);
      EXPECT_EQ(RzImsCommonData_SO::Instance(), nullptr);
    }
  };
  task.start();
  EXPECT_NE((SingletonAccessor<Late, 20>::Instance()), nullptr);
}

TEST_F(Lifecycle, TasksShareOnlyThePolicyHandler) {
  host::Task other(world);
  other.device().config.sip.timers.t1 = 2000;
  task.start();
  other.start();
  MirelConfig_SO::Instance()->SetServiceRoute("<sip:route>", kMirelNormal);
  const auto* policy = RZConfigurationHandler::GetInstance();

  other.run([&] {
    EXPECT_STREQ(MirelConfig_SO::Instance()->GetServiceRoute(kMirelNormal), "");
    EXPECT_EQ(MirelConfig_SO::Instance()->GetTimerT1(kMirelNormal), 2000u);
    EXPECT_EQ(RZConfigurationHandler::GetInstance(), policy);
  });
  other.stop();
  EXPECT_EQ(MirelConfig_SO::Instance()->GetTimerT1(kMirelNormal), 500u);
}

using Runtime = FrameworkTest;

TEST_F(Runtime, TheRegistryRefusesTakenEntriesAndBadIndices) {
  Globals& globals = *Globals::Instance();
  EXPECT_EQ(globals.RegisterActObjIdByProto(14, 0), kMafOk);
  EXPECT_EQ(globals.RegisterActObjIdByProto(14, 9), kMafFailed);
  EXPECT_EQ(globals.GetActObjIdByProto(14), 0);
  EXPECT_EQ(globals.DeregisterActObjIdByProto(14), kMafOk);
  EXPECT_EQ(globals.DeregisterActObjIdByProto(14), kMafFailed);
  for (const signed char port : {-1, 25}) {
    EXPECT_EQ(globals.RegisterAgent(port, agent), kMafFailed);
    EXPECT_EQ(globals.DeregisterAgent(port), kMafFailed);
    EXPECT_EQ(globals.GetAgent(port), nullptr);
  }
  { const RecordingAgent rival(kPort); }
  EXPECT_EQ(globals.GetAgent(kPort), &agent);
}

TEST_F(Runtime, DeliversInOrderAndForwards) {
  RecordingAgent next(kPort + 1);
  agent.onMessage = [](MafMessage& message) {
    if (message.messageId() == 1) send(kPort, 4);
    if (message.messageId() == 2) {
      message.SetAddr(kPort + 1, kPort, kProtocol, 9);
      message.setDirectionOut();
    }
    return message.messageId() == 3 ? 42 : kMafOk;
  };
  for (const signed char id : {1, 2, 3}) send(kPort, id);
  EXPECT_THAT(agent.received, IsEmpty());
  EXPECT_EQ(MafWorkerThread::ProcessWork(), 42);
  EXPECT_THAT(agent.received, ElementsAre("0 7/1 0", "0 7/2 0", "0 7/3 0", "0 7/4 0"));
  EXPECT_THAT(next.received, ElementsAre("10 7/9 0"));
}

// Each message that a worker delivers is logged at the levels that hold when its delivery starts, also when it comes
// in a drain of several after one that switched tracing on.
TEST_F(Runtime, EachMessageOfADrainIsLoggedAtTheLevelsOfItsStart) {
  std::vector<std::string> lines;
  const auto keepFrom = [&lines](int level) {
    host::setLogSink([&lines](const host::LogEntry& entry) { lines.push_back(entry.text); }, level);
  };
  keepFrom(kKelLogError);
  agent.onMessage = [&](MafMessage& message) {
    MAF_TRACE("delivering %d", message.messageId());
    if (message.messageId() == 1) keepFrom(kKelLogTrace);
    return kMafOk;
  };
  for (const signed char id : {1, 2}) send(kPort, id);
  EXPECT_EQ(MafWorkerThread::ProcessWork(), kMafOk);
  host::setLogSink({});

  EXPECT_THAT(lines, Not(Contains("delivering 1")));
  EXPECT_THAT(lines, Contains("delivering 2"));
}

TEST_F(Runtime, AnUndeliverableMessageEndsOnlyThatDrain) {
  EXPECT_FALSE(send(kPort + 1, 1));
  MafMessage kept;
  kept.SetAttrStatic();
  {
    const RecordingAgent leaving(kPort + 1);
    kept.SetAddr(kPort + 1, 0, kProtocol, 1);
    kept.Send();
    send(kPort, 2);
  }
  EXPECT_EQ(MafWorkerThread::ProcessWork(), kMafFailed);
  EXPECT_TRUE(kept.isFree());
  EXPECT_THAT(agent.received, IsEmpty());
  world.settle();
  EXPECT_THAT(agent.received, ElementsAre("0 7/2 0"));

  // The same where the drain is the one that the queue's wake-up started: what is left gets a wake-up of its own.
  {
    const RecordingAgent leaving(kPort + 1);
    kept.SetAddr(kPort + 1, 0, kProtocol, 1);
    kept.Send();
    send(kPort, 3);
  }
  world.settle();
  EXPECT_THAT(agent.received, ElementsAre("0 7/2 0", "0 7/3 0"));
  // And a queue that a drain has emptied is woken for again.
  send(kPort, 4);
  world.settle();
  EXPECT_THAT(agent.received, ElementsAre("0 7/2 0", "0 7/3 0", "0 7/4 0"));
}

TEST_F(Runtime, FreesMessagesThatAreNeverDelivered) {
  agent.onMessage = [](MafMessage& message) {
    message.SetAddr(kPort + 1, kPort, kProtocol, 1);
    message.setDirectionOut();
    return kMafOk;
  };
  messageTo(kPort, 1).release()->SendFromCallback(kKelOwnTask);
  messageTo(kPort + 1, 2).release()->SendFromCallback(kKelOwnTask);
  world.settle();

  MafMessage kept;
  kept.SetAttrStatic();
  kept.SetAddr(kPort, 0, kProtocol, 3);
  kept.Send();
  send(kPort, 4);
  messageTo(kPort, 5).release()->SendFromCallback(kKelOwnTask);
  task.stop();
  EXPECT_TRUE(kept.isFree());
  EXPECT_THAT(agent.received, ElementsAre("0 7/1 0"));
}

TEST_F(Runtime, TheSweepDeletesOnlyObjectsThatAgree) {
  RecordingAgent idle(kPort + 1);
  idle.deletable = true;
  for (int round = 0; round < 2; ++round) {
    send(kPort + 1, 1);
    EXPECT_EQ(MafWorkerThread::SignalCleanUp(), kMafOk);
    send(kPort, 1);
    EXPECT_EQ(MafWorkerThread::SignalCleanUp(), kMafOk);
    world.settle();
    EXPECT_EQ(Globals::Instance()->GetActiveObjectIdByPort(kPort + 1), nullptr);
    EXPECT_NE(Globals::Instance()->GetActiveObjectIdByPort(kPort), nullptr);
  }
  EXPECT_EQ(agent.received.size(), 2u);
}

TEST(TraceFilter, TheFirstKindOfRuleInUseDecides) {
  MafTraceFilter filter;
  const auto passes = [&filter](signed char destination, signed char source, signed char protocol, signed char id) {
    MafMessage message;
    message.SetAddr(destination, source, protocol, id);
    return filter.Pass(&message) != 0;
  };
  EXPECT_TRUE(passes(6, 1, 9, 9));

  EXPECT_EQ(filter.IncludeProtoMessage(3, MafTraceFilter::kAny), kMafOk);
  EXPECT_TRUE(passes(6, 1, 3, 1));
  EXPECT_FALSE(passes(6, 1, 4, 1));

  EXPECT_EQ(filter.IncludeProtoMessage(4, 1), kMafOk);
  EXPECT_TRUE(passes(6, 1, 4, 1));
  EXPECT_FALSE(passes(6, 1, 3, 1));
  EXPECT_EQ(filter.ExcludeProtoMessage(5, MafTraceFilter::kAny), kMafFailed);

  filter.ExcludePort(MafTraceFilter::kSource, 1);
  EXPECT_FALSE(passes(6, 1, 4, 1));
  EXPECT_TRUE(passes(6, 2, 3, 1));

  for (signed char port = 1; port <= 6; ++port)
    EXPECT_EQ(filter.IncludePort(MafTraceFilter::kDestination, port), port == 6);
  EXPECT_TRUE(passes(5, 1, 3, 1));
  EXPECT_FALSE(passes(6, 2, 4, 1));
}

// The message id is the event. Event 0 moves on to state 1 and event 1, which ends the chain.
class TwoStepMachine final : public MafFSM {
 public:
  TwoStepMachine() : MafFSM(2, 3, 0) {
    setAnalyzer(1, 0);
    setHandler(0, 0, 'a');
    setHandler(1, 1, 'b');
  }
  int AnalyzeMessage(int) override {
    setNextEvent(currentMessage()->messageId());
    return kContinue;
  }
  int HandleStateEvent(int handler) override {
    ran += static_cast<char>(handler);
    setNextState(1);
    setNextEvent(1);
    return handler == 'b' ? kDone : kContinue;
  }

  std::string ran;
};

TEST(StateMachine, RunsHandlersUntilOneIsDone) {
  const struct {
    signed char protocol, event;
    const char* ran;
  } cases[] = {{1, 0, "ab"}, {1, 2, ""}, {1, 3, ""}, {1, -1, ""}, {2, 0, ""}, {15, 0, ""}, {-1, 0, ""}};
  for (const auto& [protocol, event, ran] : cases) {
    TwoStepMachine machine;
    MafMessage message;
    message.SetAddr(1, 1, protocol, event);
    EXPECT_EQ(machine.ProcessMessage(message), *ran ? kMafOk : kMafFailed);
    EXPECT_EQ(machine.ran, ran);
    EXPECT_EQ(machine.CanBeDeleted(), !*ran);
  }
}

}  // namespace
}  // namespace vesk::test
