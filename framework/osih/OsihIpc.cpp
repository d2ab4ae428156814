#include <algorithm>
#include <cstring>
#include <optional>

#include "base/Log.h"
#include "framework/maf/Globals.h"
#include "framework/maf/MafMessage.h"
#include "framework/osih/Osih.h"
#include "platform/KelIpc.h"

using namespace vesk;

namespace {

struct Datagram {
  KelIpcHeader header{};
  std::span<const uint8_t> payload;
};

// Nothing when the bytes are fewer than the header claims.
std::optional<Datagram> parseDatagram(std::span<const uint8_t> bytes) {
  if (bytes.size() < kKelIpcInlinePayloadOffset) return std::nullopt;
  Datagram datagram;
  std::memcpy(&datagram.header, bytes.data(), kKelIpcInlinePayloadOffset);
  const auto rest = bytes.subspan(kKelIpcInlinePayloadOffset);
  if (rest.size() < datagram.header.payloadLength) return std::nullopt;
  datagram.payload = rest.first(datagram.header.payloadLength);
  return datagram;
}

// Null when memory has run out.
std::unique_ptr<MafMessage> toMessage(const Datagram& datagram, signed char port, NetConnProfile* profile) {
  const auto& [header, payload] = datagram;
  auto message = MafMessage::withCopy(payload);
  if (!message) return nullptr;
  message->SetAddr(port, header.sourcePort, header.protocol, header.messageId);
  message->setParam(header.param1);
  message->setShortParam(header.shortParam);
  message->setObject(profile);
  return message;
}

void route(std::span<const uint8_t> bytes, NetConnProfile* profile) {
  MAF_TRACE("OsihIpc - Before if pIpcMessage->m_iBufSize");
  const auto datagram = parseDatagram(bytes);
  if (!datagram) {
    MAF_ERROR("OsihIpc - Dropping a truncated datagram of %u bytes", bytes.size());
    return;
  }

  MAF_TRACE("OsihIpc - Before GetProtoId");
  const Globals* globals = Globals::Instance();
  if (!globals) {
    MAF_ERROR("osihIpc: pMafIpcMessage or pGlobals is NULL");
    return;
  }
  const signed char port = globals->GetActObjIdByProto(datagram->header.protocol);
  if (port == kNoPort) return;
  if (!MafMessage::sendOrDelete(toMessage(*datagram, port, profile))) MAF_ERROR("OsihIpc - Error sending Maf message");
}

}  // namespace

void OsihIpc(unsigned short /*id*/, int /*param*/, void* data) {
  auto* profile = static_cast<NetConnProfile*>(data);
  if (!profile) return;
  uint16_t length = profile->waitingLength;
  const auto buffer = makeBlock<uint8_t>(MemoryCategory::kFramework, std::max<size_t>(length, 1));
  if (!buffer) return;

  MAF_TRACE("OsihIpc - Before rzKelNetReceiveData");
  KelNetReceiveInfo info;
  if (rzKelNetReceiveData(profile, buffer.get(), &length, &info) != kKelNetOk || length == 0) {
    MAF_TRACE("OsihIpc|Net Receive Error.Returning");
    return;
  }
  route({buffer.get(), length}, profile);
}
