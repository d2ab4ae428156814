#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "sip/inc/connection/DispatcherRecords.h"

class SipConnection;
class SipConnectionNotifier;
class VeskSipLib;

namespace vesk {

// One record on its way to the dispatcher. The head is assembled where the payload starts, in the stack's shared
// buffer, so finish with one post before starting the next.
//
// The head that the last record left there is the copy of its notifier's block, but for the fields that the record set
// itself. When the next record copies the same block, unchanged, only those fields are put back.
class DispatcherPost {
 public:
  // Starts a record from a copy of the notifier's application block.
  DispatcherPost(VeskSipLib& stack, SipConnectionNotifier& notifier, RecordType type);

  // Where the text of a send record lies in the payload, with room for `size` bytes. A text written there goes out
  // without a copy, provided that no other record is posted before its own.
  static char* textPlace(VeskSipLib& stack, std::size_t size);

  // The copy, for the fields that differ in this record.
  AppInformation_t& app();
  // The fields that most records set.
  // The record names no remote address: its first byte, or each of them.
  void clearRemoteAddress();
  void zeroRemoteAddress();
  void setMessageId(std::uint32_t id);
  void setLifeSpan(std::uint32_t milliseconds);
  Sip_Log_Packet_t& logHead();
  std::uint32_t messageId() const { return head().app.messageId; }
  void setFirstParameter(std::uint32_t value) { m_firstParameter = value; }

  // The head and the spare byte: records 1 to 4 and 8.
  bool send(ToDispatcher message) const;
  // The head and `tail`: records 5 and 14.
  bool send(ToDispatcher message, std::string_view tail) const;
  // The head, the descriptor and the text: records 6, 7 and 9 to 12.
  bool send(ToDispatcher message, const SipMsgToDispatcher& descriptor, std::string_view text) const;
  // The descriptor of such a record, cleared, in its place in the payload, where the send below takes it without a
  // copy. It lasts until the next post.
  SipMsgToDispatcher& descriptor();
  // The head, that descriptor and the text.
  bool sendDescribed(ToDispatcher message, std::string_view text) const;

 private:
  bool post(ToDispatcher message, std::string_view second, std::string_view third) const;
  // The first `size` bytes of the payload, which hold the record.
  bool postPayload(ToDispatcher message, std::size_t size) const;
  void copyApp();
  void noteChange(std::uint8_t field);
  // At the front of the payload, wherever a post has moved it.
  RZ_DISP_MSG_DATA& head() const { return *std::launder(reinterpret_cast<RZ_DISP_MSG_DATA*>(m_payload.data())); }

  VeskSipLib& m_stack;
  std::vector<char>& m_payload;
  SipConnectionNotifier& m_notifier;
  std::uint32_t m_firstParameter = 0;
};

// The events of rzSipSendEventToDispatcher, and the routing status that each leaves in a connection.
inline constexpr unsigned short kAddCallIdEvent = static_cast<unsigned short>(RecordType::kAddCallId);
inline constexpr unsigned short kRemoveCallIdEvent = static_cast<unsigned short>(RecordType::kRemoveCallId);
inline constexpr int kCallIdUnregistered = 0;
inline constexpr int kCallIdRegistered = 1;

}  // namespace vesk

// Tells the dispatcher that the Call-ID in the application block of the connection's notifier starts or stops belonging
// to that notifier. 1 when handled, 0 for a connection without a notifier.
unsigned int rzSipSendEventToDispatcher(unsigned short event, SipConnection* connection);
