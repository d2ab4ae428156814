#pragma once

#include "framework/coreutils/VeskEvManager.h"
#include "framework/inc/maf/SingletonAccessor.h"

// Carries the data of the platform's call-event message.
class VESK_API CallEvent : public EventObject {
 public:
  // Takes over `data`, which comes from `__malloc`.
  CallEvent(void* source, void* data, unsigned char /*unused*/)
      : EventObject(source, vesk::kCallEventId), m_data(data) {}

  unsigned char getGroupId() override { return vesk::kCallEventGroup; }
  void* data() const { return m_data.get(); }

 private:
  std::unique_ptr<void, vesk::FreeBlock> m_data;
};

// Delivers call events. Their listeners name this manager as the source.
class VESK_API MirelCallEvManager : public VeskEvManager, public RzSingletonBaseClass {
 public:
  static constexpr signed char kSourcePort = 5;

  void raiseEvent(EventObject& event, int fromCallback) override;
  void postEventToListeners(unsigned char eventId, EventListener* listener, EventObject& event) override;

  // Raises a CallEvent, which takes over `data`.
  virtual void handleMessage(void* data);
};

class MirelCallEvManager_SO : public vesk::SingletonAccessor<MirelCallEvManager, vesk::kCallEventManagerSlot> {};
