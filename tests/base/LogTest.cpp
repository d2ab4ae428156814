#include <gmock/gmock.h>

#include "base/Log.h"
#include "base/Retire.h"
#include "host/kel/Log.h"

namespace vesk {
namespace {

TEST(Log, FormatsAnyArgumentSafelyAndEvaluatesNoneWhileOff) {
  std::vector<std::string> lines;
  host::setLogSink([&](const host::LogEntry& entry) { lines.push_back(entry.text); }, kKelLogError);
  int evaluations = 0;

  SIP_TRACE("%d", ++evaluations);
  SIP_ERROR("%d %04x %lu%%", -4, 0xab, 7u);
  SIP_ERROR("%s|%s|%s", std::string_view("cut here").substr(0, 3), static_cast<const char*>(nullptr), 42);
  SIP_SERIOUS("%s %n %d %d %", std::string("owned"), 1, 2);
  host::setLogSink({});

  EXPECT_EQ(evaluations, 0);
  EXPECT_THAT(lines, testing::ElementsAre("-4 00ab 7%", "cut|(null)|(null)", "owned 1 2  %"));
}

// A call asks for its levels once, at its start: a level switched on during a call counts from the next call, and
// outside any call at once. A line of a level switched off meanwhile still reaches the platform, which drops it.
TEST(Log, LevelsAreAskedAtTheStartOfEachCall) {
  std::vector<std::string> lines;
  const auto keepFrom = [&](int level) {
    host::setLogSink([&](const host::LogEntry& entry) { lines.push_back(entry.text); }, level);
  };
  keepFrom(kKelLogError);
  {
    const CallScope call;
    SIP_TRACE("trace while the call started with errors only");
    keepFrom(kKelLogTrace);
    SIP_TRACE("trace after the change, in the same call");
    {
      const CallScope nested;
      SIP_TRACE("trace in a nested scope of that call");
    }
    SIP_ERROR("error in that call");
  }
  SIP_TRACE("trace outside any call");
  {
    const CallScope next;
    SIP_TRACE("trace in the next call");
    keepFrom(kKelLogSerious);
    SIP_ERROR("error after errors were switched off, in the same call");
  }
  SIP_ERROR("error outside any call, once switched off");
  host::setLogSink({});

  EXPECT_THAT(lines, testing::ElementsAre("error in that call", "trace outside any call", "trace in the next call"));
}

}  // namespace
}  // namespace vesk
