/*
 * Exercises the monitors that exchange short texts with the registration and handover managers,
 * against a scripted manager. say delivers a text to the monitor, commands collects what the
 * monitor sent, and take gives the operations called since the last take. Waiting is done with
 * world.runFor, so limits are checked to the millisecond. The last test needs no manager: it
 * covers the text form of CCapabilityResult.
 */
#include "framework/coreutils/CCapabilityResult.h"
#include "tests/managers/Monitors.h"
#include "tests/support/HostTest.h"

namespace vesk::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::Pair;

// A base class, so that the task already runs when the managers and monitors of the derived
// fixtures and tests are made.
struct Started : HostTest {
  Started() { task.start(); }
};

struct Registration : Started {
  std::string heardAfter(const std::string& text) {
    manager.say(text);
    return monitor.take();
  }

  // Gives the total since commands was last cleared, not the number sent during the wait.
  size_t commandsAfter(host::Millis wait) {
    world.runFor(wait);
    return manager.commands.size();
  }

  // Before monitor, so that it exists for as long as the monitor does.
  ScriptedManager manager{task, kRegistrationManagerTask};
  RegistrationLog monitor;
};

TEST_F(Registration, EachTextCallsItsOperation) {
  // Some rows show the limits of the parser. Text after a NUL is ignored, but an extra "!" makes
  // the text unknown. Numbers are cut to their field: 123456 is heard as 1234, and 1234567891 as
  // 123456789. A 403 calls a second operation with its text, a 404 does not.
  const std::pair<std::string, std::string> cases[] = {
      {"Whoo hooo!", "Status(2)"},
      {"Whoo hooo!\0junk"s, "Status(2)"},
      {"Whoo hooo!!", ""},
      {"WLAN Re-Reg Workin' on it", "Status(14)"},
      {"PDP-Deactivating now", "Status(19)"},
      {"Gen. Reg Handle PDP_SUCCESS_STATUS#1#123456#3#4", "Indication(0,1,1234,3,0)"},
      {"RegMgr failure - network dereg", "Failure(3,0)"},
      {"RegMgr failure - network#12", "Failure(0,12)"},
      {"RegMgr failure - 4xx response:403##Barred", "Failure(2,403)Text(2,403,Barred)"},
      {"RegMgr failure - 4xx response:404##Unknown", "Failure(2,404)"},
      {"Re-Registration failure#1234567891", "Failure(18,123456789)"},
      {"Card not available", "Card(0)"},
      {"WLAN Partial deregister:sip:a@b", "Failure(13,0)"},
      {"Oops yet to find", "Qos(0)"},
      {"Service Available0##voice", "Available(0,voice)"},
      {"Service Available On WLAN1##sms", "WlanAvailable(1,sms)"},
      {"Service Available1", ""},
      {"Service UnAvailable Temporary#503#busy#x", "Unavailable(9,503,busy)"},
      {"Service UnAvail Perm FT Allowed", "Unavailable(14,0)"},
      {"Service UnAvailable Permanent On WLAN#403", "WlanUnavailable(8,403)"},
      {"Service UnAvailable PDPFailure On WLAN#7", "WlanUnavailable(10,0)"},
      {"Service UnAvailable Wait for APCS Indication#5#x", "Unavailable(19,5)"},
      {"Apcs Fail", "Update(5)"},
      {"Emer Not Registered, Retry Possible", "Emergency(1)"},
      {"", ""},
  };
  ASSERT_TRUE(monitor.SubscribeRegistrationStatus(0));
  for (const auto& [text, call] : cases) EXPECT_EQ(heardAfter(text), call) << text;
  // The URI came with the partial deregistration, and the many texts after it have not changed it.
  EXPECT_STREQ(monitor.GetDeregisteredUri(), "sip:a@b");

  ASSERT_TRUE(monitor.UnsubscribeRegistrationStatus());
  EXPECT_EQ(heardAfter("Whoo hooo!"), "");
}

