// Each line of the input is a text from both managers, and a capability result.

#include "base/BoundedCopy.h"
#include "framework/coreutils/CCapabilityResult.h"
#include "host/kel/VirtualWorld.h"
#include "sip/inc/syntax/HeaderText.h"
#include "tests/managers/Monitors.h"

using namespace vesk;

// The logs live through the whole input, so each line meets the state that the earlier lines left.
// Nothing is compared: a run fails only by crashing or by tripping a checker.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::VirtualWorld world;
  host::Task task(world);
  const host::Task::Scope scope(task);
  task.start();
  test::ScriptedManager registrationManager(task, test::kRegistrationManagerTask);
  test::ScriptedManager handoverManager(task, test::kHandoverManagerTask);
  test::RegistrationLog registration;
  test::HandoverLog handover;
  handover.SubscribeEvent(0);

  for (const std::string_view line : splitRaw(asText({data, size}), '\n', Shield::kNothing)) {
    // Asks anew for each line, so that the texts below can arrive as answers.
    registration.CheckRegistrationStatus();
    registration.SubscribeSipQoSReservationStatus();
    registration.SubscribeEmergencyRegistrationStatus(1000);
    // A line is a view into the input without a terminator, and `c_str()` needs one.
    const std::string text(line);
    registrationManager.say(text);
    handoverManager.say(text);
    CCapabilityResult(text.c_str()).ToString();
    world.runFor(host::Millis(700));
  }
  return 0;
}
