#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/FlatMap.h"
#include "base/Memory.h"
#include "base/SharedText.h"
#include "sip/inc/stack/ConnectionIndex.h"
#include "sip/inc/stack/NotifierTypes.h"

class SipClientConnection;
class SipConnection;
class SipConnectionNotifier;
class SipDialog;
class SipServerConnection;

namespace vesk {

// The Call-IDs that the dispatcher routes to this task, each with the number of connections that use it.
class CallIdTable {
 public:
  struct Added {
    SharedText callId;  // the table's copy, which its users keep
    bool isFirstUser = false;
  };
  // `filed`, unless null, is a copy of the same Call-ID that the table may keep in place of its own.
  Added addUser(std::string_view callId, const SharedText* filed = nullptr);
  // True for the last user.
  bool removeUser(std::string_view callId);
  // Empties the table and gives its Call-IDs, the newest first.
  std::vector<std::string> takeAll();

 private:
  struct Use {
    SharedText callId;
    std::size_t users = 0;
    std::uint64_t serial = 0;
  };

  using Uses = FlatMap<std::string_view, Use>;
  Uses m_uses;  // a key views the text of its own entry
  std::uint64_t m_nextSerial = 0;
};

// Everything that one task's SIP stack knows of. The agent keeps it, so it is the same before and after the first
// message has created the active object. VeskSipLib documents the operations.
class StackRegistry {
 public:
  StackRegistry();
  ~StackRegistry();

  void addClient(SipClientConnection& connection);
  void removeClient(SipClientConnection& connection);
  const ConnectionIndex<SipClientConnection>& clients() const { return m_clients; }
  void rzSipUpdateNotifierInClientConnList(const SipConnectionNotifier* old, SipConnectionNotifier* replacement);

  void addClosedServer(SipServerConnection& connection);
  void removeClosedServer(SipServerConnection& connection);

  void addNotifier(SipConnectionNotifier& notifier);
  void removeNotifier(SipConnectionNotifier& notifier);
  // kNoNotifierSlot when it has none. Null finds the first free slot.
  std::uint32_t slotOf(const SipConnectionNotifier* notifier) const;
  SipConnectionNotifier* notifierAt(std::uint32_t slot) const;
  SipConnectionNotifier* dummyNotifier();
  // In the order of their slots.
  template <class Visit>
  void forEachNotifier(Visit visit) const {
    for (SipConnectionNotifier* notifier : m_notifiers) {
      if (notifier) visit(*notifier);
    }
  }

  // The notifier that the dispatcher's latest message was for. It is cleared when that notifier is removed.
  SipConnectionNotifier* activeNotifier() const { return m_pActiveSipConnNotifier; }
  void setActiveNotifier(SipConnectionNotifier* notifier) { m_pActiveSipConnNotifier = notifier; }

  bool rzSipRegDeregCallId(unsigned short event, SipConnection& connection);
  // Files the connection under the Call-ID that it has now, and gives its index's copy of it; null when it is in none.
  const SharedText* refile(SipConnection& connection);
  void ClearDialogPointerInConns(SipDialog& dialog);
  // The shared buffer, all zero, for a user that may write all of it; null when `size` is more than it holds.
  char* messageContainer(std::size_t size);
  // The same for a user that writes no more than `size` bytes into it.
  char* messageContainerFor(std::size_t size);

  // Deletes what the stack owns, has the dispatcher forget all Call-IDs, and lets go of the applications' connections.
  void shutDown();

 private:
  void rzSipDeRegAllCallIds();
  SipConnectionNotifier* notifierInUse() const;
  void printClients() const;
  char* clearedContainer(std::size_t size, std::size_t written);

  std::array<SipConnectionNotifier*, kMaxNotifiers> m_notifiers{};
  SipConnectionNotifier* m_pActiveSipConnNotifier = nullptr;
  std::unique_ptr<SipConnectionNotifier> m_dummyNotifier;
  ConnectionIndex<SipClientConnection> m_clients;
  // Those that have left their notifier's list and take their place in it here, in the order of their closing.
  ConnectionIndex<SipServerConnection> m_closedServers;
  CallIdTable m_callIds;
  Text m_messageContainer;
  std::size_t m_containerWritten = 0;  // from here on the container holds zeros
};

}  // namespace vesk
