#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sip/inc/connection/SipTypes.h"

// How an application registers, which decides where its identities and ports come from.
enum RzeRegistrationMode : std::uint32_t {
  kIetfMode = 0,  // no registration gate and no P-Access-Network-Info; the home domain is that of the public identity
  kPlainMode = 1,
  RZE_IMS = 2,  // secure ports and Security-Verify; missing identities come from the platform
  kImsWithoutSecurePorts = 3,
};

namespace vesk {

inline constexpr std::uint32_t kMaxNotifiers = 10;
// The slot of a notifier that has none.
inline constexpr std::uint32_t kNoNotifierSlot = kMaxNotifiers;

// An application identity that the dispatcher knows, with the port that it was registered for.
struct RegisteredApp {
  std::string id;
  std::uint16_t port = 0;
};

struct AppSpecificHeader {
  std::string name;
  std::string value;
  RZE_KEL_WHICH_SIP_MSG kind = kAllSipMessages;
};

}  // namespace vesk
