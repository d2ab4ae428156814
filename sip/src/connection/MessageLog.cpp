#include "sip/inc/connection/MessageLog.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/Log.h"
#include "base/Text.h"

using namespace vesk;

namespace {

constexpr std::uint8_t kRecordVersion = 1;

// In the order of their ids.
constexpr std::string_view kMethods[] = {"REGISTER", "INVITE", "PRACK", "CANCEL",  "ACK",  "BYE",     "SUBSCRIBE",
                                         "NOTIFY",   "UPDATE", "REFER", "MESSAGE", "INFO", "PUBLISH", "OPTIONS"};
static_assert(kLogRegister + std::size(kMethods) == kLogOtherMethod);

constexpr const char* kDirections[] = {"OutGoing", "ReqInc", "RespInc"};

struct CleanRecord {
  RzImsMessageLogPacket record{};
  bool isTaken = false;
};
thread_local CleanRecord cleanRecord;

}  // namespace

IncomingRecord::IncomingRecord() : m_record(std::exchange(cleanRecord.isTaken, true) ? &m_own : &cleanRecord.record) {}

IncomingRecord::~IncomingRecord() {
  if (!isClean()) return;
  // A record is written in its head and in its first `loggedLength` bytes of text.
  std::memset(m_record, 0, offsetof(RzImsMessageLogPacket, text) + m_record->loggedLength);
  cleanRecord.isTaken = false;
}

LogMethodId vesk::methodLogId(std::string_view method) {
  const auto* found = std::find(std::begin(kMethods), std::end(kMethods), method);
  return static_cast<LogMethodId>(kLogRegister + (found - std::begin(kMethods)));
}

LogMethodId GetMessageId(const char* method) { return methodLogId(viewOf(method)); }

void LogMsgToKel(std::uint8_t direction, RzImsMessageLogPacket* record) {
  if (!record) {
    SIP_ERROR("SipConnection::LogMsgToKel | Invalid Argument");
    return;
  }
  record->version = kRecordVersion;
  rzKelLogPacket(kMessageLogCode, record, sizeof *record);

  const char* label = direction < std::size(kDirections) ? kDirections[direction] : "UnKnown";
  SIP_TRACE("%s:LogSipMsg Method: %d", label, record->methodId);
  SIP_TRACE("%s:LogSipMsg RespCode: %d", label, record->statusCode);
  SIP_TRACE("%s:LogSipMsg ActualMsgLen: %d LoggedMsgLen: %d", label, record->messageLength, record->loggedLength);
}
