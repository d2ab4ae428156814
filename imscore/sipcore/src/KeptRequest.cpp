/*
 * Counts the resends of one request against the authenticator's limit, and cancels its pending
 * computation when it restarts or is destroyed.
 */
#include "imscore/sipcore/inc/KeptRequest.h"

#include "base/Log.h"
#include "imscore/sipcore/inc/Authenticator.h"

namespace vesk {

KeptRequest::~KeptRequest() { m_authenticator.cancelComputation(this); }

void KeptRequest::restart() {
  m_authenticator.cancelComputation(this);
  m_challenges.clear();
  m_resends = 0;
}

bool KeptRequest::countResend() {
  if (m_resends >= m_authenticator.maxResends()) {
    IMS_ERROR("%s::notifyResponse | The request has been re-sent often enough", m_authenticator.serviceName());
    return false;
  }
  ++m_resends;
  return true;
}

// Puts the count at the limit, so countResend returns false until restart sets it to zero.
void KeptRequest::allowNoFurtherResend() { m_resends = m_authenticator.maxResends(); }

bool KeptRequest::waitsForSim() const { return m_authenticator.isComputing(this); }

}  // namespace vesk
