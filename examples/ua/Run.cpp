#include <optional>

#include "examples/ua/Answerer.h"
#include "examples/ua/Commands.h"
#include "examples/ua/Registration.h"

namespace ua {
namespace {

// Sleeps until a call, a signal or the renewal of the registration wakes it.
void answer(Phone& phone, const Answerer& answerer, std::optional<Registration>& registration) {
  const std::optional<unsigned> count = phone.settings().count;
  const auto isDone = [&] { return interrupted() || (count && answerer.endedCalls() >= *count); };

  phone.say("answering on " + phone.address());
  for (;;) {
    const auto renewal = registration ? registration->renewalTime() : std::nullopt;
    const Millis untilRenewal = renewal ? *renewal - phone.task().world().now() : kForever;
    if (phone.waitUntil(isDone, untilRenewal)) break;
    if (registration) registration->renewIfDue();
  }
  if (answerer.failedCalls() != 0) {
    throw Failure(std::to_string(answerer.failedCalls()) + " of " + std::to_string(answerer.endedCalls()) +
                  " calls have failed");
  }
}

}  // namespace

void run(vesk::host::World& world, const Settings& settings) {
  const auto interrupts = catchInterrupts(world);
  if (settings.command == Command::kDemo) return runDemo(world, settings);

  Phone phone(world, settings);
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

}  // namespace ua
