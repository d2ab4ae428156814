// SigComp beside plain zlib with the same settings and dictionary, on an INVITE.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "base/BoundedCopy.h"
#include "bench/Messages.h"
#include "host/kel/Task.h"
#include "host/kel/VirtualWorld.h"
#include "sigcomp/SigCompDecompDisp.h"
#include "sigcomp/SigComprDispatcher.h"
#include "sigcomp/SipDictionary.h"

namespace {

using namespace vesk;
using sigcomp::Bytes;

constexpr int kWindowBits = -12;
constexpr int kMemLevel = 6;

struct Phone {
  Phone() { task.start(); }

  Bytes compress() const {
    auto length = static_cast<uint32_t>(invite.size());
    const uint8_t* message =
        SigComprDispatcher_SO::Instance()->compressSipMessage(invite.data(), sigcomp::kPeerCompartment, &length);
    return {message, message ? length : 0};
  }

  const std::string invite = bench::message("invite");
  host::VirtualWorld world;
  host::Task task{world};
  host::Task::Scope scope{task};
};

z_stream streamOver(Bytes input, std::vector<uint8_t>& output) {
  return {.next_in = const_cast<uint8_t*>(input.data()),
          .avail_in = static_cast<uInt>(input.size()),
          .next_out = output.data(),
          .avail_out = static_cast<uInt>(output.size())};
}

size_t deflateInto(std::vector<uint8_t>& output, Bytes text) {
  const Bytes dictionary = sigcomp::sipDictionaryText();
  z_stream stream = streamOver(text, output);
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kWindowBits, kMemLevel, Z_FIXED);
  deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size()));
  deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  return stream.total_out;
}

void zlibDeflate(benchmark::State& state) {
  const std::string invite = bench::message("invite");
  std::vector<uint8_t> output(invite.size());
  for (auto _ : state) benchmark::DoNotOptimize(deflateInto(output, asBytes(invite)));
}
BENCHMARK(zlibDeflate)->Name("Zlib/deflate");

void sigCompCompress(benchmark::State& state) {
  const Phone phone;
  for (auto _ : state) {
    if (phone.compress().empty()) return state.SkipWithError("refused");
  }
}
BENCHMARK(sigCompCompress)->Name("SigComp/compress");

void zlibInflate(benchmark::State& state) {
  const std::string invite = bench::message("invite");
  const Bytes dictionary = sigcomp::sipDictionaryText();
  std::vector<uint8_t> block(invite.size());
  block.resize(deflateInto(block, asBytes(invite)));
  std::vector<uint8_t> text(sigcomp::kMaxTextLength);
  for (auto _ : state) {
    z_stream stream = streamOver(block, text);
    inflateInit2(&stream, kWindowBits);
    inflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size()));
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return state.SkipWithError("not inflated");
  }
}
BENCHMARK(zlibInflate)->Name("Zlib/inflate");

void sigCompDecompress(benchmark::State& state) {
  const Phone phone;
  const Bytes message = phone.compress();
  SigCompDecompDisp decompressor;
  for (auto _ : state) {
    auto length = static_cast<uint32_t>(message.size());
    if (!decompressor.deCompressMessage(message.data(), &length)) return state.SkipWithError("not decompressed");
  }
}
BENCHMARK(sigCompDecompress)->Name("SigComp/decompress");

}  // namespace
