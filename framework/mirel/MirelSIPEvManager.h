#pragma once

#include "framework/coreutils/VeskEvManager.h"
#include "framework/inc/maf/SingletonAccessor.h"

// Delivers SIP session events.
class VESK_API MirelSIPEvManager : public VeskEvManager, public RzSingletonBaseClass {
 public:
  static constexpr signed char kSourcePort = 1;

  void raiseEvent(EventObject& event, int fromCallback) override;
  void postEventToListeners(unsigned char eventId, EventListener* listener, EventObject& event) override;
};

class MirelSIPEvManager_SO : public vesk::SingletonAccessor<MirelSIPEvManager, vesk::kSipEventManagerSlot> {};
