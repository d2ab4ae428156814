#pragma once

#include <string>
#include <vector>

#include "host/dispatcher/Dispatcher.h"
#include "sip/inc/connection/DispatcherRecords.h"
#include "tests/support/Devices.h"
#include "tests/support/HostTest.h"
#include "tests/support/Peer.h"

namespace vesk::test {

// What the library posted to the dispatcher.
struct Record {
  host::IpcMessage message;
  host::Millis time;

  RZ_DISP_MSG_DATA head() const;
  RecordType type() const { return head().type; }
  SipMsgToDispatcher descriptor() const;
};

// Fails the test unless the task has no timer running and no Call-ID bound, and unless no connection, transaction,
// dialog or request handler of any task is left.
void expectIdle(host::Task& task, const host::Dispatcher& dispatcher);

// The phone alice, whose task is the current one, and the scripted peer bob, who is also her outbound proxy.
//
// The test adjusts task.device(), calls task.start(), and closes all that it opened, at the latest in its fixture's
// destructor. Then all transactions get the time to end, and nothing may be left allocated, timed or registered.
class FlowTest : public HostTest {
 protected:
  FlowTest();
  ~FlowTest() override;

  // The records of one type so far.
  std::vector<Record> recordsOf(RecordType type) const;

  std::vector<Record> records;
  host::Dispatcher dispatcher{task};
  Peer bob{world, host::makeAddress(kBobIp, kSipPort), host::makeAddress(kAliceIp, kSipPort)};
};

}  // namespace vesk::test
