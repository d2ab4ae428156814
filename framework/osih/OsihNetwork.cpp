// The events of a connection profile go to its framework port as messages or, when it names none, to its handler.

#include <limits>

#include "base/Log.h"
#include "base/Record.h"
#include "framework/inc/maf/MafIds.h"
#include "framework/maf/MafMessage.h"
#include "framework/osih/Osih.h"
#include "framework/osih/networkBaseHandler.h"
#include "platform/KelNet.h"

using namespace vesk;

namespace {

// The data of a kNetworkDataMessage is a KelNetReceiveInfo, the received bytes, and 8 zeros.
constexpr size_t kDataRecordOverhead = sizeof(KelNetReceiveInfo) + 8;

// The waiting bytes of a profile, borrowed from the platform.
class BorrowedBytes {
 public:
  explicit BorrowedBytes(NetConnProfile& profile) : m_profile(&profile) {
    uint16_t length = profile.waitingLength;
    m_received = rzKelNetRecvBuff(m_profile, &m_info.data, &length, &m_info) == kKelNetOk;
    m_info.length = length;
  }
  ~BorrowedBytes() { rzKelNetReleaseBuff(m_profile, m_info.data); }
  BorrowedBytes(const BorrowedBytes&) = delete;
  BorrowedBytes& operator=(const BorrowedBytes&) = delete;

  std::optional<KelNetReceiveInfo> info() const { return m_received ? std::optional(m_info) : std::nullopt; }

 private:
  NetConnProfile* m_profile;
  KelNetReceiveInfo m_info;
  bool m_received;
};

void sendToPort(std::unique_ptr<MafMessage> message, NetConnProfile& profile, signed char messageId, int param = 0) {
  if (message) {
    const bool isPort = profile.frameworkPort < static_cast<uint32_t>(kPortCount);
    message->SetAddr(isPort ? static_cast<signed char>(profile.frameworkPort) : kNoPort, 0, kNetworkProtocol,
                     messageId);
    message->setObject(&profile);
    message->setParam(param);
  }
  if (!MafMessage::sendOrDelete(std::move(message))) MAF_ERROR("OsihNetwork - Error sending Maf message");
}

void dropWaitingData(NetConnProfile& profile) { const BorrowedBytes dropped(profile); }

void sendDataToPort(NetConnProfile& profile) {
  uint16_t length = profile.waitingLength;
  const size_t recordSize = kDataRecordOverhead + length;
  if (recordSize > std::numeric_limits<uint16_t>::max()) {
    MAF_ERROR("OsihNetwork: %u bytes do not fit in a message..Dropping Packet", length);
    dropWaitingData(profile);
    return;
  }
  auto message = make<MafMessage>(static_cast<uint16_t>(recordSize));
  if (!message || !message->GetBufp()) {
    MAF_SERIOUS("OsihNetwork: pSNetRecvData is NULL");
    dropWaitingData(profile);
    return;
  }

  message->setShortParam(length);
  KelNetReceiveInfo info;
  if (rzKelNetReceiveData(&profile, &message->data()[sizeof info], &length, &info) != kKelNetOk) return;
  info.length = length;
  writeField(message->data(), 0, info);
  sendToPort(std::move(message), profile, kNetworkDataMessage);
}

void sendEventToPort(unsigned short id, int param, NetConnProfile& profile) {
  switch (id) {
    case kKelMsgNetData:
      return sendDataToPort(profile);
    case kKelMsgSocketClosed:
      return sendToPort(make<MafMessage>(), profile, kSocketClosedMessage, param);
    case kKelMsgSocketAccepted:
      return sendToPort(make<MafMessage>(), profile, kSocketAcceptedMessage);
    case kKelMsgSocketConnected:
      return sendToPort(make<MafMessage>(), profile, kSocketConnectedMessage);
    default:
      return;
  }
}

void passDataToHandler(NetConnProfile& profile) {
  const BorrowedBytes bytes(profile);
  auto descriptor = bytes.info();
  if (!descriptor) return;
  MAF_TRACE("OsihNetwork:message: Len - %u", descriptor->length);
  MAF_TRACE("OsihNetwork: iPrivateInt - %x", profile.handler);
  MAF_TRACE("OsihNetwork: networkBaseHandler - %x", profile.handler);
  if (profile.handler) {
    profile.handler->handleMessage(&profile, &*descriptor, descriptor->length);
  } else {
    MAF_TRACE("OsihNetwork:: No networkBaseHandler..Dropping Packet");
  }
}

void passSocketEventToHandler(unsigned short id, int param, NetConnProfile& profile) {
  networkBaseHandler* handler = profile.handler;
  if (!handler) return;
  if (id == RZCMSG_SOCKET_WRITE_READY) {
    MAF_TRACE("OsihNetwork: Case RZCMSG_SOCKET_WRITE_READY networkBaseHandler  - %x", handler);
    return handler->handleSocketWriteReady(&profile);
  }
  MAF_TRACE("OsihNetwork: networkBaseHandler - %x", handler);
  switch (id) {
    case kKelMsgSocketClosed:
      return handler->handleCloseSocket(&profile, param);
    case kKelMsgSocketAccepted:
      return handler->handleClientSocketAccepted(&profile);
    case kKelMsgSocketConnected:
      return handler->handleClientSocketConnected(&profile);
    default:
      return;
  }
}

}  // namespace

void OsihNetwork(unsigned short id, int param, void* data) {
  if (!data || id == kKelMsgNetUp || id == kKelMsgNetDown) return;
  auto& profile = *static_cast<NetConnProfile*>(data);
  if (profile.frameworkPort != 0 && id != RZCMSG_SOCKET_WRITE_READY) {
    sendEventToPort(id, param, profile);
  } else if (id == kKelMsgNetData) {
    passDataToHandler(profile);
  } else {
    passSocketEventToHandler(id, param, profile);
  }
}
