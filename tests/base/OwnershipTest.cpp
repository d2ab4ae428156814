/*
 * Tests who frees an object and when: through owning handles, weak handles, retirement and failed
 * allocation. The fixture logs allocations, and its destructor expects none to be left once a
 * test's locals are gone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/Memory.h"
#include "base/Retire.h"
#include "host/kel/Memory.h"

namespace vesk {
namespace {

struct Node : Retirable {
  VESK_TRACKED(kSip);
  Owned<Node> child;
};

class Ownership : public testing::Test {
 protected:
  Ownership() { host::keepMemoryLog(true); }
  ~Ownership() override { EXPECT_EQ(live(), 0u); }
  static size_t live() { return host::liveAllocations().size(); }
};

TEST_F(Ownership, HandlesReadNullOnceTheObjectIsGone) {
  auto node = make<Node>();
  std::vector<Weak<Node>> handles(5, node.get());
  handles.erase(handles.begin() + 2);
  // Erasing one handle and resetting another changes the set of handles on the node; those
  // remaining must still be cleared when it goes.
  handles.front().reset();
  EXPECT_EQ(handles.back(), node.get());

  node.reset();
  for (const auto& handle : handles) EXPECT_EQ(handle.get(), nullptr);
}

TEST_F(Ownership, RetiredObjectsLastUntilTheOutermostCallReturns) {
  const CallScope outer;
  Owned<Node> parent = make<Node>();
  parent->child = make<Node>();
  Node* const raw = parent.get();
  const Weak handle(raw);
  {
    const CallScope inner;
    // The owner lets go and the node is then retired by hand, yet both nodes must outlive the
    // inner scope, as the count of 2 shows.
    parent.reset();
    raw->retire();
  }
  EXPECT_FALSE(handle);
  EXPECT_FALSE(Weak(raw));
  EXPECT_TRUE(raw->isRetired());
  EXPECT_EQ(live(), 2u);
}

TEST_F(Ownership, AnObjectDeletedAfterRetiringIsFreedOnce) {
  const CallScope scope;
  Node* const first = new Node;
  first->retire();
  (new Node)->retire();
  // The second node stays retired, so deleting the first must not disturb its release at the end
  // of the scope.
  delete first;
}

TEST_F(Ownership, AllocationFailureGivesNull) {
  // The one allocation allowed goes to the text, so the node's is the one that fails.
  host::failAllocationAfter(1);
  const Text text = copyText(MemoryCategory::kSip, "text");
  EXPECT_STREQ(text.get(), "text");
  EXPECT_EQ(make<Node>(), nullptr);
}

}  // namespace
}  // namespace vesk
