#include "sip/inc/connection/StackTimer.h"

#include "sip/inc/stack/VeskSipLib.h"

namespace vesk {

StackTimer::StackTimer(SipConnection* owner) : MafTimer(kSipStackPort, kSipStackProtocol) {
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  if (!stack) return;
  const std::uint32_t id = stack->ids().next();
  m_binding.bind(stack->ids(), id, owner);
  SetTimerID(static_cast<int>(id));
}

}  // namespace vesk
