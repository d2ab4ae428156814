#pragma once

#include <array>
#include <vector>

#include "base/Export.h"
#include "framework/coreutils/EventListener.h"
#include "framework/coreutils/EventObject.h"

// The base of the event managers. A raised event travels through the work queue, so listeners are never called from
// inside raiseEvent. They hear it in the order in which they were added, and may add and remove listeners meanwhile.
class VESK_API VeskEvManager {
 public:
  VeskEvManager() = default;
  virtual ~VeskEvManager() = default;
  VeskEvManager(const VeskEvManager&) = delete;
  VeskEvManager& operator=(const VeskEvManager&) = delete;

  // Takes over an event that was made with `new`, also when it cannot be sent. With `fromCallback` the event goes by
  // way of the platform, and the work queue is not touched now.
  virtual void raiseEvent(EventObject& event, int fromCallback) = 0;
  // Calls the listener if the event is of a kind that this manager passes on.
  virtual void postEventToListeners(unsigned char eventId, EventListener* listener, EventObject& event) = 0;

  // The listener will hear the group's events that come from `source`. A pair that is there already is refused.
  void addEventListener(unsigned char group, EventListener* listener, void* source);
  void removeEventListener(unsigned char group, EventListener* listener, void* source);
  // Removes every listener of a source that is going away, so that none is inherited by a new object at its address.
  void removeEventSource(unsigned char group, const void* source);

  // Delivers the event and deletes it.
  void handleEvent(EventObject* event);
  // Delivers a queued event, which the framework deletes with its message afterwards.
  void deliverEvent(EventObject& event);

 protected:
  // Sends the event to the delivery port, which tells the managers apart by `sourcePort`; or deletes it and answers
  // false.
  static bool queueEvent(EventObject& event, signed char sourcePort, bool fromCallback);

 private:
  struct Registration {
    const void* source;
    EventListener* listener;
    const EventObject* lastHeard;  // Only during a delivery.
    bool freePending;
  };

  // The listeners of one group in the order in which they were added, each with its source. The list keeps its memory
  // when listeners leave. While it is being delivered, a removed one is only marked.
  struct Group {
    std::vector<Registration> registrations;
    int deliveriesUnderWay = 0;
  };

  void deliver(Group& group, EventObject& event);
  void callListeners(std::vector<Registration>& registrations, EventObject& event);
  static void dropRemoved(Group& group);

  std::array<Group, vesk::kEventGroupCount> m_groups;
};
