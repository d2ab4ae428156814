/*
 * Carries SIP session outcomes and received requests to listeners as queued events. The raise
 * functions build an event, fill in its type and dialog id and pass it to the SIP event manager;
 * notifyEvent later lets it through to a listener only if what it concerns still exists. The event
 * and the usual room for its dialog id share one block, either newly allocated or taken from the
 * request's handler. A handler that travels with an event is closed by the event's destructor
 * unless the event was handed over first.
 */
#include "imscore/inc/SipSessionEvent.h"

#include <cstring>
#include <new>

#include "base/Log.h"
#include "framework/mirel/MirelSIPEvManager.h"
#include "imscore/inc/RequestHandler.h"
#include "imscore/inc/SessionService.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "imscore/src/SessionEvents.h"

SipSessionEvent::SipSessionEvent(void* source, CommonComponentsBase* data)
    : EventObject(source, vesk::kSipSessionEventId), m_data(data), m_hadData(data != nullptr) {}

SipSessionEvent::~SipSessionEvent() {
  // After a hand-over, closing is up to the listener. handler() is null once the data is gone, so
  // there may be nothing left to close.
  if (m_bringsHandler && !m_isHandedOver && handler()) handler()->Close();
}

// An event that brings a handler is about that handler; another may be about a session.
RequestHandler* SipSessionEvent::handler() const {
  // The static cast makes no runtime check, so bringHandler() may be called only on an event whose
  // data is a RequestHandler, as raiseRequest does.
  return m_bringsHandler ? static_cast<RequestHandler*>(data()) : dynamic_cast<RequestHandler*>(data());
}

SessionService* SipSessionEvent::session() const { return dynamic_cast<SessionService*>(data()); }

void SipSessionEvent::setSessionEventType(RzeSipSessionEventType type) {
  SIP_TRACE("SIPSession EventType:%d", type);
  m_type = type;
}

std::unique_ptr<SipSessionEvent> SipSessionEvent::withRoom(void* source, CommonComponentsBase* data,
                                                           std::size_t dialogIdLength) {
  // One byte more than the text, for its NUL: an id of 20 characters gets 21 bytes, and
  // setSessionEventDialogID accepts it because 20 < 21.
  const std::size_t room = dialogIdLength + 1;
  void* block = operator new(sizeof(SipSessionEvent) + room, vesk::AllocationSite());
  if (!block) return nullptr;
  std::unique_ptr<SipSessionEvent> event(::new (block) SipSessionEvent(source, data));
  event->m_room = {static_cast<char*>(block) + sizeof(SipSessionEvent), room};
  return event;
}

std::unique_ptr<SipSessionEvent> SipSessionEvent::inRoom(void* place, vesk::HandlerBlock& block, std::size_t size,
                                                         void* source, CommonComponentsBase* data) {
  static_assert(alignof(SipSessionEvent) <= alignof(std::max_align_t));
  std::unique_ptr<SipSessionEvent> event(::new (place) SipSessionEvent(source, data));
  event->m_block = &block;
  // `size` must be at least sizeof(SipSessionEvent), or the unsigned subtraction wraps round to an
  // enormous room.
  event->m_room = {static_cast<char*>(place) + sizeof(SipSessionEvent), size - sizeof(SipSessionEvent)};
  return event;
}

// A destroying delete is entered before the destructor has run, so m_block can still be read here,
// and destroy() must end the event's life as well as deal with its storage.
void SipSessionEvent::operator delete(SipSessionEvent* event, std::destroying_delete_t) {
  vesk::HandlerBlock::destroy(event, event->m_block, vesk::kEventRoomInHandler);
}

void SipSessionEvent::setSessionEventDialogID(const char* dialogId) {
  if (!dialogId) {
    SIP_SERIOUS("SipSessionEvent::setSessionEventDialogID | DialogID is NULL");
    m_dialogId = nullptr;
    return;
  }
  const std::string_view text(dialogId);
  if (text.size() < m_room.size()) {
    m_room[text.copy(m_room.data(), text.size())] = '\0';
    m_dialogId = m_room.data();
  } else {
    // Too long for the room, so the event keeps its own copy; m_dialogId stays valid as long as
    // the event does.
    m_ownDialogId = text;
    m_dialogId = m_ownDialogId.c_str();
  }
}

