#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/kel/Log.h"
#include "host/kel/Task.h"
#include "host/kel/VirtualWorld.h"

namespace vesk::test {

using namespace std::chrono_literals;

// Keeps everything that is logged, at every level, while it exists. With VESK_TEST_LOG set it also prints the lines.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();

  // Whether any line, event or packet holds `text`.
  bool contains(std::string_view text) const;
  const std::vector<host::LogEntry>& entries() const { return m_entries; }
  void clear() { m_entries.clear(); }

 private:
  std::vector<host::LogEntry> m_entries;
};

// Fails the test when an allocation that was recorded during its life is still live at its end.
class LeakCheck {
 public:
  LeakCheck();
  ~LeakCheck();
};

// One task on the virtual clock, current for the whole test. The test sets up task.device() and calls task.start().
// The library is stopped after the members of a derived fixture have gone, and must leave nothing behind.
class HostTest : public testing::Test {
 protected:
  ~HostTest() override;

  LeakCheck leakCheck;
  LogCapture log;
  host::VirtualWorld world;
  host::Task task{world};

 private:
  host::Task::Scope m_scope{task};
};

}  // namespace vesk::test
