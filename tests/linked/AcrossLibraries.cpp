// The library as a program links it: shared, with the program's own copies of whatever the installed headers define
// inline.

#include <gtest/gtest.h>

#include "base/Retire.h"

namespace vesk {
namespace {

class Node final : public Retirable {
 public:
  explicit Node(bool& deleted) : m_deleted(deleted) {}
  ~Node() override { m_deleted = true; }

 private:
  bool& m_deleted;
};

// A scope that the program opens keeps what the library retires until it closes, as one that the library opens does.
TEST(AcrossLibraries, RetiredObjectsLastUntilTheProgramsCallScopeCloses) {
  bool deleted = false;
  {
    const CallScope scope;
    (new Node(deleted))->retire();
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);
}

}  // namespace
}  // namespace vesk
