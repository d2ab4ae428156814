#include "sip/inc/connection/SipGenericStackEventQueue.h"

#include "base/Log.h"

void SipGenericStackEventQueue::reset() {
  m_events.fill(kNoStackEvent);
  m_oldest = 0;
  m_count = 0;
}

int SipGenericStackEventQueue::enQueue(VESK_SIP_GENERIC_STACK_EVENT event) {
  if (event < 0) {
    SIP_ERROR("SipGenericStackEventQueue::enQueue() INVALID STACK EVENT");
    return 0;
  }
  if (isFull()) {
    SIP_ERROR("SipGenericStackEventQueue::enQueue() QUEUE FULL ...HANDLE ");
    return 0;
  }
  m_events[(m_oldest + m_count) % kCapacity] = event;
  ++m_count;
  return 1;
}

VESK_SIP_GENERIC_STACK_EVENT SipGenericStackEventQueue::deQueue() {
  if (isEmpty()) {
    SIP_ERROR("SipGenericStackEventQueue::deQueue() STACK EVENT QUEUE EMPTY ");
    return kNoStackEvent;
  }
  const VESK_SIP_GENERIC_STACK_EVENT event = m_events[m_oldest];
  m_oldest = (m_oldest + 1) % kCapacity;
  --m_count;
  return event;
}
