#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <random>

#include "base/Weak.h"

namespace vesk {
namespace {

// The handle's object is not at the start of its type, so that the handle's pointer and its list's object differ.
struct Payload {
  int value = 0;
};
struct Target : Payload, Watchable {};

// Over random assignments from pointers and from other handles (the same object again among them), resets and objects
// that go away, every handle reads the object that a plain model says it leads to. A handle left in the wrong list, or
// lost from it, would read a gone object, or fail the address sanitizer once its object is deleted.
TEST(Weak, AssignedHandlesReadTheirObjectUntilItGoes) {
  std::mt19937 random(29);
  std::array<std::unique_ptr<Target>, 3> targets;
  for (auto& target : targets) target = std::make_unique<Target>();
  std::array<Weak<Target>, 6> handles;
  std::array<std::optional<std::size_t>, handles.size()> model;  // the index of the target, while it lives

  for (int step = 0; step < 20000; ++step) {
    const std::size_t handle = random() % handles.size();
    const std::size_t target = random() % targets.size();
    const std::size_t other = random() % handles.size();
    switch (random() % 6) {
      case 0:
      case 1:
        handles[handle] = targets[target].get();
        model[handle] = target;
        break;
      case 2:
        handles[handle] = handles[other];
        model[handle] = model[other];
        break;
      case 3:
        handles[handle] = nullptr;
        model[handle].reset();
        break;
      case 4:
        handles[handle].reset();
        model[handle].reset();
        break;
      default:
        targets[target] = std::make_unique<Target>();
        for (auto& led : model) {
          if (led == target) led.reset();
        }
        break;
    }
    for (std::size_t each = 0; each < handles.size(); ++each) {
      const Target* expected = model[each] ? targets[*model[each]].get() : nullptr;
      ASSERT_EQ(handles[each].get(), expected) << "step " << step << ", handle " << each;
    }
  }
}

}  // namespace
}  // namespace vesk
