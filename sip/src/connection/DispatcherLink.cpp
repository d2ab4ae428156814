#include "sip/inc/connection/DispatcherLink.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "framework/maf/MafIpcMessage.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"

namespace vesk {
namespace {

template <class Record>
std::string_view bytesOf(const Record& record) {
  return {reinterpret_cast<const char*>(&record), sizeof record};
}

// The fields of the head that a record has set for itself, as bits of VeskSipLib::m_payloadAppChanges.
constexpr std::uint8_t kRemoteAddressStart = 1;
constexpr std::uint8_t kMessageId = 2;
constexpr std::uint8_t kLifeSpan = 4;
constexpr std::uint8_t kLogHead = 8;
constexpr std::uint8_t kRemoteAddress = 16;
constexpr std::uint8_t kAnyField = 0x80;

// Whatever lies in `to` already is not copied again. It may lie anywhere in the payload.
void place(std::string_view piece, char* to) {
  if (!piece.empty() && piece.data() != to) std::memmove(to, piece.data(), piece.size());
}

}  // namespace

// The payload never shrinks below its head, and a record need not fill it: the post says how much of it is the record.
DispatcherPost::DispatcherPost(VeskSipLib& stack, SipConnectionNotifier& notifier, RecordType type)
    : m_stack(stack), m_payload(stack.m_dispatcherPayload), m_notifier(notifier) {
  RZ_DISP_MSG_DATA& record = head();
  record.type = type;
  record.padding = 0;
  copyApp();
}

// The block of 1548 bytes is copied straight into the payload, and only where the head holds another block.
void DispatcherPost::copyApp() {
  const std::uint64_t version = m_notifier.dispatcherAppVersion();
  const AppInformation_t& block = m_notifier.dispatcherApp();
  AppInformation_t& copy = head().app;
  const std::uint8_t changes = m_stack.m_payloadAppChanges;
  if (version == 0 || version != m_stack.m_payloadAppVersion || (changes & kAnyField) != 0 ||
      m_stack.m_isPayloadHandedOut) {
    copy = block;
  } else {
    if (m_notifier.dispatcherCallIdChanges() != m_stack.m_payloadCallIdChanges) {
      std::copy(std::begin(block.callId), std::end(block.callId), copy.callId);
    }
    if ((changes & kRemoteAddress) != 0) {
      std::copy(std::begin(block.remoteAddress), std::end(block.remoteAddress), copy.remoteAddress);
    } else if ((changes & kRemoteAddressStart) != 0) {
      copy.remoteAddress[0] = block.remoteAddress[0];
    }
    if ((changes & kMessageId) != 0) copy.messageId = block.messageId;
    if ((changes & kLifeSpan) != 0) copy.lifeSpanMs = block.lifeSpanMs;
    if ((changes & kLogHead) != 0) copy.logHead = block.logHead;
  }
  m_stack.m_payloadAppVersion = version;
  m_stack.m_payloadCallIdChanges = m_notifier.dispatcherCallIdChanges();
  m_stack.m_payloadAppChanges = 0;
}

void DispatcherPost::noteChange(std::uint8_t field) { m_stack.m_payloadAppChanges |= field; }

AppInformation_t& DispatcherPost::app() {
  noteChange(kAnyField);
  return head().app;
}

void DispatcherPost::clearRemoteAddress() {
  noteChange(kRemoteAddressStart);
  head().app.remoteAddress[0] = '\0';
}

void DispatcherPost::zeroRemoteAddress() {
  // The copy of a blank address that the record has left alone is zero already, and the next record need not put it
  // back.
  const bool holdsBlank = m_notifier.isDispatcherRemoteAddressBlank() &&
                          (m_stack.m_payloadAppChanges & (kRemoteAddressStart | kRemoteAddress | kAnyField)) == 0;
  if (holdsBlank) return;
  noteChange(kRemoteAddress);
  storeText(head().app.remoteAddress, {});
}

void DispatcherPost::setMessageId(std::uint32_t id) {
  noteChange(kMessageId);
  head().app.messageId = id;
}

void DispatcherPost::setLifeSpan(std::uint32_t milliseconds) {
  noteChange(kLifeSpan);
  head().app.lifeSpanMs = milliseconds;
}

Sip_Log_Packet_t& DispatcherPost::logHead() {
  noteChange(kLogHead);
  return head().app.logHead;
}

char* DispatcherPost::textPlace(VeskSipLib& stack, std::size_t size) {
  std::vector<char>& payload = stack.m_dispatcherPayload;
  if (payload.size() < kSendRecordHeadSize + size) payload.resize(kSendRecordHeadSize + size);
  return payload.data() + kSendRecordHeadSize;
}

bool DispatcherPost::send(ToDispatcher message) const {
  constexpr char kSpareByte = 0;
  return post(message, bytesOf(kSpareByte), {});
}

bool DispatcherPost::send(ToDispatcher message, std::string_view tail) const { return post(message, tail, {}); }

bool DispatcherPost::send(ToDispatcher message, const SipMsgToDispatcher& descriptor, std::string_view text) const {
  return post(message, bytesOf(descriptor), text);
}

SipMsgToDispatcher& DispatcherPost::descriptor() {
  static_assert(sizeof(RZ_DISP_MSG_DATA) % alignof(SipMsgToDispatcher) == 0);
  if (m_payload.size() < kSendRecordHeadSize) m_payload.resize(kSendRecordHeadSize);
  return *new (m_payload.data() + sizeof(RZ_DISP_MSG_DATA)) SipMsgToDispatcher{};
}

bool DispatcherPost::sendDescribed(ToDispatcher message, std::string_view text) const {
  const std::size_t size = kSendRecordHeadSize + text.size();
  if (size > UINT16_MAX) return false;
  // A text in the payload lies behind the descriptor already, so growing it moves only what it holds.
  if (m_payload.size() < size) m_payload.resize(size);
  place(text, m_payload.data() + kSendRecordHeadSize);
  return postPayload(message, size);
}

bool DispatcherPost::post(ToDispatcher message, std::string_view second, std::string_view third) const {
  const std::size_t size = sizeof(RZ_DISP_MSG_DATA) + second.size() + third.size();
  if (size > UINT16_MAX) return false;

  if (m_payload.size() < size) m_payload.resize(size);
  char* tail = m_payload.data() + sizeof(RZ_DISP_MSG_DATA);
  place(second, tail);
  place(third, tail + second.size());
  return postPayload(message, size);
}

bool DispatcherPost::postPayload(ToDispatcher message, std::size_t size) const {
  MafIpcMessage ipc(m_payload.data(), static_cast<unsigned short>(size));

  ipc.SetAddr(kDispatcherTask, kDispatcherSource, kDispatcherProtocol, static_cast<signed char>(message));
  ipc.SetParam1(m_firstParameter);
  ipc.SetParam2(m_notifier.rzSipGetDispConnProfile());
  return ipc.Send() == kMafOk;
}

}  // namespace vesk

