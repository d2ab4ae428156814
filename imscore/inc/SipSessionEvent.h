#pragma once

#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "base/Export.h"
#include "base/Memory.h"
#include "base/Weak.h"
#include "framework/coreutils/EventListener.h"
#include "framework/coreutils/EventObject.h"
#include "imscore/inc/CommonComponentsBase.h"
#include "imscore/inc/RzeSipSessionEventType.h"

class RequestHandler;
class SessionService;

namespace vesk {
class HandlerBlock;
}

// Something has happened in a call. Events are queued: they reach the listeners of their source, a RequestProcessor or
// a SessionService, after the call that raised them has returned. An event is deleted afterwards, so do not keep it.
class VESK_API SipSessionEvent : public EventObject {
 public:
  VESK_TRACKED(kIms);

  // `data` is the RequestHandler or SessionService that the event is about, or null.
  SipSessionEvent(void* source, CommonComponentsBase* data);
  ~SipSessionEvent() override;
  // The same with room in the event's own block for a dialog id of that length, which then takes no memory of its own.
  // Null when memory has run out.
  static std::unique_ptr<SipSessionEvent> withRoom(void* source, CommonComponentsBase* data,
                                                   std::size_t dialogIdLength);
  // The same in `size` bytes at `place`, a piece of a handler's block that it leaves once destroyed. What the event
  // does not take is room for a dialog id.
  static std::unique_ptr<SipSessionEvent> inRoom(void* place, vesk::HandlerBlock& block, std::size_t size, void* source,
                                                 CommonComponentsBase* data);
  // One in a handler's block frees only its part of it.
  static void operator delete(SipSessionEvent* event, std::destroying_delete_t);

  unsigned char getGroupId() override { return vesk::kSipSessionEventGroup; }

  RzeSipSessionEventType type() const { return m_type; }
  // Null before the call has a dialog. That of a received INVITE begins with the first response after 100: ask the
  // handler then, or find the call of a later request with RequestProcessor::FindInviteRequestHandler.
  const char* dialogId() const { return m_dialogId; }
  // Whether to call Receive on data() before reading the response. An event without a response may say so too.
  bool needsReceive() const { return m_needsReceive; }

  // Null once it has been closed or deleted. The other two are null as well when it is of the other kind.
  CommonComponentsBase* data() const { return m_data.get(); }
  RequestHandler* handler() const;
  SessionService* session() const;

  // --- For the library ---

  void setSessionEventType(RzeSipSessionEventType type);
  void setSessionEventDialogID(const char* dialogId);
  void setSessionEventReceive(int receive) { m_needsReceive = receive != 0; }

  // The event brings a new handler, which it closes if no listener hears of it.
  void bringHandler() { m_bringsHandler = true; }
  // For a source that may be deleted before the delivery, and another be made at its address.
  void watchSource(CommonComponentsBase* source) { m_watchedSource = source; }
  // False when the source, or what the event is about, has gone before the first listener. Otherwise the handler is the
  // listeners' from now on.
  bool handOver();

 private:
  vesk::HandlerBlock* m_block = nullptr;
  RzeSipSessionEventType m_type = kEventNotSet;
  const char* m_dialogId = nullptr;  // in m_room or m_ownDialogId
  std::span<char> m_room;            // behind the event, for a dialog id
  std::string m_ownDialogId;
  vesk::Weak<CommonComponentsBase> m_data;
  std::optional<vesk::Weak<CommonComponentsBase>> m_watchedSource;
  const bool m_hadData;
  bool m_needsReceive = false;
  bool m_bringsHandler = false;
  bool m_isHandedOver = false;
};

// What a component implements to hear session events. Remove it from its sources before it is destroyed, unless they
// go first. A listener may close or delete anything, also the source.
class VESK_API SipListener : public EventListener {
 public:
  // Not called for an event about a handler that has been closed, or a session that has been deleted, since it was
  // raised. When an earlier listener of the same event has done so, data() is null.
  virtual void notifySessionEvent(SipSessionEvent& event) = 0;

  void notifyEvent(EventObject& event) override;
};
