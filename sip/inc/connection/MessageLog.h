#pragma once

// The platform's packet log of SIP messages.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sip/inc/connection/DispatcherRecords.h"

// One received message. Its first 172 bytes have the layout of Sip_Log_Packet_t.
struct RzImsMessageLogPacket {
  std::uint8_t version;
  std::uint8_t outgoing;
  std::uint8_t hasSdp;
  std::uint8_t callIdLength;
  std::uint16_t messageLength;
  std::uint16_t loggedLength;
  std::uint16_t methodId;
  std::uint16_t statusCode;
  std::uint32_t callNumber;
  char callId[RZ_IMS_MAX_SIP_CALLID_PAYLOAD];
  char text[4000];  // the start of the message, with its credentials masked
  std::uint8_t padding;
};
static_assert(sizeof(RzImsMessageLogPacket) == 4172);
static_assert(offsetof(RzImsMessageLogPacket, text) == 171);

namespace vesk {

enum LogMethodId : std::uint16_t {
  kLogRegister = 1,
  kLogInvite,
  kLogPrack,
  kLogCancel,
  kLogAck,
  kLogBye,
  kLogSubscribe,
  kLogNotify,
  kLogUpdate,
  kLogRefer,
  kLogMessage,
  kLogInfo,
  kLogPublish,
  kLogOptions,
  kLogOtherMethod,
};

// The directions of LogMsgToKel.
inline constexpr std::uint8_t kLogOutgoing = 0;
inline constexpr std::uint8_t kLogIncomingRequest = 1;
inline constexpr std::uint8_t kLogIncomingResponse = 2;

inline constexpr std::uint16_t kMessageLogCode = 5486;

// The record of one received message. Most of its 4,172 bytes are zero, so each thread keeps one that is all zero
// between messages, and clears again only what a message wrote into it. A record made while that one is taken has a
// record of its own, which is cleared whole when it is filled.
class IncomingRecord {
 public:
  IncomingRecord();
  ~IncomingRecord();
  IncomingRecord(const IncomingRecord&) = delete;
  IncomingRecord& operator=(const IncomingRecord&) = delete;

  RzImsMessageLogPacket& get() { return *m_record; }
  // Whether it was all zero when it was taken.
  bool isClean() const { return m_record != &m_own; }

 private:
  RzImsMessageLogPacket* m_record;
  RzImsMessageLogPacket m_own;
};

// The id of a method in the log; kLogOtherMethod for any other method, or none.
LogMethodId methodLogId(std::string_view method);

}  // namespace vesk

vesk::LogMethodId GetMessageId(const char* method);

// Hands the record, which stays the caller's, to the platform.
void LogMsgToKel(std::uint8_t direction, RzImsMessageLogPacket* record);
