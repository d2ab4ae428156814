#include "framework/mirel/MirelSIPEvManager.h"

#include "base/Log.h"

void MirelSIPEvManager::raiseEvent(EventObject& event, int fromCallback) {
  IMS_TRACE("MirelSIPEvManager::raiseEvent");
  if (!queueEvent(event, kSourcePort, fromCallback)) IMS_ERROR("Error sending Maf message");
}

void MirelSIPEvManager::postEventToListeners(unsigned char eventId, EventListener* listener, EventObject& event) {
  IMS_TRACE("MirelSIPEvManager::postEventToListeners");
  if (eventId != vesk::kSipSessionEventId) return;
  IMS_TRACE("MirelSIPEvManager::postEventToListeners: Posting SIP Session EVENT");
  listener->notifyEvent(event);
}
