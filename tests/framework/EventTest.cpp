#include "framework/mirel/MirelCallEvManager.h"
#include "framework/mirel/MirelSIPEvManager.h"
#include "framework/mirel/MirelSysErrEvManager.h"
#include "framework/osih/Osih.h"
#include "host/kel/Memory.h"
#include "tests/support/HostTest.h"

namespace vesk::test {
namespace {

struct TestEvent final : EventObject {
  TestEvent(void* source, unsigned char id, unsigned char groupId) : EventObject(source, id), group(groupId) {}
  unsigned char getGroupId() override { return group; }

  unsigned char group;
};

struct Listener final : EventListener {
  Listener(char letter, std::string& record) : name(letter), heard(record) {}
  void notifyEvent(EventObject& event) override {
    heard += name;
    if (reaction) reaction(event);
  }

  char name;
  std::string& heard;
  std::function<void(EventObject&)> reaction;
};

class Events : public HostTest {
 protected:
  Events() { task.start(); }

  static MirelSIPEvManager& sip() { return *MirelSIPEvManager_SO::Instance(); }
  void add(Listener& listener) { sip().addEventListener(kSipSessionEventGroup, &listener, this); }
  void remove(Listener& listener) { sip().removeEventListener(kSipSessionEventGroup, &listener, this); }

  // The listeners that hear the event, in order.
  std::string raise(unsigned char id = kSipSessionEventId, unsigned char group = kSipSessionEventGroup,
                    int fromCallback = 0) {
    sip().raiseEvent(*new TestEvent(this, id, group), fromCallback);
    EXPECT_EQ(heard, "");
    world.settle();
    return std::exchange(heard, "");
  }

  std::string heard;
  Listener a{'a', heard}, b{'b', heard}, c{'c', heard};
};

TEST_F(Events, ReachTheListenersOfTheirGroupAndSourceOnce) {
  add(b);
  add(a);
  add(b);
  sip().addEventListener(kSipSessionEventGroup, &c, &heard);
  sip().addEventListener(kEventGroupCount, &c, this);
  EXPECT_EQ(raise(), "ba");
  EXPECT_EQ(raise(kSipSessionEventId, kSipSessionEventGroup, 1), "ba");
  EXPECT_EQ(raise(kCallEventId), "");
  EXPECT_EQ(raise(kSipSessionEventId, kCallEventGroup), "");
  remove(b);
  EXPECT_EQ(raise(), "a");
}

TEST_F(Events, ListenersMayComeAndGoDuringADelivery) {
  add(a);
  add(b);
  a.reaction = [this](EventObject&) {
    remove(a);
    remove(b);
    add(c);
  };
  EXPECT_EQ(raise(), "ac");
  EXPECT_EQ(raise(), "c");

  add(b);
  c.reaction = [this](EventObject&) { sip().removeEventSource(kSipSessionEventGroup, this); };
  EXPECT_EQ(raise(), "c");
  EXPECT_EQ(raise(), "");
}

TEST_F(Events, ANewcomerIsReachedUnlessItCameAfterTheGroupsLastListener) {
  // The group's listeners form one list, whatever their sources: what decides is whether its last one has been visited.
  add(a);
  sip().addEventListener(kSipSessionEventGroup, &c, &heard);
  a.reaction = [this](EventObject&) {
    a.reaction = nullptr;
    add(b);
  };
  EXPECT_EQ(raise(), "ab");
  remove(b);
  sip().removeEventListener(kSipSessionEventGroup, &c, &heard);
  a.reaction = [this](EventObject&) {
    a.reaction = nullptr;
    add(b);
  };
  EXPECT_EQ(raise(), "a");
  EXPECT_EQ(raise(), "ab");
}

TEST_F(Events, ListenersThatLeaveAndComeBackHearEachEventOnce) {
  for (Listener* listener : {&a, &b}) {
    add(*listener);
    listener->reaction = [this, listener](EventObject&) {
      remove(*listener);
      add(*listener);
    };
  }
  EXPECT_EQ(raise(), "ab");
  EXPECT_EQ(raise(), "ab");
}

TEST_F(Events, AnUnknownGroupRaisesASystemError) {
  MirelSysErrEvManager_SO::Instance()->addEventListener(kSysErrEventGroup, &a, &sip());
  EXPECT_EQ(raise(kSipSessionEventId, kEventGroupCount), "a");
}

TEST_F(Events, ACallEventCarriesThePlatformsData) {
  auto* manager = MirelCallEvManager_SO::Instance();
  manager->addEventListener(kCallEventGroup, &a, manager);
  a.reaction = [this](EventObject& event) { heard += static_cast<char*>(static_cast<CallEvent&>(event).data()); };
  OsihCall(kKelMsgCallEvent, 0, copyText(MemoryCategory::kFramework, " ring").release());
  world.settle();
  EXPECT_EQ(heard, "a ring");
}

TEST_F(Events, AreFreedWhenTheyCannotBeDelivered) {
  // Raising takes no memory, so only making the event can fail.
  void* data = copyText(MemoryCategory::kFramework, "no memory").release();
  host::failAllocationAfter(0);
  OsihCall(kKelMsgCallEvent, 0, data);
  add(a);
  for (const int fromCallback : {0, 1})
    sip().raiseEvent(*new TestEvent(this, kSipSessionEventId, kSipSessionEventGroup), fromCallback);
  task.stop();
  OsihCall(kKelMsgCallEvent, 0, copyText(MemoryCategory::kFramework, "stopped").release());
  EXPECT_EQ(heard, "");
}

}  // namespace
}  // namespace vesk::test
