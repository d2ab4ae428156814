#include "base/Weak.h"

namespace vesk {

void Watchable::detachHandles() {
  while (m_firstLink) m_firstLink->detach();
}

}  // namespace vesk
