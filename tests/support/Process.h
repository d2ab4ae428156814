#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "host/kel/World.h"
#include "tests/support/Files.h"

namespace vesk::test {

// An outside program that a test runs. It and its children are stopped when this goes, or when the test's process dies.
class Process {
 public:
  // The program is sought on the PATH and in /usr/sbin. `environment` holds "NAME=value" texts to add.
  explicit Process(const std::vector<std::string>& command, const std::vector<std::string>& environment = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Nothing while it runs; 128 plus the number of a signal that ended it.
  std::optional<int> exitStatus();

  // Runs the world until the program has ended; nothing when it has not within `limit`.
  std::optional<int> wait(host::World& world, host::Millis limit = std::chrono::seconds(120));

  // Runs the world until a socket is bound to the port, or the output holds `text`. False if the program ends first.
  bool awaitPort(host::World& world, uint16_t port);
  bool awaitOutput(host::World& world, const std::string& text);

  void signal(int number) const;

  // What it has written so far to its standard output and standard error.
  std::string output() const { return readFile(m_directory / "output"); }

 private:
  TemporaryDirectory m_directory;
  pid_t m_pid;
  std::optional<int> m_exitStatus;
};

// A loopback port that is free for UDP and TCP, and that no other test of this project is given while this one runs.
uint16_t freePort();

// Runs the world until `done` holds, testing it often enough to notice what happens outside the world.
bool pollUntil(host::World& world, const std::function<bool()>& done, host::Millis limit = std::chrono::seconds(60));

}  // namespace vesk::test