unsigned int rzSipSendEventToDispatcher(unsigned short event, SipConnection* connection) {
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  if (!stack) {
    SIP_SERIOUS("rzSipUtils::rzSipSendEventToDispatcher() pVeskSipLib is NULL");
    return 0;
  }
  if (!connection) {
    SIP_ERROR("rzSipUtils::rzSipSendEventToDispatcher()  : n_pConnection is null");
    return 0;
  }
  SipConnectionNotifier* notifier = connection->notifier();
  if (!notifier) {
    SIP_ERROR("rzSipUtils::rzSipSendEventToDispatcher()  : SipConnectionNotifier is null");
    return 0;
  }

  vesk::DispatcherPost post(*stack, *notifier, static_cast<vesk::RecordType>(event));
  post.zeroRemoteAddress();
  if (event != vesk::kRemoveCallIdEvent || notifier->registeredApps().empty()) {
    post.send(vesk::ToDispatcher::kRouting);
    return 1;
  }

  // The Call-ID went in under whichever identity the notifier had at the time, so it is taken from them all.
  for (const auto& app : notifier->registeredApps()) {
    if (!app) continue;
    vesk::storeText(post.app().appIdentity, app->id);
    post.send(vesk::ToDispatcher::kRouting);
  }
  return 1;
}
