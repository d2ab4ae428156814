#include "sip/inc/connection/StackTimer.h"

#include "sip/inc/stack/VeskSipLib.h"

namespace vesk {

StackTimer::StackTimer(SipConnection* owner) : MafTimer(kSipStackPort, kSipStackProtocol) {
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  if (!stack) return;
  SetTimerID(static_cast<int>(m_binding.bindNext(stack->ids(), owner)));
}

}  // namespace vesk
