#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "base/Weak.h"
#include "base/WeakList.h"

namespace vesk {
namespace {

struct Target : Watchable {};

template <typename Handles>
std::vector<const Target*> contents(const Handles& handles) {
  std::vector<const Target*> seen;
  seen.reserve(handles.size());
  for (const Weak<Target>& handle : handles) seen.push_back(handle.get());
  return seen;
}

const Target* newestOf(const std::vector<Weak<Target>>& model) {
  for (auto handle = model.rbegin(); handle != model.rend(); ++handle) {
    if (*handle) return handle->get();
  }
  return nullptr;
}

// The list keeps its oldest handle inside and the others in a vector; over random appends, erasures and objects that
// go away it holds what one plain vector of handles holds, in the same order.
TEST(WeakList, HoldsWhatAVectorOfHandlesHolds) {
  std::mt19937 random(29);
  std::array<std::unique_ptr<Target>, 4> targets;
  for (auto& target : targets) target = std::make_unique<Target>();
  WeakList<Target> list;
  std::vector<Weak<Target>> model;

  for (int step = 0; step < 5000; ++step) {
    std::unique_ptr<Target>& target = targets[random() % targets.size()];
    switch (random() % 5) {
      case 0:
      case 1: {
        // As a dialog lists a request: once, the newest, and without the handles of objects that have gone.
        const auto goneOrSame = [&](const Weak<Target>& handle) { return !handle || handle == target.get(); };
        EXPECT_EQ(list.eraseIf(goneOrSame), std::erase_if(model, goneOrSame));
        list.append(target.get());
        model.emplace_back(target.get());
        break;
      }
      case 2: {
        const auto same = [&](const Weak<Target>& handle) { return handle == target.get(); };
        EXPECT_EQ(list.eraseIf(same), std::erase_if(model, same));
        break;
      }
      case 3:
        list.append(target.get());
        model.emplace_back(target.get());
        break;
      default:
        target = std::make_unique<Target>();
        break;
    }
    if (random() % 200 == 0) {
      list.clear();
      model.clear();
    }
    ASSERT_EQ(contents(list), contents(model)) << "step " << step;
    ASSERT_EQ(list.size(), model.size());
    ASSERT_EQ(list.empty(), model.empty());
    ASSERT_EQ(list.newest(), newestOf(model));
  }
}

}  // namespace
}  // namespace vesk
