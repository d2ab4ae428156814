#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace ua {

// Ends the program with one line of text, and exit status 1. It is never thrown inside a listener: the library has no
// exceptions.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A command line that asks for what cannot be done: exit status 2.
struct UsageError : Failure {
  using Failure::Failure;
};

struct HostPort {
  std::string host;  // an IPv6 address has no brackets
  uint16_t port = 0;
};

// Where a SIP URI points; nothing for any other text.
std::optional<HostPort> hostPortOf(const std::string& uri);

enum class Command { kDemo, kAnswer, kCall, kMessage, kOptions, kPublish, kSubscribe };

// What the command line and the environment ask for.
struct Settings {
  Command command = Command::kDemo;
  std::string uri;
  std::string argument;  // TEXT, FILE or EVENT

  HostPort listen{"127.0.0.1"};  // port 0 takes a free one
  std::optional<HostPort> proxy;
  std::string id;  // empty for "sip:vesk@" with the phone's address
  bool tcp = false;
  bool sigcomp = false;
  bool registers = false;
  std::optional<unsigned> count;
  std::chrono::milliseconds hold{0};
  bool trace = false;
  bool quiet = false;

  std::string password;
  std::string akaKey;
  std::string akaOpc;
};

// Nothing when the help was asked for, and has been printed. Throws UsageError for a bad argument.
std::optional<Settings> readSettings(int argc, char** argv);

// Where the requests of a command go first: the proxy, or else the host of its URI. Nothing for one without a target.
std::optional<HostPort> nextHopOf(const Settings& settings);

}  // namespace ua
