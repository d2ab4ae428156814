// Parsing a message, against the least that any parser has to do. Summed over the messages, Parse is meant to stay
// within 15 times LineScan.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/Messages.h"
#include "host/kel/Task.h"
#include "host/kel/VirtualWorld.h"
#include "sip/inc/connection/SipParser.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

namespace vesk::bench {
namespace {

template <typename Connection>
int parseInto(std::unique_ptr<Connection> connection, const std::vector<char>& text) {
  return SipParser::ParseAndInitializeSipConn(connection.get(), text.data(), static_cast<unsigned short>(text.size()),
                                              0);
}

void Parse(benchmark::State& state, const char* name) {
  host::VirtualWorld world;
  host::Task task(world);
  task.start();
  const host::Task::Scope scope(task);

  const std::string text = message(name);
  const bool isResponse = text.starts_with("SIP/");
  std::vector<char> copy(text.size() + 1);
  for ([[maybe_unused]] auto iteration : state) {
    std::memcpy(copy.data(), text.c_str(), copy.size());
    const int result = isResponse ? parseInto(make<SipClientConnection>(kResponseCarrier), copy)
                                  : parseInto(make<SipServerConnection>(), copy);
    if (result != SipParser::kParsed) state.SkipWithError("the message does not parse");
  }
}

void LineScan(benchmark::State& state, const char* name) {
  const std::string text = message(name);
  std::vector<char> copy(text.size() + 1);
  for ([[maybe_unused]] auto iteration : state) {
    std::memcpy(copy.data(), text.c_str(), copy.size());
    benchmark::ClobberMemory();
    const char* const end = copy.data() + text.size();
    const char* line = copy.data();
    while (const void* lineEnd = std::memchr(line, '\n', static_cast<std::size_t>(end - line))) {
      line = static_cast<const char*>(lineEnd) + 1;
    }
    benchmark::DoNotOptimize(line);
  }
}

BENCHMARK_CAPTURE(Parse, invite, "invite");
BENCHMARK_CAPTURE(Parse, progress, "progress");
BENCHMARK_CAPTURE(Parse, ok, "ok");
BENCHMARK_CAPTURE(Parse, bye, "bye");

BENCHMARK_CAPTURE(LineScan, invite, "invite");
BENCHMARK_CAPTURE(LineScan, progress, "progress");
BENCHMARK_CAPTURE(LineScan, ok, "ok");
BENCHMARK_CAPTURE(LineScan, bye, "bye");

}  // namespace
}  // namespace vesk::bench
