#pragma once

#include "framework/coreutils/VeskEvManager.h"
#include "framework/inc/maf/SingletonAccessor.h"

// Says that its source has run into an error. An event manager raises one for an event of a group that does not exist.
class VESK_API SysErrEvent : public EventObject {
 public:
  SysErrEvent(void* source, unsigned char /*unused*/) : EventObject(source, vesk::kSysErrEventId) {}

  unsigned char getGroupId() override { return vesk::kSysErrEventGroup; }
};

// Delivers system-error events.
class VESK_API MirelSysErrEvManager : public VeskEvManager, public RzSingletonBaseClass {
 public:
  static constexpr signed char kSourcePort = 2;

  void raiseEvent(EventObject& event, int fromCallback) override;
  void postEventToListeners(unsigned char eventId, EventListener* listener, EventObject& event) override;
};

class MirelSysErrEvManager_SO : public vesk::SingletonAccessor<MirelSysErrEvManager, vesk::kSysErrEventManagerSlot> {};
