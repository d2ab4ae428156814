#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <random>

#include "sip/inc/connection/SipListeners.h"

namespace vesk {
namespace {

struct Listener : SipConnectionListener {
  void notifyResponse(SipClientConnection* /*connection*/) override {}
  void notifyRequest(SipConnectionNotifier* /*notifier*/) override {}
};

// Over random resets (to the same listener again among them), withdrawals and listeners that go away, every reference
// reads the listener that a plain model says it has. A link left behind in a withdrawn or deleted listener's anchor
// would read it still, or fail the address sanitizer.
TEST(ListenerRef, ReadsTheListenerItWasLastGivenUntilThatGoes) {
  std::mt19937 random(29);
  std::array<std::unique_ptr<Listener>, 3> listeners;
  for (auto& listener : listeners) listener = std::make_unique<Listener>();
  std::array<ListenerRef<SipConnectionListener>, 5> references;
  std::array<std::optional<std::size_t>, references.size()> model;  // the index of the listener, while it listens

  const auto forget = [&model](std::size_t listener) {
    for (auto& kept : model) {
      if (kept == listener) kept.reset();
    }
  };
  for (int step = 0; step < 20000; ++step) {
    const std::size_t reference = random() % references.size();
    const std::size_t listener = random() % (listeners.size() + 1);
    switch (random() % 4) {
      case 0:
      case 1:
        if (listener == listeners.size()) {
          references[reference].reset(nullptr);
          model[reference].reset();
        } else {
          references[reference].reset(listeners[listener].get());
          model[reference] = listener;
        }
        break;
      case 2:
        if (listener == listeners.size()) break;
        listeners[listener]->withdraw();
        forget(listener);
        break;
      default:
        if (listener == listeners.size()) break;
        listeners[listener] = std::make_unique<Listener>();
        forget(listener);
        break;
    }
    for (std::size_t i = 0; i < references.size(); ++i) {
      ASSERT_EQ(references[i].get(), model[i] ? listeners[*model[i]].get() : nullptr) << step << " " << i;
    }
  }
}

}  // namespace
}  // namespace vesk