bool SipSessionEvent::handOver() {
  // m_hadData tells an event made without data, which is not stale for lacking it, from one whose
  // data vanished while it waited.
  const bool isStale = (m_hadData && !m_data) || (m_watchedSource && !*m_watchedSource);
  // Once true, the answer sticks: if one listener disposes of the data, the next listener still
  // gets the same event.
  m_isHandedOver = m_isHandedOver || !isStale;
  return m_isHandedOver;
}

void SipListener::notifyEvent(EventObject& event) {
  // The SIP event manager passes on no other kind.
  auto& sessionEvent = static_cast<SipSessionEvent&>(event);
  if (sessionEvent.handOver()) notifySessionEvent(sessionEvent);
}

namespace vesk {
namespace {

// In the room that the handler of a received request keeps for it, when the dialog id fits there.
std::unique_ptr<SipSessionEvent> newEvent(void* source, CommonComponentsBase& subject, std::size_t dialogIdLength,
                                          SipRequestHandler* roomKeeper) {
  const bool fits = roomKeeper && dialogIdLength < kDialogIdRoomInHandler;
  const SipRequestHandler::Room room = fits ? roomKeeper->takeRoom(kEventRoomInHandler) : SipRequestHandler::Room();
  // Reached without a room keeper, with an id too long for its room, or when takeRoom gives no
  // place.
  if (!room.place) return SipSessionEvent::withRoom(source, &subject, dialogIdLength);
  return SipSessionEvent::inRoom(room.place, *room.block, kEventRoomInHandler, source, &subject);
}

std::unique_ptr<SipSessionEvent> makeEvent(void* source, CommonComponentsBase& subject, RzeSipSessionEventType type,
                                           const char* dialogId, SipRequestHandler* roomKeeper = nullptr) {
  const std::size_t dialogIdLength = dialogId ? std::strlen(dialogId) : 0;
  // Nothing is built without a manager, which is why queue() uses Instance() unchecked.
  auto event = MirelSIPEvManager_SO::Instance() ? newEvent(source, subject, dialogIdLength, roomKeeper) : nullptr;
  if (!event) {
    IMS_SERIOUS("SipSessionEvent::SipSessionEvent | MirelSIPEvManager is NULL or new failure");
    return nullptr;
  }
  event->setSessionEventType(type);
  event->setSessionEventDialogID(dialogId);
  return event;
}

void queue(std::unique_ptr<SipSessionEvent> event) {
  MirelSIPEvManager_SO::Instance()->raiseEvent(*event.release(), 0);
}

}  // namespace

bool raiseOutcome(void* source, CommonComponentsBase& subject, RzeSipSessionEventType type, const char* dialogId,
                  bool needsReceive) {
  auto event = makeEvent(source, subject, type, dialogId);
  if (!event) return false;
  event->setSessionEventReceive(needsReceive);
  queue(std::move(event));
  return true;
}

void raiseRequest(void* source, CommonComponentsBase* sourceService, RequestHandler& handler,
                  RzeSipSessionEventType type, const char* dialogId) {
  auto event = makeEvent(source, handler, type, dialogId, handler.GetSipRequestHandler());
  // There is no event whose destructor could close the handler, so it is closed here.
  if (!event) return handler.Close();
  event->bringHandler();
  if (sourceService) event->watchSource(sourceService);
  queue(std::move(event));
}

bool addSessionListener(void* source, SipListener& listener) {
  MirelSIPEvManager* manager = MirelSIPEvManager_SO::Instance();
  if (manager) manager->addEventListener(kSipSessionEventGroup, &listener, source);
  return manager != nullptr;
}

void removeSessionListener(void* source, SipListener& listener) {
  if (auto* manager = MirelSIPEvManager_SO::Instance()) {
    manager->removeEventListener(kSipSessionEventGroup, &listener, source);
  }
}

void removeSessionListeners(const void* source) {
  if (auto* manager = MirelSIPEvManager_SO::Instance()) manager->removeEventSource(kSipSessionEventGroup, source);
}

}  // namespace vesk
