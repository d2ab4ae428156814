// However a stream is cut, each framer finds the same messages in it. The first byte is the size of the fragments.

#include <cstdlib>

#include "tests/framing/Framers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::test;
  if (size == 0) return 0;

  const uint16_t fragment = data[0] % 32 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (Frame* frame : std::initializer_list<Frame*>{frameSip<TcpHelper>, frameSip<ReAssembler>, frameHttp<>}) {
    if (frame(stream, fragment, fragment) != frame(stream, UINT16_MAX, UINT16_MAX)) std::abort();
  }
  return 0;
}
