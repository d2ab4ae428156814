// vesk-ua: a small user agent that shows how a component uses the library.
//
//   Run.cpp       runs a command
//   Phone         starts the library on the Linux host, and opens its endpoint
//   Call.cpp      places a call
//   Answerer      takes calls and other requests
//   Requests.cpp  sends MESSAGE, OPTIONS, PUBLISH and SUBSCRIBE
//   Registration  registers, which the library leaves to another component

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "examples/ua/Commands.h"

namespace {

// Each call lingers for 32 seconds, so a burst of them grows the heap by megabytes, and a fault for every small page
// costs a quarter of the CPU time. This sets address space aside for huge pages; none is resident before it is used.
void growHeapInHugePages() {
  constexpr int kRoom = 128 << 20;
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 2 * kRoom);
  if (void* room = std::aligned_alloc(static_cast<size_t>(getpagesize()), kRoom)) {
    madvise(room, kRoom, MADV_HUGEPAGE);
    std::free(room);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  try {
    if (const auto settings = ua::readSettings(argc, argv)) {
      if (settings->command == ua::Command::kAnswer) growHeapInHugePages();
      ua::run(*vesk::host::makeRealWorld(), *settings);
    }
    return EXIT_SUCCESS;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vesk-ua: %s\n", ua::printable(failure.what()).c_str());
    return EXIT_FAILURE;
  }
}
