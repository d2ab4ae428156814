/*
 * Wraps the data of a platform call event in a CallEvent and queues it for kSourcePort;
 * postEventToListeners hands an event to a listener if its id is the call-event id.
 */
#include "framework/mirel/MirelCallEvManager.h"

#include "base/Log.h"

void MirelCallEvManager::raiseEvent(EventObject& event, int fromCallback) {
  MAF_TRACE("MirelCallEvManager::raiseEvent");
  if (!queueEvent(event, kSourcePort, fromCallback))
    MAF_ERROR("MirelCallEvManager::raiseEvent: Error sending Maf message");
}

void MirelCallEvManager::postEventToListeners(unsigned char eventId, EventListener* listener, EventObject& event) {
  MAF_TRACE("MirelCallEvManager::postEventToListeners");
  if (eventId != vesk::kCallEventId) return;
  MAF_TRACE("MirelCallEvManager::postEventToListeners: Posting RECEIVE STREAM EVENT");
  listener->notifyEvent(event);
}

void MirelCallEvManager::handleMessage(void* data) {
  if (auto event = vesk::make<CallEvent>(this, data, vesk::kCallEventId)) {
    raiseEvent(*event.release(), 0);
  } else {
    // No event was made to own the block, so it is freed here.
    __free(data);
  }
}
