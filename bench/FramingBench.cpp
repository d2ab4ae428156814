// The framers on one ever longer message that arrives byte by byte. The fitted complexity should be N.

#include <benchmark/benchmark.h>

#include "tests/framing/Framers.h"

namespace {

using namespace vesk::test;

void byteByByte(benchmark::State& state, Frame frame, const char* start, const char* piece, const char* end) {
  std::string stream = start;
  while (stream.size() < static_cast<size_t>(state.range(0))) stream += piece;
  stream += end;
  for (auto _ : state) {
    if (frame(stream, 1, 1).at(0) == kDropped) return state.SkipWithError("dropped");
  }
  state.SetComplexityN(state.range(0));
}

void lengths(benchmark::internal::Benchmark* benchmark) { benchmark->Arg(4000)->Arg(16000)->Arg(64000)->Complexity(); }

BENCHMARK_CAPTURE(byteByByte, sip, frameSip<ReAssembler>, "BYE sip:a@b SIP/2.0\r\n", "a: b\r\n", "\r\n")
    ->Name("Framing/sip")
    ->Apply(lengths);
BENCHMARK_CAPTURE(byteByByte, record, frameSip<ReAssembler>, "\xF8", "a\xFF\x01\xFF", "\xFF\xFF")
    ->Name("Framing/record")
    ->Apply(lengths);
BENCHMARK_CAPTURE(byteByByte, chunks, frameHttp<UINT16_MAX>, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                  "1\r\na\r\n", "0\r\n\r\n")
    ->Name("Framing/chunks")
    ->Apply(lengths);

}  // namespace