TEST_F(Registration, CommandsHaveTheirExactBytes) {
  // Fills up with NULs to the command's fixed size. The text must not be longer than size, since
  // the difference is unsigned.
  const auto padded = [](std::string text, size_t size) { return text.append(size - text.size(), '\0'); };
  // A braced list is evaluated from left to right, so commands[i] is what the call in cases[i]
  // sent. In the last row the 40 letters are cut to 29: with the 16 of "Method Response:" and one
  // NUL they fill the 46 bytes, and the status is lost.
  const std::pair<int, std::string> cases[] = {
      {monitor.Register(1), "Register on call"},
      {monitor.SetSipMsgHeader("A", "b"), "Set SIP Msg Header:A:b\0"s},
      {monitor.Deregister(1, 1), padded("Deregister#1", 14)},
      {monitor.Deregister(1, 0), "Local Deregister"},
      {monitor.StartEmergencyRegistration(static_cast<eDCM_RAT>(10)), padded("Emergency Register10", 22)},
      {monitor.ActiveCallStatus(1), padded("Active Call status1", 28)},
      {monitor.AddService("voice", 1, kRegTypeWlan), "Add Service On WLAN0voice\0\0"s},
      {monitor.RemoveService("voice", 1, kRegTypeNonValidated), "Remove Service1voice\0\0"s},
      {monitor.RegisterRestoration(504), padded("Register Restoration504", 30)},
      {monitor.MethodResponse("INVITE", 200, eRz_IMS_Reg_Method_Type{1}), padded("Method Response:INVITE:200:1", 46)},
      {monitor.MethodResponse(std::string(40, 'M').c_str(), 200, {}),
       padded("Method Response:" + std::string(29, 'M'), 46)},
  };
  // Refused, so it must add nothing to the count below.
  EXPECT_FALSE(monitor.AddService("voice", 0, kRegTypeNone));
  ASSERT_EQ(manager.commands.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].first, 1);
    EXPECT_EQ(manager.commands[i].payload, cases[i].second);
  }
  EXPECT_EQ(manager.commands[0].sourcePort, 8);
  EXPECT_EQ(manager.commands[0].protocol, 7);
}

TEST_F(Registration, ASubscriptionIsRepeatedUntilItsAnswerOrItsLimit) {
  monitor.SubscribeRegistrationStatus(1200);
  // News of the card is no answer to the subscription, which goes on being repeated.
  EXPECT_EQ(heardAfter("Card available"), "Card(1)");
  EXPECT_EQ(commandsAfter(1199ms), 3u);
  EXPECT_EQ(monitor.take(), "");
  // At 1200 ms the limit ends the repeats: no fourth command goes out, and Status(8) is heard
  // instead.
  EXPECT_EQ(commandsAfter(1ms), 3u);
  EXPECT_EQ(monitor.take(), "Status(8)");

  manager.commands.clear();
  monitor.SubscribeRegistrationStatus(0);
  // Refused while the subscription still waits for its answer.
  EXPECT_FALSE(monitor.CheckSipQoSReservationStatus());
  // With 0 the repeats still go on at 30 s: the count moves from 31 to 32 at exactly that moment.
  // Only the answer stops them, and then an hour adds none.
  EXPECT_EQ(commandsAfter(29999ms), 31u);
  EXPECT_EQ(commandsAfter(1ms), 32u);
  EXPECT_EQ(heardAfter("Not Registered"), "Status(0)");
  EXPECT_EQ(commandsAfter(1h), 32u);
}

TEST_F(Registration, RequestsOfDifferentKindsDoNotEndEachOther) {
  monitor.SubscribeRegistrationStatus(0);
  heardAfter("Whoo hooo!");
  ASSERT_TRUE(monitor.CheckSipQoSReservationStatus());
  heardAfter("Deregistered");
  monitor.UnsubscribeRegistrationStatus();
  world.runFor(2s);
  // Neither the registration's text nor the end of the subscription stopped the QoS check, which
  // runs out after its own 2 s.
  EXPECT_EQ(monitor.take(), "Qos(6)");

  ASSERT_TRUE(monitor.CheckEmergencyRegistrationStatus());
  EXPECT_EQ(heardAfter("Whoo hooo!"), "");
  EXPECT_EQ(heardAfter("Emer Registered"), "Emergency(3)");
  // A check is answered once; without a subscription the same text then goes unheard.
  EXPECT_EQ(heardAfter("Emer Registered"), "");

  manager.commands.clear();
  ASSERT_TRUE(monitor.SubscribeEmergencyRegistrationStatus(1000));
  EXPECT_EQ(commandsAfter(1h), 2u);
  // The repeats ended long ago and nothing was reported for that, yet the subscription still hears
  // its manager.
  EXPECT_EQ(heardAfter("Emer Limited Registered"), "Emergency(4)");
}

// A port sizes its pool of timers by this: the client holds one while each kind of request waits for its answer.
TEST_F(Registration, HoldsAPlatformTimerOnlyWhileARequestWaits) {
  ASSERT_TRUE(monitor.SubscribeRegistrationStatus(0));
  ASSERT_TRUE(monitor.CheckEmergencyRegistrationStatus());
  EXPECT_EQ(task.runningTimers(), 2u);
  heardAfter("Whoo hooo!");
  EXPECT_EQ(task.runningTimers(), 1u);
  heardAfter("Emer Registered");
  EXPECT_EQ(task.runningTimers(), 0u) << "a subscription that stands";
}

