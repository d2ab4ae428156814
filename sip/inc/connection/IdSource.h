#pragma once

#include <cstdint>

#include "base/FlatMap.h"
#include "base/Weak.h"
#include "sip/inc/connection/RandomPool.h"

class SipConnection;

namespace vesk {

// Hands out the ids of timers and of messages, and knows which connection each id in use belongs to. One serves the
// whole stack. Ids run through all positive 32-bit integers before one is repeated, so a late expiry or a late report
// of the dispatcher finds no owner rather than the wrong one.
class IdSource : public Watchable {
 public:
  IdSource();

  std::uint32_t next();
  // Not an id: a number for a branch or a Call-ID.
  std::uint32_t unpredictable() { return m_random.next(); }
  // Null when the id is not, or no longer, bound.
  SipConnection* owner(std::uint32_t id) const;

 private:
  friend class IdBinding;

  // The id after the last one handed out, bound or not.
  std::uint32_t advance();

  RandomPool m_random;
  std::uint32_t m_last;
  FlatMap<std::uint32_t, SipConnection*> m_owners;
};

// Keeps one id bound to a connection for as long as it lives. The connection must outlive it.
class IdBinding {
 public:
  IdBinding() = default;
  IdBinding(const IdBinding&) = delete;
  IdBinding& operator=(const IdBinding&) = delete;
  ~IdBinding() { release(); }

  void bind(IdSource& source, std::uint32_t id, SipConnection* connection);
  // Binds the id that the source's next() would give, and answers it.
  std::uint32_t bindNext(IdSource& source, SipConnection* connection);
  void release();

 private:
  Weak<IdSource> m_source;
  std::uint32_t m_id = 0;
};

}  // namespace vesk
