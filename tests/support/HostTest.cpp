/*
 * Supplies the base fixture: it captures the log, follows allocations and checks at the end that
 * the stopped task holds no timers, open profiles or memory.
 */
#include "tests/support/HostTest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/kel/Memory.h"
#include "host/kel/Profiles.h"

namespace vesk::test {

LogCapture::LogCapture() {
  host::setLogSink([this, print = std::getenv("VESK_TEST_LOG") != nullptr](const host::LogEntry& entry) {
    if (print && entry.kind == host::LogEntry::Kind::kLine) std::printf("[%d] %s\n", entry.level, entry.text.c_str());
    m_entries.push_back(entry);
  });
}

// The sink holds a pointer to this object, so it must not outlive it.
LogCapture::~LogCapture() { host::setLogSink({}); }

bool LogCapture::contains(std::string_view text) const {
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [&](const host::LogEntry& entry) { return entry.text.find(text) != std::string::npos; });
}

LeakCheck::LeakCheck() { host::keepMemoryLog(true); }

LeakCheck::~LeakCheck() {
  host::stopFailingAllocations();
  // Checks before the memory log is switched off. LeakCheck is the first member of HostTest, so
  // this runs after the task and the world are gone.
  EXPECT_THAT(host::liveAllocations(), testing::IsEmpty());
  host::keepMemoryLog(false);
}

HostTest::~HostTest() {
  task.stop();
  EXPECT_EQ(task.runningTimers(), 0u);
  EXPECT_EQ(task.service<host::Profiles>().openCount(), 0u);
}

}  // namespace vesk::test