TEST_F(Registration, AnUnansweredEmergencyCheckEndsAfterItsWait) {
  ASSERT_TRUE(monitor.CheckEmergencyRegistrationStatus());
  world.runFor(1999ms);
  // The check still waits, and a subscription of the same kind has to be refused until it ends.
  EXPECT_FALSE(monitor.SubscribeEmergencyRegistrationStatus(0));
  world.runFor(1ms);
  // No status number says that the manager did not answer.
  EXPECT_EQ(monitor.take(), "");
  ASSERT_TRUE(monitor.CheckEmergencyRegistrationStatus());
  EXPECT_EQ(heardAfter("Emer Registered"), "Emergency(3)");
  // One command for each of the two checks: they are not repeated, and the refused subscription
  // sent nothing.
  EXPECT_EQ(commandsAfter(1h), 2u);
}

TEST_F(Registration, AForeignSenderChangesNothing) {
  monitor.CheckRegistrationStatus();
  manager.say("Whoo hooo!", host::makeAddress("::1", 2290));
  manager.say("Whoo hooo!", host::makeAddress("2001:db8::1", 2289));
  world.runFor(2s);
  // From the manager this text gives Status(2). Status(8) shows that both were dropped for their
  // sender and the check ran out unanswered.
  EXPECT_EQ(monitor.take(), "Status(8)");
}

TEST_F(Registration, AMonitorMayDeleteItselfFromItsOperation) {
  // This text calls RegistrationFailure and then a second operation with "Barred". Once the first
  // has deleted the monitor, the second must not be called.
  struct Quitter : RegistrationLog {
    void RegistrationFailure(eRzRegistrationFailure, uint32_t) override { delete this; }
  };
  (new Quitter)->CheckRegistrationStatus();
  manager.say("RegMgr failure - 4xx response:403##Barred");
  // Gives a timer left over from the deleted monitor time to go off.
  world.runFor(1min);
}

using Handover = Started;

TEST_F(Handover, SendsItsCommandsAndObeysOnlyTheManager) {
  ScriptedManager manager(task, kHandoverManagerTask);
  HandoverLog monitor;
  EXPECT_TRUE(monitor.SubscribeEvent(1));
  EXPECT_TRUE(monitor.SetServiceStatus({{1, 12}, 3}));
  // The fields are one, two and one digit wide, and each of these is one digit too wide in a
  // different field.
  for (const ServiceStatusInfo& tooWide : {ServiceStatusInfo({10, 1}, 1), {{1, 100}, 1}, {{1, 1}, 10}}) {
    EXPECT_FALSE(monitor.SetServiceStatus(tooWide));
  }
  ASSERT_EQ(manager.commands.size(), 2u);
  EXPECT_EQ(manager.commands[0].payload, "HOSMSubscribe");
  EXPECT_EQ(manager.commands[1].payload, "HOSMService#1#12#@3@\0"s);
  EXPECT_EQ(ServiceStatusInfo("#1#12#@3@").text(), "#1#12#@3@");

  // The keyword is found behind a prefix as well, and gives (1,12). Without numbers it gives
  // (0,0). In "#2#5" the 5 has no closing "#" and counts as 0, hence (2,0). The other keyword
  // calls nothing, nor does the manager's own keyword from another sender.
  for (const char* text : {"#9#HOSMTerminate#1#12#", "HOSMTerminate", "HOSMTerminate#2#5", "HOSMOther#3#3#"})
    manager.say(text);
  manager.say("HOSMTerminate#4#4#", host::makeAddress("::1", 2289));
  EXPECT_THAT(monitor.terminated, ElementsAre(Pair(1, 12), Pair(0, 0), Pair(2, 0)));
}

TEST(CapabilityResult, TravelsAsOneText) {
  CCapabilityResult result;
  result.SetValue(eCapabilityId{0}, "ab");
  result.SetValue(eCapabilityId{2}, "c*d");
  // The length is written as four hex digits, so 65535 is the longest value that fits.
  EXPECT_EQ(result.SetValue(eCapabilityId{3}, std::string(65536, 'x').c_str()), 0u);
  EXPECT_EQ(result.SetValue(kCapabilityIdCount, "x"), 0u);
  // Each id has an entry, set or not: length, value, "*". The length lets a value contain the "*"
  // itself, as in "0003c*d*".
  EXPECT_STREQ(result.ToString(), "0002ab*0000*0003c*d*0000*0000*0000*");

  EXPECT_EQ(result.FromString(result.ToString()), 1u);
  EXPECT_STREQ(result.GetValue(eCapabilityId{2}), "c*d");
  // An entry of length 0 reads back as null, not as an empty string.
  EXPECT_EQ(result.GetValue(eCapabilityId{1}), nullptr);
  // Among these are a list with five entries instead of six, a value without its closing "*", a
  // length of 1 before two letters, and a length that runs past the end.
  for (const char* bad : {"00a1", "0000*0000*0000*0000*0000*", "0002ab", "0001ab*", "FFFFx*"}) {
    EXPECT_EQ(result.FromString(bad), 0u) << bad;
  }
}

}  // namespace
}  // namespace vesk::test
