#pragma once

#include <algorithm>
#include <random>
#include <utility>

#include "host/kel/MemoryWire.h"
#include "host/kel/World.h"

namespace vesk::host {

// The virtual clock, which jumps to whatever is due next, and the in-memory network. Runs with one seed are alike.
class KEL_API VirtualWorld final : public World {
 public:
  explicit VirtualWorld(uint32_t seed = 1) : m_random(seed) {}

  Millis now() const override { return m_now; }
  MemoryWire& wire() override { return m_wire; }

  void randomBytes(std::span<uint8_t> bytes) override {
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(m_random());
  }

  // One catch at a time.
  std::unique_ptr<SignalCatch> catchSignals(std::vector<int> numbers, std::function<void(int)> heard) override {
    m_signals = std::move(numbers);
    m_heard = std::move(heard);
    return std::make_unique<Catch>(*this);
  }

  // As if the process got signal `number`.
  void raise(int number) {
    if (!m_heard || std::ranges::find(m_signals, number) == m_signals.end()) return;
    post([heard = std::exchange(m_heard, nullptr), number] { heard(number); });
  }

 private:
  struct Catch final : SignalCatch {
    explicit Catch(VirtualWorld& owner) : world(owner) {}
    ~Catch() override { world.m_heard = nullptr; }
    VirtualWorld& world;
  };

  void waitUntil(Millis deadline) override { m_now = deadline; }

  Millis m_now{1'700'000'000'000};
  std::mt19937 m_random;
  std::vector<int> m_signals;
  std::function<void(int)> m_heard;
  MemoryWire m_wire{*this};
};

}  // namespace vesk::host
