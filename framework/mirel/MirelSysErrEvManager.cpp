#include "framework/mirel/MirelSysErrEvManager.h"

#include "base/Log.h"

namespace {

constexpr unsigned char kFirstErrorEventId = 18;
constexpr unsigned char kLastErrorEventId = 22;

}  // namespace

void MirelSysErrEvManager::raiseEvent(EventObject& event, int fromCallback) {
  MAF_TRACE("MirelSysErrEvManager::raiseEvent");
  if (!queueEvent(event, kSourcePort, fromCallback)) MAF_ERROR("Error sending Maf message");
}

void MirelSysErrEvManager::postEventToListeners(unsigned char eventId, EventListener* listener, EventObject& event) {
  MAF_TRACE("MirelSysErrEvManager::postEventToListeners");
  if (eventId >= kFirstErrorEventId && eventId <= kLastErrorEventId) listener->notifyEvent(event);
}
