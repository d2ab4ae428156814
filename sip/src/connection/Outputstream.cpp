#include "sip/inc/connection/Outputstream.h"

#include "base/Log.h"
#include "base/Retire.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/stack/VeskSipLib.h"

Outputstream* Outputstream::makeInRoom(void* room, SipConnection* connection) {
  auto* stream = ::new (room) Outputstream(connection);
  stream->m_isInRoom = true;
  return stream;
}

void Outputstream::operator delete(Outputstream* stream, std::destroying_delete_t) {
  const bool isInRoom = stream->m_isInRoom;
  stream->~Outputstream();
  if (!isInRoom) vesk::deallocate(vesk::MemoryCategory::kSip, stream);
}

bool Outputstream::mayTake(const char* data, std::size_t length) {
  if (!VeskSipLib_SO::Instance()) {
    SIP_SERIOUS(" Outputstream::write | Critical member NULL");
    m_lastError = kErrNoMemory;
  } else if (length > kMaxLength) {
    SIP_ERROR("Outputstream::write::MESSAGE LEN TOO BIG ...Returning Out");
    m_lastError = kErrGeneral;
  } else if (!data) {
    SIP_TRACE("Outputstream::write | NULL parameter passed");
    m_lastError = kErrInvalidArgument;
  } else {
    return true;
  }
  return false;
}

void Outputstream::write(const char* data, unsigned int length) {
  if (!mayTake(data, length)) return;
  m_body = vesk::SharedText({data, length});
  m_lastError = kErrNone;
}

void Outputstream::share(vesk::SharedText body) {
  if (!mayTake(body.data(), body.size())) return;
  m_body = std::move(body);
  m_lastError = kErrNone;
}

void Outputstream::close() {
  m_lastError = kErrGeneral;
  if (!VeskSipLib_SO::Instance()) {
    SIP_SERIOUS("Outputstream::close | Critical member NULL");
    m_lastError = kErrNoMemory;
    return;
  }
  if (!m_connection) return;

  const vesk::CallScope scope;
  const vesk::Weak self(this);
  const bool sent = m_connection->rzSipSend() == vesk::kSent;
  if (!sent) SIP_ERROR("Outputstream::close | Sip Connection Send FAIL");
  if (self) m_lastError = sent ? kErrNone : m_connection->GetLastErrorCode();
}
