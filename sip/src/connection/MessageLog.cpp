#include "sip/inc/connection/MessageLog.h"

#include <array>
#include <cstddef>
#include <cstdint>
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

// Each message is logged with its method's id, so the id is found in one place of a table rather than by a search. The
// place comes from the method's length and first letter, which no two of the methods share.
constexpr std::size_t kMethodPlaces = 32;
constexpr std::size_t kLengthFactor = 11;  // the least factor that gives each of the methods a place of its own

constexpr std::size_t placeOf(std::string_view method) {
  return (static_cast<unsigned char>(method.front()) + method.size() * kLengthFactor) % kMethodPlaces;
}

constexpr bool eachMethodHasAPlaceOfItsOwn() {
  for (std::size_t i = 0; i < std::size(kMethods); ++i) {
    for (std::size_t j = i + 1; j < std::size(kMethods); ++j) {
      if (placeOf(kMethods[i]) == placeOf(kMethods[j])) return false;
    }
  }
  return true;
}
static_assert(eachMethodHasAPlaceOfItsOwn());

// For each place, the position in kMethods plus 1; 0 where no method has the place.
constexpr auto kMethodAt = [] {
  std::array<std::uint8_t, kMethodPlaces> places{};
  for (std::size_t i = 0; i < std::size(kMethods); ++i) places[placeOf(kMethods[i])] = static_cast<std::uint8_t>(i + 1);
  return places;
}();

// A method has a few letters, which are compared here rather than through a call of the general compare.
constexpr bool isMethod(std::string_view known, std::string_view method) {
  if (known.size() != method.size()) return false;
  for (std::size_t i = 0; i < known.size(); ++i) {
    if (known[i] != method[i]) return false;
  }
  return true;
}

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
  if (method.empty()) return kLogOtherMethod;
  const std::size_t at = kMethodAt[placeOf(method)];
  if (at == 0 || !isMethod(kMethods[at - 1], method)) return kLogOtherMethod;
  return static_cast<LogMethodId>(kLogRegister + at - 1);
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
