#pragma once

#include "base/Export.h"

class EventObject;

// Receives events from an event manager. It must be removed from the manager before it is destroyed.
class VESK_API EventListener {
 public:
  virtual ~EventListener() = default;

  // The event is deleted once all its listeners have heard it.
  virtual void notifyEvent(EventObject& event) = 0;
};
