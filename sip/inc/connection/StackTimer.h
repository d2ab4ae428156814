#pragma once

#include "base/Memory.h"
#include "framework/maf/MafTimer.h"
#include "sip/inc/connection/IdSource.h"

namespace vesk {

// A timer whose expiry goes through the stack's port to SipConnection::rzSipProcessTimerExpireMsg of its owner. It has
// an id of its own for as long as it lives.
class StackTimer final : public MafTimer {
 public:
  VESK_TRACKED(kSip);

  explicit StackTimer(SipConnection* owner);
  ~StackTimer() override { StopTimer(); }

 private:
  IdBinding m_binding;
};

}  // namespace vesk
