// The stack's index of connections: their order, their calls, and letting go of them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sip/inc/stack/ConnectionIndex.h"

namespace vesk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Listed {
  IndexLink& indexLink() { return link; }
  const IndexLink& indexLink() const { return link; }

  std::string name;
  IndexLink link;
};

std::vector<std::string> namesOf(const auto& connections) {
  std::vector<std::string> names;
  for (const Listed* connection : connections) names.push_back(connection->name);
  return names;
}

TEST(ConnectionIndex, FindsACallsConnectionsOldestFirstThroughRefilesAndRemovals) {
  Listed a{"a"}, b{"b"}, c{"c"}, d{"d"};
  ConnectionIndex<Listed> index;
  std::string callId = "1@host";  // the index keeps its own copy
  index.file(&a, callId);
  index.file(&b, "2@host");
  index.file(&c, callId);
  index.file(&d, "");
  callId = "changed";

  EXPECT_THAT(namesOf(index), ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(namesOf(index.withCallId("1@host")), ElementsAre("a", "c"));
  EXPECT_THAT(namesOf(index.withCallId("")), IsEmpty());

  // An older connection that takes the Call-ID of a younger one goes before it, and keeps its place in the set.
  index.file(&b, "1@host");
  EXPECT_THAT(namesOf(index.withCallId("1@host")), ElementsAre("a", "b", "c"));
  EXPECT_THAT(namesOf(index.withCallId("2@host")), IsEmpty());
  EXPECT_THAT(namesOf(index), ElementsAre("a", "b", "c", "d"));

  EXPECT_TRUE(index.remove(&a));
  EXPECT_FALSE(index.remove(&a));
  EXPECT_THAT(namesOf(index.withCallId("1@host")), ElementsAre("b", "c"));
  EXPECT_EQ(index.oldest(), &b);
  EXPECT_EQ(index.newest(), &d);
  EXPECT_EQ(index.withCallId("1@host").size(), 2U);

  index.remove(&b);
  index.remove(&c);
  EXPECT_THAT(namesOf(index.withCallId("1@host")), IsEmpty());
  EXPECT_THAT(namesOf(index), ElementsAre("d"));
}

// The Call-ID that a connection is filed under can be shared by whoever needs it longer than the call stays here.
TEST(ConnectionIndex, SharesItsCopyOfACallIdBeyondTheCall) {
  Listed a{"a"}, b{"b"}, c{"c"}, unfiled{"unfiled"};
  ConnectionIndex<Listed> index;
  index.file(&a, "1@host");
  index.file(&b, "1@host");
  index.file(&c, "");

  ASSERT_NE(index.callIdOf(a), nullptr);
  EXPECT_EQ(index.callIdOf(a)->view(), "1@host");
  EXPECT_EQ(index.callIdOf(a), index.callIdOf(b));
  EXPECT_EQ(index.callIdOf(c), nullptr);
  EXPECT_EQ(index.callIdOf(unfiled), nullptr);

  const SharedText kept = *index.callIdOf(a);
  index.remove(&a);
  index.remove(&b);
  EXPECT_EQ(index.callIdOf(a), nullptr);
  EXPECT_EQ(kept.view(), "1@host");
}

TEST(ConnectionIndex, TakesAnotherSetWholeInItsOrderAndCalls) {
  Listed a{"a"}, b{"b"}, c{"c"}, d{"d"};
  ConnectionIndex<Listed> index;
  {
    ConnectionIndex<Listed> previous;
    previous.file(&a, "1@host");
    previous.file(&b, "2@host");
    previous.file(&c, "1@host");
    index.takeAll(previous);
    EXPECT_TRUE(previous.empty());
    EXPECT_THAT(namesOf(previous.withCallId("1@host")), IsEmpty());
    previous.file(&d, "1@host");
    EXPECT_FALSE(index.contains(&d));
    previous.remove(&d);
  }
  EXPECT_THAT(namesOf(index), ElementsAre("a", "b", "c"));
  EXPECT_TRUE(index.contains(&a));

  // What is filed later comes after what was taken, also within a call.
  index.file(&d, "1@host");
  EXPECT_THAT(namesOf(index.withCallId("1@host")), ElementsAre("a", "c", "d"));
  EXPECT_TRUE(index.remove(&a));
  index.file(&b, "1@host");
  EXPECT_THAT(namesOf(index.withCallId("1@host")), ElementsAre("b", "c", "d"));
  EXPECT_THAT(namesOf(index.withCallId("2@host")), IsEmpty());
  EXPECT_EQ(index.size(), 3U);
}

TEST(ConnectionIndex, LetsGoOfItsConnectionsWhenClearedOrEnded) {
  Listed a{"a"}, b{"b"};
  ConnectionIndex<Listed> other;
  {
    ConnectionIndex<Listed> index;
    index.file(&a, "1@host");
    index.file(&b, "1@host");
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_FALSE(index.contains(&a));
    EXPECT_THAT(namesOf(index.withCallId("1@host")), IsEmpty());

    index.file(&a, "1@host");
    other.file(&b, "1@host");
  }
  EXPECT_FALSE(other.contains(&a));
  EXPECT_TRUE(other.contains(&b));
  other.file(&a, "1@host");
  EXPECT_THAT(namesOf(other.withCallId("1@host")), ElementsAre("b", "a"));
}

}  // namespace
}  // namespace vesk::test
