#pragma once

// The interfaces through which the stack calls its users. Every call is synchronous, and the listener may close or
// delete the object that called it. The stack holds listeners weakly, so one that is destroyed is simply not called
// again.

#include <optional>

#include "base/Export.h"
#include "base/Weak.h"

class SipClientConnection;
class SipConnection;
class SipConnectionNotifier;
class SipDialog;

namespace vesk {

// What a ListenerRef watches. It is a member, not a base, so that a listener may itself be Watchable and may implement
// several interfaces.
class ListenerAnchor {
 public:
  ListenerAnchor() { renew(); }

  Watchable* target() { return &*m_target; }
  void renew() { m_target.emplace(); }

 private:
  struct Target : Watchable {
    Target() {}
  };
  std::optional<Target> m_target;
};

// A listener pointer that reads null once the listener is destroyed or withdrawn.
template <class Listener>
class ListenerRef {
 public:
  ListenerRef() = default;
  explicit ListenerRef(Listener* listener)
      : m_listener(listener), m_anchor(listener ? listener->anchor().target() : nullptr) {}

  Listener* get() const { return m_anchor.get() ? m_listener : nullptr; }
  // Refers to `listener` from now on, with one change of link where assigning a new reference makes and drops another.
  void reset(Listener* listener) {
    m_listener = listener;
    m_anchor = listener ? listener->anchor().target() : nullptr;
  }

 private:
  Listener* m_listener = nullptr;
  Weak<Watchable> m_anchor;
};

// The base of each listener interface.
template <class Interface>
class Listening {
 public:
  ListenerAnchor& anchor() { return m_anchor; }

 private:
  ListenerAnchor m_anchor;
};

}  // namespace vesk

class VESK_API SipClientConnectionListener : public vesk::Listening<SipClientConnectionListener> {
 public:
  virtual ~SipClientConnectionListener() = default;

  // A response has arrived, or a timer has ended the request and left a pseudo status code (SipTypes.h).
  virtual void notifyResponse(SipClientConnection* connection) = 0;

  void testSCNopen() {}
  char* decodebase64(const char* /*text*/) { return nullptr; }
};

class VESK_API SipServerConnectionListener : public vesk::Listening<SipServerConnectionListener> {
 public:
  virtual ~SipServerConnectionListener() = default;

  // A request has arrived; the notifier's acceptAndOpen gives its connection.
  virtual void notifyRequest(SipConnectionNotifier* notifier) = 0;
};

// The listener of a connection: hears the responses to its request, and the requests that arrive in its dialog.
class VESK_API SipConnectionListener : public SipClientConnectionListener, public SipServerConnectionListener {
 public:
  using SipClientConnectionListener::anchor;

  // Clears this listener from every connection that has it now.
  void withdraw() { anchor().renew(); }
};

class VESK_API SipConnectionEventListener : public vesk::Listening<SipConnectionEventListener> {
 public:
  virtual ~SipConnectionEventListener() = default;

  // An event is waiting: read it with getConnectionEvent.
  virtual void notifyConnectionEvent(SipConnection* connection) = 0;
};

class VESK_API SipDialogEventListener : public vesk::Listening<SipDialogEventListener> {
 public:
  virtual ~SipDialogEventListener() = default;

  // An event is waiting: read it with GetDialogEvent.
  virtual void notifyDialogEvent(SipDialog* dialog) = 0;
};
