#include <gmock/gmock.h>

#include "base/Log.h"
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

}  // namespace
}  // namespace vesk
