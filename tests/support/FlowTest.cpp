/*
 * Ties a simulated phone, its dispatcher and a scripted peer into a fixture that records
 * dispatcher messages with their virtual time. After the test it lets the transactions run out and
 * checks that nothing is left.
 */
#include "tests/support/FlowTest.h"

#include <algorithm>
#include <iterator>

#include "base/BoundedCopy.h"
#include "base/Record.h"
#include "host/kel/Memory.h"

namespace vesk::test {
namespace {

constexpr host::Millis kLongerThanAnyTransaction = 10min;

}  // namespace

RZ_DISP_MSG_DATA Record::head() const {
  return readField<RZ_DISP_MSG_DATA>(asBytes(message.payload)).value_or(RZ_DISP_MSG_DATA());
}

SipMsgToDispatcher Record::descriptor() const {
  // The descriptor follows the head directly, so reading starts at the size of the head.
  return readField<SipMsgToDispatcher>(asBytes(message.payload), sizeof(RZ_DISP_MSG_DATA))
      .value_or(SipMsgToDispatcher());
}

void expectIdle(host::Task& task, const host::Dispatcher& dispatcher) {
  EXPECT_EQ(task.runningTimers(), 0u);
  EXPECT_EQ(dispatcher.boundCallIds(), 0u);
  const auto live = host::liveAllocations();
  for (const char* type : {"SipClientConnection", "SipServerConnection", "RzSipTransaction", "SipDialog",
                           "SipRequestHandler", "RequestHandler"}) {
    // Matches the start of the type name, so "RequestHandler" does not cover SipRequestHandler,
    // which has its own entry.
    EXPECT_THAT(live, testing::Not(testing::Contains(testing::HasSubstr(std::string("T = ") + type))));
  }
}

FlowTest::FlowTest() {
  task.device() = phoneAt(kAliceIp, "alice", kBobIp);
  dispatcher.observers().onRecord = [this](const host::PostedMessage& message) {
    records.push_back({message.copy(), world.now()});
  };
}

FlowTest::~FlowTest() {
  // Must come before the check, as transactions keep timers and allocations until they end.
  world.runFor(kLongerThanAnyTransaction);
  expectIdle(task, dispatcher);
}

std::vector<Record> FlowTest::recordsOf(RecordType type) const {
  std::vector<Record> found;
  std::copy_if(records.begin(), records.end(), std::back_inserter(found),
               [type](const Record& record) { return record.type() == type; });
  return found;
}

}  // namespace vesk::test
