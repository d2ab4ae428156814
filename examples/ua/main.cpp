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

namespace {

// The exit status of a command line that cannot be carried out, as of the shell's own commands.
constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  try {
    if (const auto settings = ua::readSettings(argc, argv)) {
      ua::run(*vesk::host::makeRealWorld(), *settings);
    }
    return EXIT_SUCCESS;
  } catch (const ua::UsageError& mistake) {
    std::fprintf(stderr, "vesk-ua: %s\n", ua::printable(mistake.what()).c_str());
    return kUsageError;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vesk-ua: %s\n", ua::printable(failure.what()).c_str());
    return EXIT_FAILURE;
  }
}
