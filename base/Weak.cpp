#include "base/Weak.h"

namespace vesk {

void Watchable::revokeHandles() {
  m_revoked = true;
  while (m_firstLink) m_firstLink->detach();
}

}  // namespace vesk
