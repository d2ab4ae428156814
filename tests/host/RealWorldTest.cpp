// The real clock and sockets, on loopback addresses.

#include <gmock/gmock.h>

#include <optional>
#include <vector>

#include "host/kel/World.h"

namespace vesk::host {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// The system answers an address given as a name without a lookup; the answer comes back on the loop's own thread,
// one for each query that is still held, and none for a query that has been dropped.
TEST(RealWorld, AnswersANameQueryOnItsLoop) {
  const auto world = makeRealWorld();
  const auto ask = [&](const char* name, std::optional<std::vector<KelNetAddr>>& found) {
    return world->wire().resolve(name, [&found](const std::vector<KelNetAddr>& addresses) {
      EXPECT_FALSE(found.has_value());
      found = addresses;
    });
  };
  std::optional<std::vector<KelNetAddr>> dropped;
  std::optional<std::vector<KelNetAddr>> v4;
  std::optional<std::vector<KelNetAddr>> v6;
  ask("127.0.0.1", dropped).reset();
  const auto first = ask("127.0.0.1", v4);
  const auto second = ask("::1", v6);
  ASSERT_TRUE(world->runUntil([&] { return v4 && v6; }, 60s));
  EXPECT_THAT(*v4, ElementsAre(rzKelInetPton("127.0.0.1")));
  EXPECT_THAT(*v6, ElementsAre(rzKelInetPton("::1")));
  EXPECT_FALSE(dropped.has_value());
}

}  // namespace
}  // namespace vesk::host
