#include "sip/inc/connection/IdSource.h"

#include "platform/KelTask.h"

namespace vesk {
namespace {

// A timer id is an int.
constexpr std::uint32_t kLargestId = INT32_MAX;

}  // namespace

// The dispatcher may still hold messages of the library's previous run, so the ids do not start at 1 again.
IdSource::IdSource() : m_last(static_cast<std::uint32_t>(rzKelGetTimeInMilliSeconds() % kLargestId)) {}

std::uint32_t IdSource::next() {
  std::uint32_t id = advance();
  while (m_owners.contains(id)) id = advance();
  return id;
}

std::uint32_t IdSource::advance() { return m_last = m_last % kLargestId + 1; }

SipConnection* IdSource::owner(std::uint32_t id) const {
  SipConnection* const* found = m_owners.find(id);
  return found ? *found : nullptr;
}

void IdBinding::bind(IdSource& source, std::uint32_t id, SipConnection* connection) {
  release();
  if (id == 0 || !source.m_owners.insert(id, connection)) return;
  m_source = &source;
  m_id = id;
}

// One search both skips the ids that are bound and takes the first free one. The id let go of first was handed out
// before, and the source comes back to it only after all the others.
std::uint32_t IdBinding::bindNext(IdSource& source, SipConnection* connection) {
  release();
  std::uint32_t id = source.advance();
  while (!source.m_owners.insert(id, connection)) id = source.advance();
  m_source = &source;
  m_id = id;
  return id;
}

void IdBinding::release() {
  if (m_source) m_source->m_owners.erase(m_id);
  m_source.reset();
}

}  // namespace vesk
