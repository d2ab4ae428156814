// A header and a tel URI with ever more parameters, up to what one message holds. The fitted complexity should be no
// worse than NlgN.

#include <benchmark/benchmark.h>

#include <string>

#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/TelAddress.h"

namespace {

bool validates(const std::string& text) { return SipHeader::validate("To", text) == kErrNone; }
bool builds(const std::string& text) { return SipHeader("To", text).lastError() == kErrNone; }
bool writesTel(const std::string& text) { return TelAddress(text).toString().length() > text.size(); }

void manyParameters(benchmark::State& state, bool (*run)(const std::string&)) {
  std::string text = "tel:+1";
  for (int64_t i = 0; i < state.range(0); ++i) text += ";" + std::to_string(i);
  for (auto _ : state) {
    if (!run(text)) return state.SkipWithError("refused");
  }
  state.SetComplexityN(state.range(0));
}

void counts(benchmark::internal::Benchmark* benchmark) { benchmark->Arg(750)->Arg(3000)->Arg(12000)->Complexity(); }

BENCHMARK_CAPTURE(manyParameters, validate, validates)->Name("Parameters/validate")->Apply(counts);
BENCHMARK_CAPTURE(manyParameters, build, builds)->Name("Parameters/build")->Apply(counts);
BENCHMARK_CAPTURE(manyParameters, tel, writesTel)->Name("Parameters/tel")->Apply(counts);

}  // namespace
