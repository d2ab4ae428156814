// The state record of each dialog, as the moves of its messages keep it.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "imscore/inc/SessionStateMachine.h"

namespace vesk::test {
namespace {

class States final : public SessionStateMachine {
 public:
  using SessionStateMachine::moveAddingIf;

  void SetLastErrorCode(VESK_EXCEPTION_CODES code) override { lastError = code; }

  VESK_EXCEPTION_CODES lastError = kErrNone;
};

constexpr RzSipSessionStateTriggerMsgs kTriggers[] = {
    RZE_SESS_TRIG_1XX,          RZE_SESS_TRIG_2XX,
    RZE_SESS_TRIG_FAILURE,      RZE_SESS_TRIG_REINVITE,
    RZE_SESS_TRIG_ACK,          RZE_SESS_TRIG_UPDATE,
    RZE_SESS_TRIG_CANCEL,       RZE_SESS_TRIG_BYE,
    RZE_SESS_TRIG_491_RECEIVED, RZE_SESS_TRIG_TERMINATE_BEFORE_ACK,
    RZE_SESS_TRIG_491_SENT,
};

// The moves that bring the dialog to where it stands before the one under test; none leaves it without a record.
const std::vector<std::vector<RzSipSessionStateTriggerMsgs>> kHistories = {
    {},
    {RZE_SESS_TRIG_1XX},
    {RZE_SESS_TRIG_2XX},
    {RZE_SESS_TRIG_2XX, RZE_SESS_TRIG_ACK},
    {RZE_SESS_TRIG_2XX, RZE_SESS_TRIG_ACK, RZE_SESS_TRIG_REINVITE},
    {RZE_SESS_TRIG_2XX, RZE_SESS_TRIG_ACK, RZE_SESS_TRIG_BYE},
};

constexpr const char* kDialog = "dialog;tag=1";

void prepare(States& states, const std::vector<RzSipSessionStateTriggerMsgs>& history, bool isFull) {
  for (const RzSipSessionStateTriggerMsgs trigger : history) states.CheckAndMoveSessionState(trigger, kDialog);
  for (int other = 0; isFull && states.hasRoomForSession(); ++other) {
    states.CheckAndMoveSessionState(RZE_SESS_TRIG_1XX, ("other;tag=" + std::to_string(other)).c_str());
  }
}

// A move that may add a record does as CheckAndMoveSessionState for a dialog whose id is kept (it may have one) and
// as moveWithoutAdding for another, in every state and with the table full or not; whether the dialog may have a record
// is asked only when it has none.
TEST(SessionStates, AMoveThatMayAddARecordDoesAsTheMoveThatItChooses) {
  for (const bool isFull : {false, true}) {
    for (const auto& history : kHistories) {
      for (const RzSipSessionStateTriggerMsgs trigger : kTriggers) {
        for (const bool mayAdd : {false, true}) {
          SCOPED_TRACE(testing::Message() << "after " << history.size() << " moves, trigger " << trigger
                                          << (mayAdd ? ", may add" : ", may not add") << (isFull ? ", full" : ""));
          States chosen;
          States asking;
          prepare(chosen, history, isFull);
          prepare(asking, history, isFull);
          const bool hasRecord = asking.getSessionStateStructByDialogID(kDialog, nullptr) != nullptr;

          const SharedText kept(kDialog);
          int questions = 0;
          const signed char result = asking.moveAddingIf(trigger, kDialog, [&](const States::DialogKey& dialog) {
            ++questions;
            EXPECT_EQ(dialog.key, kDialog);
            return mayAdd ? &kept : nullptr;
          });
          const signed char expected =
              mayAdd ? chosen.CheckAndMoveSessionState(trigger, kDialog) : chosen.moveWithoutAdding(trigger, kDialog);
          EXPECT_EQ(result, expected);
          EXPECT_EQ(asking.lastError, chosen.lastError);
          EXPECT_EQ(questions, hasRecord ? 0 : 1);
          EXPECT_EQ(asking.sessionStateCount(), chosen.sessionStateCount());
          EXPECT_EQ(asking.GetCurrentSessionState(kDialog), chosen.GetCurrentSessionState(kDialog));
        }
      }
    }
  }
}

// The record keeps the id that it is given, whoever else lets go of it.
TEST(SessionStates, ARecordKeepsTheIdThatItIsGiven) {
  States states;
  {
    const SharedText kept(kDialog);
    ASSERT_EQ(states.moveAddingIf(RZE_SESS_TRIG_1XX, kept.data(), [&](const States::DialogKey&) { return &kept; }),
              kSessionMoved);
  }
  EXPECT_EQ(states.GetCurrentSessionState(kDialog), RZE_SESS_EARLY);
  states.forgetSessionState(kDialog);
  EXPECT_EQ(states.sessionStateCount(), 0u);
}

// Without a dialog id there is nothing to ask about.
TEST(SessionStates, AMoveWithoutADialogIdIsRefusedUnasked) {
  States states;
  int questions = 0;
  const SharedText kept("dialog;tag=1");
  const auto keptId = [&](const States::DialogKey&) {
    ++questions;
    return &kept;
  };
  EXPECT_EQ(states.moveAddingIf(RZE_SESS_TRIG_1XX, nullptr, keptId), kSessionMoveRefused);
  EXPECT_EQ(states.lastError, kErrInvalidArgument);
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(states.sessionStateCount(), 0u);
}

}  // namespace
}  // namespace vesk::test
