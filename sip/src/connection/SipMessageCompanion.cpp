// The way from a message to its request companion.

#include <cstddef>
#include <new>

#include "base/Log.h"
#include "base/Memory.h"
#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/connection/SipMessage.h"
#include "sip/inc/connection/SipReqConnection.h"

namespace {

constexpr const char* kNoParent = "Parent Connection is not Set";

constexpr std::size_t alignedUp(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

// Where the room for the headers begins behind a companion, aligned as the heap aligns.
constexpr std::size_t kRoomBehindCompanion = alignedUp(sizeof(SipReqConnection), alignof(std::max_align_t));
// Where the room for the output stream begins behind a companion inside its connection, which is aligned for either.
static_assert(alignof(Outputstream) <= alignof(SipReqConnection));
constexpr std::size_t kStreamBehindCompanion = alignedUp(sizeof(SipReqConnection), alignof(Outputstream));

}  // namespace

void vesk::CompanionRelease::operator()(SipReqConnection* companion) const {
  if (isInside) {
    companion->~SipReqConnection();
  } else {
    delete companion;
  }
}

SipReqConnection* SipMessage::makeCompanionWithRoom(SipConnection* parent, std::size_t roomBytes) {
  void* block = vesk::allocate(vesk::MemoryCategory::kSip, kRoomBehindCompanion + roomBytes,
                               vesk::AllocationSite(__PRETTY_FUNCTION__, 0));
  // The block begins with the companion, so the operator delete of its class frees the whole of it.
  return block ? ::new (block) SipReqConnection(parent) : nullptr;
}

std::span<std::byte> SipMessage::headerRoomBehindCompanion(std::size_t roomBytes) const {
  if (!m_pSipReqConn || !m_pSipReqConn.get_deleter().holdsHeaderRoom) return {};
  return {reinterpret_cast<std::byte*>(m_pSipReqConn.get()) + kRoomBehindCompanion, roomBytes};
}

std::size_t SipMessage::companionInsideBytes() { return kStreamBehindCompanion + sizeof(Outputstream); }

void SipMessage::giveStreamRoomToCompanion() {
  if (m_pSipReqConn && m_pSipReqConn.get_deleter().isInside) m_pSipReqConn.get_deleter().holdsStreamRoom = true;
}

void* SipMessage::streamRoom() const {
  if (!m_pSipReqConn || !m_pSipReqConn.get_deleter().holdsStreamRoom) return nullptr;
  void* room = reinterpret_cast<char*>(m_pSipReqConn.get()) + kStreamBehindCompanion;
  return m_pOutputStream.get() == room ? nullptr : room;
}

void SipMessage::dropCompanion() {
  if (!m_pSipReqConn || !m_pSipReqConn.get_deleter().holdsHeaderRoom) return m_pSipReqConn.reset();
  SipReqConnection* companion = m_pSipReqConn.release();
  companion->~SipReqConnection();
  m_headers.adoptRoom(reinterpret_cast<std::byte*>(companion));
}

SipReqConnection* SipMessage::companionFor(const char* operation, const char* complaint) const {
  if (!m_pSipReqConn) SIP_ERROR("SipConnection::%s | %s", operation, complaint);
  return m_pSipReqConn.get();
}

void SipMessage::rzSetHeaderInTempArray(const char* name, const char* value) {
  rememberHeader(name, value, &SipReqConnection::rzSipSetHeaderInTempArray);
}

void SipMessage::addHeaderInTempArray(const char* name, const char* value) {
  rememberHeader(name, value, &SipReqConnection::addHeaderInTempArray);
}

void SipMessage::rememberHeader(const char* name, const char* value,
                                void (SipReqConnection::*remember)(const char*, const char*)) {
  if (!name || !*name || !value || !*value) {
    SIP_ERROR("SipConnection::rzSetHeaderInTempArray | NULL/EMPTY Header name or value");
    VeskSetLastErrorCode(kErrInvalidArgument);
  } else if (m_pSipReqConn) {
    (m_pSipReqConn.get()->*remember)(name, value);
  }
}

void SipMessage::rzRemoveHeaderInTempArray(const char* name) {
  if (!name) {
    SIP_TRACE("SipConnection :: RemoveHeaderInAddArray | n_pHeaderName is NULL");
  } else if (m_pSipReqConn) {
    m_pSipReqConn->rzSipRemoveHeaderInTempArray(name);
  }
}

void SipMessage::rzAttachTempHeaders() {
  if (!m_pSipReqConn) {
    SIP_TRACE("SipConnection :: rzAttachTempHeaders | No Temp Header to be added");
    return;
  }
  for (const auto& [name, value] : m_pSipReqConn->tempHeaders()) rzSipAddHeader(name.data(), value.data());
}

const char* SipMessage::rzSipGetRemoteAddress() const {
  return companionFor(__func__) ? m_pSipReqConn->remoteAddress() : nullptr;
}

int SipMessage::rzSipGetPortNum() const { return companionFor(__func__) ? m_pSipReqConn->portNumber() : 0; }

const char* SipMessage::rzSipGetParamNameVal() const {
  return companionFor(__func__) ? m_pSipReqConn->remoteParameters() : nullptr;
}

unsigned short SipMessage::rzSipGetRemotePort() const {
  return companionFor(__func__) ? m_pSipReqConn->remotePort() : 0;
}

void SipMessage::rzSipSetRemotePort(unsigned short port) {
  if (companionFor(__func__)) m_pSipReqConn->rzSipSetRemotePort(port);
}

unsigned short SipMessage::getSipLocalPort() const { return companionFor(__func__) ? m_pSipReqConn->localPort() : 0; }

void SipMessage::setSipLocalPort(unsigned short port) {
  if (companionFor(__func__)) m_pSipReqConn->rzSipSetLocalPort(port);
}

unsigned short SipMessage::rzSipGetContactLocalPort() const {
  return companionFor(__func__) ? m_pSipReqConn->contactLocalPort() : 0;
}

void SipMessage::rzSipSetContactLocalPort(unsigned short port) {
  if (companionFor(__func__)) m_pSipReqConn->rzSipSetContactLocalPort(port);
}

const char* SipMessage::GetInviteRoute() const { return m_pSipReqConn ? m_pSipReqConn->inviteRoute() : nullptr; }

void SipMessage::SetInviteRoute(const char* route) {
  if (!route) {
    SIP_ERROR("SipConnection::SetInviteRoute | input parameter is null");
  } else if (m_pSipReqConn) {
    m_pSipReqConn->rzSipSetInviteRoute(route);
  }
}

int SipMessage::rzSipGetReInviteConn() const { return m_pSipReqConn ? m_pSipReqConn->isReInvite() : 0; }

void SipMessage::rzSipSetReInviteConn(int isReInvite) {
  if (companionFor(__func__)) m_pSipReqConn->rzSipSetReInviteConn(isReInvite);
}

SipConnection* SipMessage::rzSipGetRequestMatchingConnection() const {
  return companionFor(__func__, kNoParent) ? m_pSipReqConn->requestMatchingConnection() : nullptr;
}

void SipMessage::rzSipSetRequestMatchingConnection(SipConnection* connection) {
  if (companionFor(__func__, kNoParent)) m_pSipReqConn->rzSipSetRequestMatchingConnection(connection);
}

const char* SipMessage::rzSipGetSubscribeEvent() const {
  return companionFor(__func__, "m_pSipReqConn is not created to get Event") ? m_pSipReqConn->subscribeEvent()
                                                                             : nullptr;
}

const char* SipMessage::rzSipGetBranchValue() const {
  return companionFor(__func__) ? m_pSipReqConn->branch() : nullptr;
}

unsigned int SipMessage::rzSipGetRSeqValue() { return companionFor(__func__) ? m_pSipReqConn->rzSipGetRSeqValue() : 0; }

void SipMessage::rzSipStoreInviteViaHeaders() {
  if (companionFor(__func__)) m_pSipReqConn->rzSipStoreInviteViaHeaders();
}

void SipMessage::rzSipInitRecordRouteHeader() {
  if (companionFor(__func__)) m_pSipReqConn->rzSipInitRecordRouteHeader();
}

const char* SipMessage::rzSipIMSGeneratePAccessNetworkInfo() {
  return m_pSipReqConn ? m_pSipReqConn->rzSipIMSGeneratePAccessNetworkInfo() : nullptr;
}
