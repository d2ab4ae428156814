#pragma once

#include "base/Export.h"
#include "base/Memory.h"
#include "framework/maf/MafMessage.h"

namespace vesk {

inline constexpr unsigned char kEventGroupCount = 14;
inline constexpr unsigned char kSysErrEventGroup = 6;
inline constexpr unsigned char kCallEventGroup = 7;
inline constexpr unsigned char kSipSessionEventGroup = 9;

inline constexpr unsigned char kSysErrEventId = 20;
inline constexpr unsigned char kCallEventId = 32;
inline constexpr unsigned char kSipSessionEventId = 34;

}  // namespace vesk

// An event for the listeners that are registered for its group and its source.
class VESK_API EventObject {
 public:
  VESK_TRACKED(kFramework);

  EventObject(void* source, unsigned char eventId) : m_source(source), m_eventId(eventId) {}
  virtual ~EventObject() = default;
  EventObject(const EventObject&) = delete;
  EventObject& operator=(const EventObject&) = delete;

  virtual unsigned char getGroupId() = 0;

  void* source() const { return m_source; }
  unsigned char eventId() const { return m_eventId; }

 private:
  friend class VeskEvManager;  // Queues the event in m_message.

  void* m_source;
  unsigned char m_eventId;
  MafMessage m_message;
};
