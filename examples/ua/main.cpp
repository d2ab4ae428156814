// vesk-ua: a small user agent that shows how a component uses the library.
//
//   Phone         starts the library on the Linux host, and opens its endpoint
//   Call.cpp      places a call
//   Answerer      takes calls and other requests
//   Requests.cpp  sends MESSAGE, OPTIONS, PUBLISH and SUBSCRIBE
//   Registration  registers, which the library leaves to another component

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "examples/ua/Answerer.h"
#include "examples/ua/Commands.h"
#include "examples/ua/Registration.h"

namespace ua {
namespace {

void answer(Phone& phone, const Answerer& answerer, std::optional<Registration>& registration) {
  const std::optional<unsigned> count = phone.settings().count;
  const auto isDone = [&] { return interrupted() || (count && answerer.endedCalls() >= *count); };

  phone.say("answering on " + phone.address());
  while (!phone.waitUntil(isDone, std::chrono::seconds(1))) {
    if (registration) registration->renewIfDue();
  }
  if (answerer.failedCalls() != 0) {
    throw Failure(std::to_string(answerer.failedCalls()) + " of " + std::to_string(answerer.endedCalls()) +
                  " calls have failed");
  }
}

void run(const Settings& settings) {
  const auto world = vesk::host::makeRealWorld();
  if (settings.command == Command::kDemo) return runDemo(*world, settings);

  Phone phone(*world, settings);
  const vesk::host::Task::Scope scope(phone.task());
  const Answerer answerer(phone, settings.command == Command::kAnswer);
  std::optional<Registration> registration;
  if (settings.registers) registration.emplace(phone).renewIfDue();

  switch (settings.command) {
    case Command::kCall:
      for (unsigned placed = 0; placed < settings.count.value_or(1); ++placed) {
        if (registration) registration->renewIfDue();
        placeCall(phone, settings.uri, settings.hold);
      }
      return;
    case Command::kMessage:
      return sendMessage(phone, settings.uri, settings.argument);
    case Command::kOptions:
      return askForOptions(phone, settings.uri);
    case Command::kPublish:
      return publishPresence(phone, settings.uri, settings.argument);
    case Command::kSubscribe:
      return subscribe(phone, settings.uri, settings.argument, settings.count.value_or(1));
    default:
      return answer(phone, answerer, registration);
  }
}

}  // namespace
}  // namespace ua

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  ua::catchInterrupts();
  try {
    if (const auto settings = ua::readSettings(argc, argv)) ua::run(*settings);
    return EXIT_SUCCESS;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "vesk-ua: %s\n", ua::printable(failure.what()).c_str());
    return EXIT_FAILURE;
  }
}
