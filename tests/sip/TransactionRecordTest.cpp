// A transaction's intervals and timer slots, and the queue of stack events.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sip/inc/connection/SipGenericStackEventQueue.h"
#include "sip/inc/transaction/RzSipTransaction.h"
#include "sip/inc/transaction/TransactionTable.h"
#include "tests/support/HostTest.h"

namespace vesk::test {
namespace {

class TransactionRecord : public HostTest {
 protected:
  TransactionRecord() { task.start(); }
};

// The intervals start at 500 ms and double, but how far depends on the row: the INVITE client goes
// on to 32000 and stays there, while the non-INVITE client stops at 4000. The completed client
// states repeat or give one fixed value.
TEST_F(TransactionRecord, IntervalsFollowKindAndState) {
  const struct {
    RZ_SIP_TRANSACTION_TYPE kind;
    RZ_SIP_TRANSACTION_CATEGORY side;
    RZ_SIP_TRAN_STATES state;
    std::vector<unsigned> intervals;
  } cases[] = {
      {RZ_SIP_INVITE_TRANSACTION,
       kClientTransaction,
       RZ_SIP_CALLING_STATE,
       {500, 1000, 2000, 4000, 8000, 16000, 32000, 32000}},
      {RZ_SIP_INVITE_TRANSACTION, kClientTransaction, RZ_SIP_COMPLETED_STATE, {130000, 130000}},
      {RZ_SIP_INVITE_TRANSACTION, kServerTransaction, RZ_SIP_TRYING_STATE, {500, 1000}},
      {RZ_SIP_INVITE_TRANSACTION, kServerTransaction, RZ_SIP_COMPLETED_STATE, {500, 1000, 2000, 4000, 8000}},
      {RZ_SIP_INVITE_TRANSACTION, kServerTransaction, RZ_SIP_INITIAL_STATE, {1048576}},
      {RZ_SIP_NON_INVITE_TRANSACTION, kClientTransaction, RZ_SIP_TRYING_STATE, {500, 1000, 2000, 4000, 4000}},
      {RZ_SIP_NON_INVITE_TRANSACTION, kClientTransaction, RZ_SIP_COMPLETED_STATE, {5000}},
  };
  for (const auto& c : cases) {
    // A new transaction for each row, as the next interval depends on the calls made before.
    RzSipTransaction transaction(0, 0, kMirelNormal);
    transaction.rzSipSetTransType(c.kind);
    transaction.rzSipSetTransactionCategory(c.side);
    transaction.rzSipSetTransState(c.state);
    // Each call moves the transaction on to its next interval, so the list is also the order of
    // calls. One call more in between would shift all that follow.
    for (const unsigned expected : c.intervals) EXPECT_EQ(transaction.rzSipCalculateTimerValue(), expected) << c.state;
  }
}

TEST_F(TransactionRecord, FifteenTimersRunWithIdsOfTheirOwn) {
  RzSipTransaction first(0, 7, kMirelNormal);
  RzSipTransaction second(1, 7, kMirelNormal);
  std::set<int> ids;
  for (RzSipTransaction* transaction : {&first, &second}) {
    // One start more than there are slots: the sixteenth finds no room and must not leave a timer
    // running, hence 30 timers for two transactions and not 32.
    for (int i = 0; i < 16; ++i) transaction->StartTimer(1000, kTimerA);
    for (unsigned char slot = 0; slot < 15; ++slot) ids.insert(transaction->CalculateTimerID(slot));
  }
  EXPECT_EQ(task.runningTimers(), 30u);
  EXPECT_EQ(ids.size(), 30u);

  // The id is taken before the stop, since an empty slot has none. The new timer goes into the
  // same slot 4 but gets another id, and the old one is no longer known, so an id kept from before
  // the stop cannot be mistaken for the new timer.
  const int stopped = first.CalculateTimerID(4);
  first.StopTimer(stopped);
  first.StartTimer(1000, kTimerB);
  EXPECT_EQ(first.rzSipGetTimerIDByType(kTimerB), first.CalculateTimerID(4));
  EXPECT_EQ(first.rzSipGetTimerType(stopped), -1);
}

// Timers started and stopped in any order take the first free slot and are found by id and by type, whichever slots
// are filled.
TEST_F(TransactionRecord, FindsItsTimersWhereverTheyStand) {
  constexpr int kTypes[] = {kTimerA, kTimerB, kTimerG, kTimerH, kTimerJ};
  constexpr std::size_t kSlots = 15;
  RzSipTransaction transaction(0, 7, kMirelNormal);
  std::array<int, kSlots> model{};  // the type in each slot, 0 for none
  // The fixed seed gives the same steps on every run, so the step number in a failure leads back
  // to the same state.
  std::mt19937 random(29);
  for (int step = 0; step < 2000; ++step) {
    const int type = kTypes[random() % std::size(kTypes)];
    // Of ten draws five start a timer, four stop one and the last clears all slots one time in
    // twenty. Starts outnumber stops, so the slots tend to fill up and some starts meet a full
    // set.
    const std::size_t action = random() % 10;
    if (action < 5) {
      transaction.StartTimer(1000, type);
      // With all slots taken the model stays as it is, and so must the transaction.
      const auto free = std::find(model.begin(), model.end(), 0);
      if (free != model.end()) *free = type;
    } else if (action < 9) {
      const std::size_t slot = random() % kSlots;
      // The slot may be empty, in which case its id is -1 and the stop must change nothing.
      transaction.StopTimer(transaction.CalculateTimerID(static_cast<unsigned char>(slot)));
      model[slot] = 0;
    } else if (random() % 20 == 0) {
      transaction.DeleteAllTimers();
      model.fill(0);
    }

    for (std::size_t slot = 0; slot < kSlots; ++slot) {
      const int id = transaction.CalculateTimerID(static_cast<unsigned char>(slot));
      ASSERT_EQ(id != -1, model[slot] != 0) << step << " " << slot;
      if (id != -1) ASSERT_EQ(transaction.rzSipGetTimerType(id), model[slot]) << step;
    }
    // Several timers of one type can run at once. The search by type must then give the one in the
    // lowest slot, whichever was started first.
    for (const int kind : kTypes) {
      const auto first = std::find(model.begin(), model.end(), kind);
      const int expected =
          first == model.end() ? -1 : transaction.CalculateTimerID(static_cast<unsigned char>(first - model.begin()));
      ASSERT_EQ(transaction.rzSipGetTimerIDByType(kind), expected) << step << " " << kind;
    }
    // The task's own count must agree too, so that a start without a slot or a cleared slot leaves
    // no timer behind.
    ASSERT_EQ(task.runningTimers(), kSlots - static_cast<std::size_t>(std::count(model.begin(), model.end(), 0)));
  }
}

// Timers and messages take their ids from one source: an id that is bound is skipped, and a transaction that takes a
// new message id lets go of its last one.
TEST_F(TransactionRecord, TakesMessageIdsThatNoOneHolds) {
  // No connections stand at these addresses. They serve only as two different owners to compare
  // and must never be read through.
  auto* const owner = reinterpret_cast<SipConnection*>(std::uintptr_t{0x1000});
  auto* const other = reinterpret_cast<SipConnection*>(std::uintptr_t{0x2000});
  // Declared before the binding and the transaction, so that it outlives both of them.
  IdSource ids;
  // All later ids are counted from this one. If it is 5, then 6 is held by the other owner, the
  // transaction takes 7 and then 8, 7 is free again, and the next id handed out is 9.
  const std::uint32_t last = ids.next();
  IdBinding held;
  held.bind(ids, last + 1, other);
  RzSipTransaction transaction(0, 0, kMirelNormal, owner);

  transaction.takeNewMessageId(ids);
  EXPECT_EQ(transaction.messageId(), last + 2);
  EXPECT_EQ(ids.owner(last + 1), other);
  EXPECT_EQ(ids.owner(last + 2), owner);
  transaction.takeNewMessageId(ids);
  EXPECT_EQ(transaction.messageId(), last + 3);
  EXPECT_EQ(ids.owner(last + 2), nullptr);
  EXPECT_EQ(ids.owner(last + 3), owner);
  EXPECT_EQ(ids.next(), last + 4);
}

TEST_F(TransactionRecord, ARefusedTimerMakesItInvalid) {
  // Room for a single timer: E gets it and F is refused. The transaction must then report itself
  // invalid instead of going on without the timer.
  task.device().timerCapacity = 1;
  RzSipTransaction transaction(0, 0, kMirelNormal);
  transaction.StartTimer(500, kTimerE);
  EXPECT_EQ(transaction.IsValidTransaction(), 1);
  transaction.StartTimer(32000, kTimerF);
  EXPECT_EQ(transaction.IsValidTransaction(), 0);
  EXPECT_FALSE(transaction.hasTimer(kTimerF));
}

TEST_F(TransactionRecord, KeepsItsTextsThroughReplacementAndThenOnlyItsKey) {
  RzSipTransaction transaction(0, 0, kMirelNormal);
  const std::string longVia = "SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK" + std::string(300, 'v');
  transaction.rzSipSetTransCallID("call@192.0.2.1");
  transaction.rzSipSetTransViaValue("SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK1");
  // The second Via is far longer than the first, so replacing it cannot rely on the room that the
  // first one took.
  transaction.rzSipSetTransViaValue(longVia.c_str());
  transaction.rzSipSetTransToValue("<sip:bob@192.0.2.2>");
  // The argument is gone after this statement, so the text read back at the end must be the
  // transaction's own copy.
  transaction.rzSipSetTransCSeq(("1 " + std::string(200, 'M')).c_str());
  transaction.rzSipSetTransBranch("z9hG4bK1");
  EXPECT_EQ(transaction.rzSipGetTransViaValue(), longVia);
  EXPECT_STREQ(transaction.rzSipGetTransCallID(), "call@192.0.2.1");

  // Call-ID, CSeq and branch are the key and stay readable. Via and To are given up, and their
  // getters return null from then on, which callers must be ready for.
  transaction.keepOnlyKey();
  EXPECT_EQ(transaction.rzSipGetTransViaValue(), nullptr);
  EXPECT_EQ(transaction.rzSipGetTransToValue(), nullptr);
  EXPECT_STREQ(transaction.rzSipGetTransCallID(), "call@192.0.2.1");
  EXPECT_EQ(transaction.rzSipGetTransCSeq(), "1 " + std::string(200, 'M'));
  EXPECT_STREQ(transaction.rzSipGetTransBranchValue(), "z9hG4bK1");
}

// Whatever a table still holds when it goes is retired with it, however its slots were filled, emptied and filled
// again.
TEST_F(TransactionRecord, ATableRetiresWhatItHoldsWhenItGoes) {
  // Either adds a new transaction at a slot or removes the one that stands there. A removal must
  // name a filled slot, because the loop dereferences what the table returns.
  struct Step {
    bool adds;
    int slot;
  };
  // The row that adds twice at slot 5 covers replacement: the transaction that was there first
  // must be retired as well as the second.
  const std::vector<std::vector<Step>> cases = {
      {},
      {{true, 0}},
      {{true, 9}},
      {{true, 0}, {true, 3}, {true, 9}},
      {{true, 3}, {false, 3}},
      {{true, 3}, {false, 3}, {true, 3}},
      {{true, 5}, {true, 5}},
      {{true, 1}, {true, 2}, {false, 1}, {false, 2}, {true, 7}},
      {{true, 0}, {true, 1}, {true, 2}, {true, 3}, {true, 4}, {true, 5}, {true, 6}, {true, 7}, {true, 8}, {true, 9}},
  };
  for (std::size_t row = 0; row < cases.size(); ++row) {
    SCOPED_TRACE(row);
    // Stands outside the inner block so that these weak references are still there to be asked
    // once the table is gone. They do not keep a transaction alive.
    std::vector<Weak<RzSipTransaction>> made;
    {
      TransactionTable table;
      for (const Step& step : cases[row]) {
        if (step.adds) {
          Owned<RzSipTransaction> transaction = make<RzSipTransaction>(step.slot, 0, kMirelNormal);
          made.emplace_back(transaction.get());
          table.add(std::move(transaction));
        } else {
          table.remove(*table.at(step.slot));
        }
      }
    }
    for (const Weak<RzSipTransaction>& transaction : made) EXPECT_FALSE(transaction);
  }
}

// The texts of a request kept at once read as those set one by one, through replacements, absent texts and texts
// beyond the room of the block, in a transaction with its room inside and in one without.
TEST_F(TransactionRecord, KeepsTheTextsOfARequestAsItsSettersDo) {
  using Getter = const char* (RzSipTransaction::*)() const;
  using Setter = void (RzSipTransaction::*)(std::string_view);
  using Field = std::string_view RzSipTransaction::RequestTexts::*;
  // Ties a field of the request's texts to the setter and the getter for the same text, so that
  // one loop can drive both ways of storing it.
  struct Text {
    Field field;
    Setter set;
    Getter get;
  };
  constexpr Text kTexts[] = {
      {&RzSipTransaction::RequestTexts::via, &RzSipTransaction::rzSipSetTransViaValue,
       &RzSipTransaction::rzSipGetTransViaValue},
      {&RzSipTransaction::RequestTexts::branch, &RzSipTransaction::rzSipSetTransBranch,
       &RzSipTransaction::rzSipGetTransBranchValue},
      {&RzSipTransaction::RequestTexts::method, &RzSipTransaction::rzSipSetTransMethod,
       &RzSipTransaction::rzSipGetTransMethod},
      {&RzSipTransaction::RequestTexts::callId, &RzSipTransaction::rzSipSetTransCallID,
       &RzSipTransaction::rzSipGetTransCallID},
      {&RzSipTransaction::RequestTexts::to, &RzSipTransaction::rzSipSetTransToValue,
       &RzSipTransaction::rzSipGetTransToValue},
      {&RzSipTransaction::RequestTexts::cseq, &RzSipTransaction::rzSipSetTransCSeq,
       &RzSipTransaction::rzSipGetTransCSeq},
      {&RzSipTransaction::RequestTexts::event, &RzSipTransaction::rzSipSetTransEvent,
       &RzSipTransaction::rzSipGetTransEvent},
      {&RzSipTransaction::RequestTexts::fromTag, &RzSipTransaction::rzSipSetTransFromTag,
       &RzSipTransaction::rzSipGetTransFromTag},
  };
  // Each round gives each text one of these or none; a long one does not fit the room of a typical request.
  const std::vector<std::string> choices = {"", "a", "z9hG4bK77", "<sip:bob@192.0.2.2>;tag=9", std::string(300, 'x')};

  std::mt19937 random(29);
  for (const bool hasRoomInside : {true, false}) {
    SCOPED_TRACE(hasRoomInside);
    const auto made = [&] {
      return hasRoomInside ? RzSipTransaction::makeWithTextsInside(0, 0, kMirelNormal, nullptr)
                           : std::make_unique<RzSipTransaction>(0, 0, kMirelNormal);
    };
    // Two transactions of the same make get the same texts, one in a single call and one by its
    // setters, and must read alike after every round. The four rounds reuse the pair, so later
    // ones replace texts of other lengths.
    for (int run = 0; run < 50; ++run) {
      const auto together = made();
      const auto singly = made();
      for (int round = 0; round < 4; ++round) {
        RzSipTransaction::RequestTexts texts;
        for (const Text& text : kTexts) {
          // With five choices the draw is 0 to 5, and 5 means that this text is not given. Neither
          // way may then touch it: the value from an earlier round has to stay. An empty text is
          // given, which is not the same as absent.
          const std::size_t choice = random() % (choices.size() + 1);
          if (choice == choices.size()) continue;
          texts.*text.field = choices[choice];
          (singly.get()->*text.set)(choices[choice]);
        }
        together->keepRequestTexts(texts);
        // Reads all texts back, also those not given in this round, so that a new text written
        // over a neighbour shows.
        for (const Text& text : kTexts) {
          const char* kept = (together.get()->*text.get)();
          const char* set = (singly.get()->*text.get)();
          // Whether a text is there at all is compared first, because only a text that is there
          // can be compared as a string.
          ASSERT_EQ(kept == nullptr, set == nullptr) << run << " " << round;
          if (kept) EXPECT_STREQ(kept, set) << run << " " << round;
        }
      }
    }
  }

  // A text given may be a part of one that it replaces, here of a Via that the block had no room for.
  RzSipTransaction transaction(0, 0, kMirelNormal);
  const std::string first = "SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK1" + std::string(300, 'a');
  const std::string second = "SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK2" + std::string(300, 'b');
  transaction.keepRequestTexts({.via = first});
  transaction.keepRequestTexts({.via = second});
  const std::string_view kept = transaction.rzSipGetTransViaValue();
  // The branch is a view of eight characters, z9hG4bK2, into the stored Via that this very call
  // replaces. It has to be copied before the old Via is let go or overwritten, or the getter below
  // would not find it.
  transaction.keepRequestTexts({.via = first, .branch = kept.substr(kept.find("z9hG4bK"), 8)});
  EXPECT_EQ(transaction.rzSipGetTransViaValue(), first);
  EXPECT_STREQ(transaction.rzSipGetTransBranchValue(), "z9hG4bK2");

  // The same where the new texts fit the block but the one replaced did not.
  const auto inside = RzSipTransaction::makeWithTextsInside(0, 0, kMirelNormal, nullptr);
  const std::string longTo = "<sip:bob@192.0.2.2>;tag=" + std::string(300, 't');
  inside->keepRequestTexts({.to = longTo});
  const std::string_view keptTo = inside->rzSipGetTransToValue();
  // The ten characters are "tag=" and six of the t's from the long To. The short To needs no extra
  // room, but the old one must still last until the event is copied out of it.
  inside->keepRequestTexts({.to = "<sip:bob@192.0.2.2>", .event = keptTo.substr(keptTo.find("tag="), 10)});
  EXPECT_STREQ(inside->rzSipGetTransToValue(), "<sip:bob@192.0.2.2>");
  EXPECT_STREQ(inside->rzSipGetTransEvent(), "tag=tttttt");
}

TEST(StackEventQueue, KeepsTwentyFiveEventsInOrderAcrossTheWrap) {
  SipGenericStackEventQueue queue;
  // Gives the values 1 to 11 over and over, so that neighbours always differ and a wrong order
  // shows.
  const auto event = [](int n) { return static_cast<VESK_SIP_GENERIC_STACK_EVENT>(1 + n % 11); };
  // The value that stands for no event is refused, since deQueue returns it for an empty queue and
  // the two could not be told apart.
  EXPECT_EQ(queue.enQueue(kNoStackEvent), 0);
  // One event in and out moves the start on by one, so that the 25 that follow have to run across
  // the wrap.
  queue.enQueue(event(0));
  queue.deQueue();

  for (int n = 0; n < 25; ++n) EXPECT_EQ(queue.enQueue(event(n)), 1);
  // A full queue refuses the newest event and leaves those already waiting untouched, as the loop
  // below confirms.
  EXPECT_EQ(queue.enQueue(event(25)), 0);
  for (int n = 0; n < 25; ++n) EXPECT_EQ(queue.deQueue(), event(n));
  EXPECT_EQ(queue.deQueue(), kNoStackEvent);
}

}  // namespace
}  // namespace vesk::test
