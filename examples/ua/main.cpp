// vesk-ua: a small user agent that shows how a component uses the library.
//
//   Run.cpp       runs a command
//   Phone         starts the library on the Linux host, and opens its endpoint
//   Call.cpp      places a call
//   Answerer      takes calls and other requests
//   Requests.cpp  sends MESSAGE, OPTIONS, PUBLISH and SUBSCRIBE
//   Registration  registers, which the library leaves to another component

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "examples/ua/Commands.h"

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  try {
    if (const auto settings = ua::readSettings(argc, argv)) {
      ua::run(*vesk::host::makeRealWorld(), *settings);
    }
    return EXIT_SUCCESS;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vesk-ua: %s\n", ua::printable(failure.what()).c_str());
    return EXIT_FAILURE;
  }
}
