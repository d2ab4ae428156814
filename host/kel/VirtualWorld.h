#pragma once

#include <random>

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

 private:
  void waitUntil(Millis deadline) override { m_now = deadline; }

  Millis m_now{1'700'000'000'000};
  std::mt19937 m_random;
  MemoryWire m_wire{*this};
};

}  // namespace vesk::host
