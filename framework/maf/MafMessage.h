#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/Export.h"
#include "base/Memory.h"
#include "platform/KelTask.h"

// A message for the active object of a port.
//
// Once Send has succeeded the queue owns the message and deletes it after delivery. A static message stays its
// sender's, and is marked free instead.
class VESK_API MafMessage {
 public:
  VESK_TRACKED(kFramework);

  MafMessage() = default;
  // With a zeroed data buffer of that length. GetBufp is null when the length is 0 or memory has run out.
  explicit MafMessage(unsigned short length);
  // A new message whose data buffer, a copy of `bytes`, lies in the message's own block, or one without data when
  // `bytes` is empty. Null when memory has run out, or when `bytes` is longer than a message's data can be.
  static std::unique_ptr<MafMessage> withCopy(std::span<const uint8_t> bytes,
                                              vesk::AllocationSite site = vesk::AllocationSite());
  ~MafMessage();
  MafMessage(const MafMessage&) = delete;
  MafMessage& operator=(const MafMessage&) = delete;

  void SetAddr(signed char destinationPort, signed char sourcePort, signed char protocol, signed char messageId);
  signed char destinationPort() const { return m_destinationPort; }
  signed char sourcePort() const { return m_sourcePort; }
  signed char GetProtoId() const { return m_protocol; }
  signed char messageId() const { return m_messageId; }

  void setParam(uint32_t param) { m_param = param; }
  uint32_t param() const { return m_param; }
  void setShortParam(uint16_t param) { m_shortParam = param; }
  uint16_t shortParam() const { return m_shortParam; }
  void SetPriority(const unsigned char& priority) { m_priority = priority; }
  unsigned char priority() const { return m_priority; }

  // The object that the message refers to. It is not the message's, unless `disposeObject` is given: that is called for
  // an object that nobody has taken by the time the message is destroyed.
  void setObject(void* object, void (*disposeObject)(void*) = nullptr);
  void* object() const { return m_object; }
  void* takeObject();
  // For a message that is a member of the object that it carries. Disposing of the message ends the object, which
  // ends the message with it, so the object needs no message of its own making.
  void setCarrier(void* object, void (*endObject)(void*));

  void* GetBufp() const { return m_data; }
  // Empty when there is no buffer.
  std::span<uint8_t> data() const { return {m_data, m_data ? m_dataLength : size_t{0}}; }

  void SetAttrStatic() { m_static = true; }
  bool IsStatic() const { return m_static; }
  void SetFree() { m_free = true; }
  bool isFree() const { return m_free; }

  // An active object forwards the message that it is processing by giving it a new address and the direction "out".
  void setDirectionOut() { m_directionOut = true; }
  void SetDirectionIn() { m_directionOut = m_free = false; }
  bool IsDirectionOut() const { return m_directionOut; }

  // Queues the message and wakes the task. 0, or 1 when the port has no worker: the message then stays the caller's.
  int Send();
  // Has the platform carry the message to the library's task, which then sends it. 1 when it was posted, else 0.
  int SendFromCallback(eTask_ID task);

  // Sends the message, or deletes it and answers false. Null, from a failed allocation, answers false too.
  static bool sendOrDelete(std::unique_ptr<MafMessage> message);
  // Ends the framework's hold on the message: deletes it (or the object that carries it), or marks it free when it is
  // static.
  void dispose();
  // Sends a message that the framework holds, or disposes of it and answers false.
  bool sendOrDispose();

 private:
  friend class MafWorkerThread;  // Threads its queue through m_next.

  void* m_object = nullptr;
  void (*m_disposeObject)(void*) = nullptr;
  void (*m_endCarrier)(void*) = nullptr;
  vesk::Block<uint8_t> m_ownData;  // unless the data shares the message's block
  uint8_t* m_data = nullptr;
  MafMessage* m_next = nullptr;
  uint32_t m_param = 0;
  uint16_t m_shortParam = 0;
  uint16_t m_dataLength = 0;
  signed char m_destinationPort = 0;
  signed char m_sourcePort = 0;
  signed char m_protocol = 0;
  signed char m_messageId = 0;
  unsigned char m_priority = 0;
  bool m_directionOut = false;
  bool m_static = false;
  bool m_free = false;
};
