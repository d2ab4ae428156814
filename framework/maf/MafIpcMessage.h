#pragma once

#include <cstdint>
#include <span>

#include "base/Export.h"
#include "base/Memory.h"
#include "platform/KelIpc.h"

// A message for another task of the device. The object is also the header that the platform carries.
//
// The platform copies the payload before Send returns, so the message can live on the sender's stack.
class VESK_API MafIpcMessage {
 public:
  VESK_TRACKED(kFramework);

  MafIpcMessage() = default;
  // With its own zeroed payload. GetBufp is null when the length is 0 or memory has run out.
  explicit MafIpcMessage(unsigned short length);
  // With the caller's buffer as payload, which is neither copied nor freed.
  MafIpcMessage(void* buffer, unsigned short length);
  ~MafIpcMessage();
  MafIpcMessage(const MafIpcMessage&) = delete;
  MafIpcMessage& operator=(const MafIpcMessage&) = delete;

  void SetAddr(signed char destinationTask, signed char sourcePort, signed char protocol, signed char messageId);
  signed char destinationTask() const { return m_header.destinationTask; }
  signed char sourcePort() const { return m_header.sourcePort; }
  signed char GetProtoId() const { return m_header.protocol; }
  signed char messageId() const { return m_header.messageId; }

  void SetParam1(unsigned int param) { m_header.param1 = param; }
  uint32_t param1() const { return m_header.param1; }
  // Senders put their connection profile here.
  void SetParam2(void* param) { m_header.param2 = param; }
  void* param2() const { return m_header.param2; }
  uint16_t shortParam() const { return m_header.shortParam; }
  unsigned char priority() const { return static_cast<unsigned char>(m_header.priority); }

  void* GetBufp() const { return m_header.payload; }
  // Empty when there is no payload.
  std::span<uint8_t> payload() const {
    return {static_cast<uint8_t*>(m_header.payload), m_header.payload ? m_header.payloadLength : size_t{0}};
  }

  // 0, or 1 when the platform refuses the message.
  int Send();

 private:
  KelIpcHeader m_header{};
};

static_assert(sizeof(MafIpcMessage) == sizeof(KelIpcHeader));
