#include <malloc.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "examples/ua/Answerer.h"
#include "examples/ua/Commands.h"
#include "examples/ua/Registration.h"

namespace ua {
namespace {

// Longer than a finished transaction waits for repetitions (64 x T1).
constexpr Millis kQuietRound = std::chrono::seconds(40);

// Sleeps until a call, a signal or the renewal of the registration wakes it.
void answer(Phone& phone, const Answerer& answerer, std::optional<Registration>& registration) {
  const std::optional<unsigned> count = phone.settings().count;
  const auto isDone = [&] { return interrupted() || (count && answerer.endedCalls() >= *count); };

  // Once traffic has begun, the wait ends after each round, and gives back to the system the pages that the ended
  // transactions have left free, until a round has passed in quiet. Without traffic nothing wakes it for that.
  bool hasSent = false;
  bool givesBack = false;
  phone.onSent = [&](std::string_view) { hasSent = true; };
  const auto isDoneOrBusy = [&] { return isDone() || (!givesBack && hasSent); };

  phone.say("answering on " + phone.address());
  for (;;) {
    const auto renewal = registration ? registration->renewalTime() : std::nullopt;
    const Millis untilRenewal = renewal ? *renewal - phone.task().world().now() : kForever;
    phone.waitUntil(isDoneOrBusy, givesBack ? std::min(untilRenewal, kQuietRound) : untilRenewal);
    if (isDone()) break;
    if (registration) registration->renewIfDue();
    if (givesBack) malloc_trim(0);
    givesBack = std::exchange(hasSent, false);
  }
  phone.onSent = nullptr;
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
