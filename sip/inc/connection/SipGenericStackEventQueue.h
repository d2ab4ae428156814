#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/Export.h"
#include "base/Memory.h"
#include "sip/inc/connection/SipListeners.h"
#include "sip/inc/connection/SipTypes.h"

// The events that a connection, a dialog or a connector has raised and its listener has not yet read, oldest first.
class VESK_API SipGenericStackEventQueue {
 public:
  VESK_TRACKED(kSip);

  SipGenericStackEventQueue() { reset(); }

  void reset();
  // 1 when stored; 0 for a full queue or a negative event.
  int enQueue(VESK_SIP_GENERIC_STACK_EVENT event);
  // kNoStackEvent when empty.
  VESK_SIP_GENERIC_STACK_EVENT deQueue();
  bool isFull() const { return m_count == kCapacity; }
  bool isEmpty() const { return m_count == 0; }

 private:
  static constexpr std::uint8_t kCapacity = 25;

  std::array<VESK_SIP_GENERIC_STACK_EVENT, kCapacity> m_events;
  std::uint8_t m_oldest;
  std::uint8_t m_count;
};

namespace vesk {

// An event listener with its queue, which exists only while a listener is set.
template <class Listener>
class StackEvents {
 public:
  // Replacing one listener by another keeps the waiting events.
  void setListener(Listener* listener) {
    m_listener.reset(listener);
    if (!listener) {
      m_queue.reset();
    } else if (!m_queue) {
      m_queue.emplace();
    }
  }

  // The listener to tell of an event; null when there is nobody.
  Listener* listener() const { return m_queue ? m_listener.get() : nullptr; }
  // Null while there is no listener.
  SipGenericStackEventQueue* queue() { return m_queue ? &*m_queue : nullptr; }

 private:
  ListenerRef<Listener> m_listener;
  std::optional<SipGenericStackEventQueue> m_queue;
};

}  // namespace vesk
