#include "framework/coreutils/VeskEvManager.h"

#include "base/Log.h"
#include "base/Retire.h"
#include "framework/maf/MafMessage.h"
#include "framework/mirel/MirelSysErrEvManager.h"

using namespace vesk;

namespace {

void deleteEvent(void* event) { delete static_cast<EventObject*>(event); }

void raiseSystemError(void* source) {
  MirelSysErrEvManager* manager = MirelSysErrEvManager_SO::Instance();
  if (!manager) return;
  if (auto event = make<SysErrEvent>(source, kSysErrEventId)) manager->raiseEvent(*event.release(), 0);
}

}  // namespace

void VeskEvManager::addEventListener(unsigned char group, EventListener* listener, void* source) {
  MAF_TRACE("VeskEvManager::addEventListener: n_iEvListTabIndex - %u", group);
  if (group >= kEventGroupCount) {
    MAF_ERROR("VeskEvManager::addEventListener: Wrong EvListTabIndex (out of bound) - %u", group);
    return;
  }
  MAF_TRACE("VeskEvManager::addEventListener: Source address -> %x", source);
  if (!listener) {
    MAF_ERROR("VeskEvManager::addEventListener: Error adding listener: %x %x", listener, source);
    return;
  }

  auto& registrations = m_groups[group].registrations;
  Registration added{source, listener, nullptr, false};
  for (const Registration& registration : registrations) {
    if (registration.source != source || registration.listener != listener) continue;
    if (!registration.freePending) {
      MAF_ERROR("VeskEvManager::addEventListener: Trying to add duplicate Entry");
      return;
    }
    // A listener that leaves and comes back during a delivery must not hear that event twice.
    added.lastHeard = registration.lastHeard;
  }
  registrations.push_back(added);
}

void VeskEvManager::removeEventListener(unsigned char group, EventListener* listener, void* source) {
  MAF_TRACE("VeskEvManager::removeEventListener");
  if (group >= kEventGroupCount) {
    MAF_ERROR("VeskEvManager::removeEventListener: Wrong EvListTabIndex (out of bound) - %u", group);
    return;
  }
  Group& list = m_groups[group];
  if (list.registrations.empty()) return;

  MAF_TRACE("VeskEvManager::removeEventListener: Source Param - %x", source);
  for (Registration& registration : list.registrations) {
    MAF_TRACE("VeskEvManager::removeEventListener: Source Param - %x EvListSource: %x InUse: %d", source,
              registration.source, list.deliveriesUnderWay);
    if (registration.source != source || registration.listener != listener || registration.freePending) continue;
    registration.freePending = true;
    if (list.deliveriesUnderWay > 0) {
      MAF_TRACE("VeskEvManager::removeEventListener: List in use delaying freeing of node");
    } else {
      MAF_TRACE("VeskEvManager::removeEventListener: removing Listener - %u Source: %x", group, source);
      dropRemoved(list);
    }
    return;
  }
}

void VeskEvManager::removeEventSource(unsigned char group, const void* source) {
  if (group >= kEventGroupCount) return;
  Group& list = m_groups[group];
  for (Registration& registration : list.registrations) {
    if (registration.source == source) registration.freePending = true;
  }
  if (list.deliveriesUnderWay == 0) dropRemoved(list);
}

void VeskEvManager::handleEvent(EventObject* event) {
  if (!event) return;
  const std::unique_ptr<EventObject> owned(event);
  deliverEvent(*event);
}

void VeskEvManager::deliverEvent(EventObject& event) {
  const CallScope scope;
  const unsigned char group = event.getGroupId();
  MAF_TRACE("VeskEvManager::handleEvent");
  MAF_TRACE("VeskEvManager::handleEvent: iELIndex - %u", event.eventId());
  MAF_TRACE("VeskEvManager::handleEvent: iEvListTabIndex - %u", group);
  MAF_TRACE("VeskEvManager::handleEvent: Source address -> %x", event.source());

  if (group >= kEventGroupCount) {
    MAF_ERROR("VeskEvManager::handleEvent: Wrong Event Group Index");
    raiseSystemError(this);
  } else if (m_groups[group].registrations.empty()) {
    MAF_ERROR("VeskEvManager::handleEvent: EventList is NULL");
  } else {
    deliver(m_groups[group], event);
  }
}

void VeskEvManager::deliver(Group& group, EventObject& event) {
  MAF_TRACE("VeskEvManager::handleEvent: pEvLHead - %x", &group);
  ++group.deliveriesUnderWay;
  callListeners(group.registrations, event);
  if (--group.deliveriesUnderWay > 0) return;

  for (Registration& registration : group.registrations) {
    registration.lastHeard = nullptr;
    if (registration.freePending) MAF_TRACE("VeskEvManager::handleEvent: deleting pending node");
  }
  dropRemoved(group);
  if (group.registrations.empty()) MAF_TRACE("VeskEvManager::handleEvent: removing Listener - %u", event.getGroupId());
}

void VeskEvManager::callListeners(std::vector<Registration>& registrations, EventObject& event) {
  // The list may grow during a call. A newcomer of the event's source hears it too, unless it was added while the
  // list's last entry, of whichever source, was being visited: whether there is more is settled before each call.
  bool more = true;
  for (size_t i = 0; more; ++i) {
    more = i + 1 < registrations.size();
    Registration& registration = registrations[i];
    MAF_TRACE("VeskEvManager::handleEvent: Source address -> %x bFreePending: %d TmpSrc: %x", registration.source,
              registration.freePending, event.source());
    if (registration.source != event.source() || registration.freePending || registration.lastHeard == &event) {
      continue;
    }
    registration.lastHeard = &event;
    MAF_TRACE("VeskEvManager::handleEvent: Triggering Event");
    postEventToListeners(event.eventId(), registration.listener, event);
  }
}

void VeskEvManager::dropRemoved(Group& group) {
  std::erase_if(group.registrations, [](const Registration& registration) { return registration.freePending; });
}

bool VeskEvManager::queueEvent(EventObject& event, signed char sourcePort, bool fromCallback) {
  MafMessage& message = event.m_message;
  message.setCarrier(&event, deleteEvent);
  message.SetAddr(kEventPort, sourcePort, kFrameworkProtocol, kEventMessage);
  if (!fromCallback) return message.sendOrDispose();
  if (message.SendFromCallback(kKelOwnTask)) return true;
  message.dispose();
  return false;
}
