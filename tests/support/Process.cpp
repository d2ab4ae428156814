/*
 * Runs an outside program in its own process group, with its output going to a file in a temporary
 * directory, while the test's world keeps running. The constructor forks: the child turns itself
 * into the program, and the parent keeps the pid. The exit status is collected once and then
 * remembered, because a pid can be reaped only once. Every wait goes through pollUntil, which
 * alternates a check with a short run of the world. Free ports are found separately, by reading
 * the kernel's tables and then claiming a name for the port.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vesk::test {
namespace {

constexpr host::Millis kPollInterval{10};
constexpr int kSignalledBase = 128;
constexpr int kNotFound = 127;

// Below the range from which the kernel picks source ports.
constexpr unsigned kFirstTestPort = 20000;
constexpr unsigned kTestPortCount = 10000;

[[noreturn]] void become(std::vector<std::string> command, std::vector<std::string> environment,
                         const TemporaryDirectory& directory) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int output = open((directory / "output").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(output, STDERR_FILENO);
  // Closes all descriptors above 2, so the program inherits none of the test's sockets or files.
  close_range(STDERR_FILENO + 1, ~0U, 0);

  const char* path = std::getenv("PATH");
  environment.push_back("PATH=" + std::string(path ? path : "/usr/bin") + ":/usr/sbin");
  // putenv keeps the pointer instead of copying, so the strings must stay in place until execvp.
  // PATH was added last and therefore wins over one in `environment`.
  for (std::string& setting : environment) putenv(setting.data());
  std::vector<char*> arguments;
  for (std::string& word : command) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  if (chdir(directory.path().c_str()) == 0) execvp(arguments[0], arguments.data());
  std::perror(arguments[0]);
  // Reached only when execvp fails or chdir does. _exit skips the exit handlers and stdio buffers
  // copied from the test's process.
  _exit(kNotFound);
}

// Reads the kernel's socket tables: trying to bind the port could take it from under the program that is starting.
bool isBound(uint16_t port, bool countsConnections) {
  char suffix[8];
  // The tables show ports as four hex digits: 5060 becomes ":13C4".
  std::snprintf(suffix, sizeof suffix, ":%04X", port);
  for (const std::string table : {"tcp", "tcp6", "udp", "udp6"}) {
    std::istringstream lines(readFile("/proc/net/" + table));
    for (std::string line; std::getline(lines, line);) {
      std::string slot, local, remote;
      std::istringstream(line) >> slot >> local >> remote;
      // A remote port of 0000 marks a socket without a peer, such as a listening one.
      if (local.ends_with(suffix) && (countsConnections || remote.ends_with(":0000"))) return true;
    }
  }
  return false;
}

// Takes an abstract socket name for the port and keeps it until the process ends.
bool reserve(unsigned port) {
  sockaddr_un name{AF_UNIX};
  std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "vesk-test-port-%u", port);
  const int token = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // On success the token stays open on purpose, since closing it would release the name.
  if (bind(token, reinterpret_cast<sockaddr*>(&name), sizeof name) == 0) return true;
  close(token);
  return false;
}

}  // namespace

Process::Process(const std::vector<std::string>& command, const std::vector<std::string>& environment) : m_pid(fork()) {
  if (m_pid < 0) std::abort();
  if (m_pid == 0) become(command, environment, m_directory);
  // Parent and child both set the group, so it exists whichever of them runs first.
  setpgid(m_pid, m_pid);
}

Process::~Process() {
  // The negative pid addresses the whole group, which includes children that outlive the program.
  kill(-m_pid, SIGKILL);
  if (!m_exitStatus) waitpid(m_pid, nullptr, 0);
}

std::optional<int> Process::exitStatus() {
  int status = 0;
  if (!m_exitStatus && waitpid(m_pid, &status, WNOHANG) == m_pid) {
    // A program ended by signal 9 gives 128 + 9 = 137.
    m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalledBase + WTERMSIG(status);
  }
  return m_exitStatus;
}

std::optional<int> Process::wait(host::World& world, host::Millis limit) {
  pollUntil(
      world, [this] { return exitStatus().has_value(); }, limit);
  return m_exitStatus;
}

bool Process::awaitPort(host::World& world, uint16_t port) {
  return pollUntil(world, [&] { return exitStatus() || isBound(port, false); }) && !m_exitStatus;
}

bool Process::awaitOutput(host::World& world, const std::string& text) {
  const auto appeared = [&] { return output().find(text) != std::string::npos; };
  // The text is sought once more after the wait, so output written just before the program ended
  // still counts.
  return pollUntil(world, [&] { return exitStatus() || appeared(); }) && appeared();
}

void Process::signal(int number) const {
  if (!m_exitStatus) kill(m_pid, number);
}

uint16_t freePort() {
  // Processes with neighbouring pids start 16 ports apart: pid 1000 gives 16000 % 10000 = 6000,
  // hence port 26000.
  static auto next = static_cast<unsigned>(getpid()) * 16;
  for (unsigned tries = 0; tries < kTestPortCount; ++tries) {
    const auto port = static_cast<uint16_t>(kFirstTestPort + next++ % kTestPortCount);
    if (!isBound(port, true) && reserve(port)) return port;
  }
  std::abort();
}

bool pollUntil(host::World& world, const std::function<bool()>& done, host::Millis limit) {
  const host::Millis deadline = world.now() + limit;
  while (!done()) {
    // Checked after `done`, so even a limit of zero tests the condition once.
    if (world.now() >= deadline) return false;
    world.runFor(kPollInterval);
  }
  return true;
}

}  // namespace vesk::test
