/*
 * Keeps track of what the SIP stack has alive: client connections, closed server connections,
 * notifier slots and the number of users of each Call-ID. Connections and notifiers add and remove
 * themselves here by pointer, and the client index is refiled when a Call-ID is registered. Only
 * the first user of a Call-ID and the departure of its last one are passed on to the dispatcher.
 * One message buffer is lent out again and again, so a caller has to be done with it before the
 * next request. At the end shutDown stops the transactions, tells the clients, drops the Call-IDs
 * and only then lets go of the objects.
 */
#include "sip/inc/stack/StackRegistry.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "sip/inc/connection/DispatcherLink.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

namespace vesk {
namespace {

constexpr const char* kDummyAppIdentity = "DummyApp-ID";
constexpr std::size_t kMessageContainerSize = 1600;
// What the 16-bit length of an IPC message leaves for a list of Call-IDs, without its NUL.
constexpr std::size_t kMaxCallIdListSize = UINT16_MAX - sizeof(RZ_DISP_MSG_DATA) - 1;

void postDropCallIds(VeskSipLib& stack, SipConnectionNotifier& sender, const std::string& list) {
  DispatcherPost post(stack, sender, RecordType::kDropAllCallIds);
  post.zeroRemoteAddress();
  // The length takes in the NUL that c_str() guarantees, so the dispatcher receives a terminated
  // string.
  post.send(ToDispatcher::kRouting, std::string_view(list.c_str(), list.size() + 1));
}

}  // namespace

// Counts one more user and hands back the kept text. isFirstUser is true only when the entry was
// made by this call, which is what decides whether the dispatcher hears of it.
CallIdTable::Added CallIdTable::addUser(std::string_view callId, const SharedText* filed) {
  Uses::Hashed key = Uses::hashed(callId);
  if (Use* known = m_uses.find(key)) {
    ++known->users;
    SIP_TRACE("VeskSipActiveObj::rzSipRegDeregCallId | Call-ID %s has %d users", callId, known->users);
    return {known->callId, false};
  }
  // The index of the connection keeps the same text already, which is shared rather than copied once more.
  SharedText kept = filed && filed->view() == callId ? *filed : SharedText(callId);
  // The table is keyed by a view, so the key must point into the text that the entry itself holds.
  // The caller's callId may be gone long before the entry is. The hash stays right because both
  // texts are equal.
  key.key = kept.view();
  m_uses[key] = {kept, 1, m_nextSerial++};
  return {kept, true};
}

// Returns true only when the last user has gone. With two users the first call goes from 2 to 1
// and returns false, the second reaches 0, erases the entry and returns true.
bool CallIdTable::removeUser(std::string_view callId) {
  const Uses::Hashed key = Uses::hashed(callId);
  Use* known = m_uses.find(key);
  if (!known) {
    SIP_ERROR("VeskSipActiveObj::rzSipRegDeregCallId | Call-ID %s is taken as already removed", callId);
    return false;
  }
  if (--known->users > 0) return false;
  m_uses.erase(key);
  return true;
}

// Empties the table and returns the Call-IDs newest first: entries with the serials 0, 1 and 2
// come back as 2, 1, 0. The texts are copied because the keys are views that end with their
// entries.
std::vector<std::string> CallIdTable::takeAll() {
  std::vector<std::string> callIds;
  callIds.reserve(m_uses.size());
  m_uses.forEach([&](std::string_view callId, const Use&) { callIds.emplace_back(callId); });
  std::sort(callIds.begin(), callIds.end(), [this](const std::string& a, const std::string& b) {
    return m_uses.find(a)->serial > m_uses.find(b)->serial;
  });
  // The comparison above looks up each Call-ID without a check for a miss, so the table may be
  // cleared only after the sort.
  m_uses.clear();
  return callIds;
}

StackRegistry::StackRegistry() = default;
StackRegistry::~StackRegistry() = default;

void StackRegistry::addClient(SipClientConnection& connection) {
  m_clients.file(&connection, connection.callId());
  SIP_TRACE("VeskSipActiveObj::rzSipAddSipClientConnection = %x count = %d", &connection, m_clients.size());
  printClients();
}

void StackRegistry::removeClient(SipClientConnection& connection) {
  if (!m_clients.remove(&connection)) return;
  SIP_TRACE("\nVeskSipActiveObj::rzSipRemoveClientConnection = %x", &connection);
  printClients();
}

void StackRegistry::printClients() const {
  m_clients.trace("********* VESKSIPLIB Link List - BEGIN *********", nullptr, "---->%x",
                  "********* VESKSIPLIB Link List - END *********");
}

// Points the clients of one notifier at another and leaves clients of other notifiers alone. A
// null old selects the clients that have no notifier.
void StackRegistry::rzSipUpdateNotifierInClientConnList(const SipConnectionNotifier* old,
                                                        SipConnectionNotifier* replacement) {
  for (SipClientConnection* client : m_clients) {
    if (client->notifier() == old) client->rzSipSetConnNotifier(replacement);
  }
}

// A connection that a notifier still lists stays in that list alone: it has its one place there. One that goes with
// the call that closes it would leave the list again before anything reads it, so it is only counted.
void StackRegistry::addClosedServer(SipServerConnection& connection) {
  // A link with an index means that some list holds the connection. If that is not
  // m_closedServers, nothing is to be done; one already in m_closedServers passes and is simply
  // filed again.
  if (connection.indexLink().index && !m_closedServers.contains(&connection)) return;
  if (connection.goesWithThisCall()) {
    connection.m_isCountedAmongClosed = true;
    return;
  }
  m_closedServers.file(&connection, {});
}

// Undoes either outcome of addClosedServer, the entry in the list or the bare mark. The mark is
// cleared first, so a repeated call finds neither and returns without a trace.
void StackRegistry::removeClosedServer(SipServerConnection& connection) {
  const bool wasCounted = std::exchange(connection.m_isCountedAmongClosed, false);
  if (!m_closedServers.remove(&connection) && !wasCounted) return;
  SIP_TRACE("\nVeskSipActiveObj::rzSipRemoveServerConn = %x", &connection);
}

// Takes the lowest free slot; a notifier that has one already keeps it. With all slots taken the
// notifier stays unregistered, which the caller can learn only by asking for its slot.
void StackRegistry::addNotifier(SipConnectionNotifier& notifier) {
  if (slotOf(&notifier) != kNoNotifierSlot) return;
  SIP_TRACE("VeskSipActiveObj::rzSipAddNotifier %x", &notifier);
  // Free slots hold null, so looking for null finds the first of them: with A, null, B the result
  // is 1.
  const std::uint32_t slot = slotOf(nullptr);
  if (slot == kNoNotifierSlot) {
    SIP_ERROR("VeskSipActiveObj::rzSipAddNotifier::MAX NOTIFIERS REACHED ");
    return;
  }
  m_notifiers[slot] = &notifier;
}

void StackRegistry::removeNotifier(SipConnectionNotifier& notifier) {
  SIP_TRACE("VeskSipActiveObj::rzSipRemoveNotifier %x", &notifier);
  const std::uint32_t slot = slotOf(&notifier);
  if (slot == kNoNotifierSlot) {
    SIP_ERROR("VeskSipActiveObj::rzSipRemoveNotifier::Dint find the Notifier to delete");
    return;
  }
  m_notifiers[slot] = nullptr;
  if (m_pActiveSipConnNotifier == &notifier) m_pActiveSipConnNotifier = nullptr;
  // Closed server connections can outlive their notifier, so their pointers to it are cleared
  // here. Client connections are not touched; rzSipUpdateNotifierInClientConnList is there for
  // those.
  for (SipServerConnection* server : m_closedServers) {
    if (server->notifier() != &notifier) continue;
    SIP_TRACE("VeskSipActiveObj::rzSipSetNotifierToNullInServerConnList | ServConn - %x Notifier - %x", server,
              &notifier);
    server->rzSipSetConnNotifier(nullptr);
  }
}

// A miss yields the length of the array, and callers compare it with kNoNotifierSlot, so these two
// must stay equal.
std::uint32_t StackRegistry::slotOf(const SipConnectionNotifier* notifier) const {
  return static_cast<std::uint32_t>(std::find(m_notifiers.begin(), m_notifiers.end(), notifier) - m_notifiers.begin());
}

// Null can also mean a slot in range that is free at the moment; only an index out of range is
// logged.
SipConnectionNotifier* StackRegistry::notifierAt(std::uint32_t slot) const {
  if (slot < kMaxNotifiers) return m_notifiers[slot];
  SIP_ERROR("VeskSipActiveObj::rzSipFindNotifierFromIndex | Invalid index %d", slot);
  return nullptr;
}

// Made on first use and kept until shutDown. It is returned even when no slot is free for it, and
// a failed allocation is tried again at the next call.
SipConnectionNotifier* StackRegistry::dummyNotifier() {
  if (!m_dummyNotifier) {
    m_dummyNotifier = make<SipConnectionNotifier>();
    if (!m_dummyNotifier) {
      SIP_SERIOUS("VeskSipActiveObj::rzSipGetDummyNotfier() ::New operator failed");
      return nullptr;
    }
    m_dummyNotifier->markAsDummy();
    m_dummyNotifier->rzSipSetAppIdentity(kDummyAppIdentity);
    m_dummyNotifier->rzSipSetPortNum(m_dummyNotifier->getLocalPort());
    // Identity and port have to be set by now, since this is the step that makes the notifier
    // known to the dispatcher.
    m_dummyNotifier->rzSipInitAndRegisterWithDispatcher();
  }
  // If all slots were taken when it was made, one may be free by now.
  addNotifier(*m_dummyNotifier);
  return m_dummyNotifier.get();
}

// Returns true once the count has been handled, even if the dispatcher needed no message or the
// Call-ID to remove was unknown. False means an empty Call-ID or an unknown event.
bool StackRegistry::rzSipRegDeregCallId(unsigned short event, SipConnection& connection) {
  // Removal goes by the text kept when the connection was added. Its current Call-ID may have
  // changed since, and would then miss the entry or lower the count of another one.
  const std::string_view callId = event == kRemoveCallIdEvent ? connection.routedCallId() : connection.callId();
  if (callId.empty()) {
    SIP_ERROR("VeskSipActiveObj::rzSipRegDeregCallId | No Call-ID");
    return false;
  }
  if (event != kAddCallIdEvent && event != kRemoveCallIdEvent) {
    SIP_ERROR("VeskSipActiveObj::rzSipRegDeregCallId | Wrong Event");
    return false;
  }

  bool concernsDispatcher = false;
  if (event == kAddCallIdEvent) {
    CallIdTable::Added added = m_callIds.addUser(callId, refile(connection));
    concernsDispatcher = added.isFirstUser;
    connection.keepRoutedCallId(std::move(added.callId));
  } else {
    concernsDispatcher = m_callIds.removeUser(callId);
  }
  // Without a notifier the count still changes, but no event goes out.
  if (concernsDispatcher && connection.notifier()) {
    connection.notifier()->setDispatcherCallId(callId);
    rzSipSendEventToDispatcher(event, &connection);
  }
  return true;
}

// Files the connection again under its present Call-ID and returns the text the index keeps, or
// null if no index holds it. Servers are indexed by their notifier, clients here.
const SharedText* StackRegistry::refile(SipConnection& connection) {
  if (connection.isOutgoing()) {
    auto* client = static_cast<SipClientConnection*>(&connection);
    // Filing would add a client that is not in the list, so one never added or already removed
    // must be stopped here.
    if (!m_clients.contains(client)) return nullptr;
    m_clients.file(client, client->callId());
    return m_clients.callIdOf(*client);
  }
  if (connection.isIncoming() && connection.notifier()) {
    return connection.notifier()->refile(static_cast<SipServerConnection&>(connection));
  }
  return nullptr;
}

void StackRegistry::ClearDialogPointerInConns(SipDialog& dialog) {
  const CallScope scope;
  const auto detach = [&dialog](SipConnection& connection) {
    if (connection.rzSipGetActiveDialog() == &dialog) connection.rzSetDialog(nullptr);
  };
  m_clients.forEach(detach);
  forEachNotifier([&dialog](SipConnectionNotifier& notifier) { notifier.ClearDialogPointerInConns(&dialog); });
  // Letting go of a dialog can end its keep-alive connection, which changes the set.
  m_closedServers.forEach(detach);
}

// The caller may write anywhere in the block, whatever size it asked for, so the whole block
// counts as written.
char* StackRegistry::messageContainer(std::size_t size) { return clearedContainer(size, kMessageContainerSize); }

// Only size bytes count as written. A caller that wrote further would leave text behind that the
// next clearing does not reach.
char* StackRegistry::messageContainerFor(std::size_t size) { return clearedContainer(size, size); }

// Clears what the previous loan could have written, then notes the extent of this one. After
// messageContainerFor(300) the next call clears 300 bytes, after messageContainer(300) all 1600. A
// size of exactly 1600 is still accepted, and a refused request leaves the buffer as it was.
char* StackRegistry::clearedContainer(std::size_t size, std::size_t written) {
  if (size > kMessageContainerSize) {
    SIP_ERROR("VeskSipActiveObj::rzSipGetSipMsgContainer | Size requested greater then max supported");
    return nullptr;
  }
  // Whoever asks for it next finds nothing of the message built in it before; beyond what its last user could write,
  // it is zero still.
  if (m_messageContainer) {
    SIP_TRACE("VeskSipActiveObj::rzSipGetSipMsgContainer | Memsetting and Reusing buffer");
    std::memset(m_messageContainer.get(), 0, m_containerWritten);
  } else {
    SIP_TRACE("VeskSipActiveObj::rzSipGetSipMsgContainer | Allocating buffer for first time in %x", this);
    // A new block is not cleared here, so the scheme depends on makeBlock handing out zeroed
    // memory.
    m_messageContainer = makeBlock<char>(MemoryCategory::kSip, kMessageContainerSize);
    if (!m_messageContainer) SIP_SERIOUS("VeskSipActiveObj::rzSipGetSipMsgContainer | Malloc Failure");
  }
  m_containerWritten = m_messageContainer ? written : 0;
  return m_messageContainer.get();
}

// Called from both VeskSipLib::Shutdown and the destructor of VeskSipActiveObj, so a second run
// must be harmless: it finds no Call-IDs, no clients, no dummy notifier and no buffer.
void StackRegistry::shutDown() {
  const CallScope scope;
  // No timer will end a transaction any more. Without them the closed connections go now, and the others when they
  // are closed. A request that waited for its final response hears that none will come, as at its timeout.
  // A request whose send still waits for its next hop or the access network hears that it will never leave.
  std::vector<std::pair<Weak<SipClientConnection>, short>> abandoned;
  std::vector<Weak<SipClientConnection>> unsent;
  m_clients.forEach([&abandoned, &unsent](SipClientConnection& client) {
    if (client.isCloseDeferred()) SIP_TRACE("\nVeskSipActiveObj::rzCleanClientConnList = %x", &client);
    if (const auto status = client.abandonTransactions()) abandoned.emplace_back(&client, *status);
    if (client.giveUpPendingSend()) unsent.emplace_back(&client);
  });
  forEachNotifier([](SipConnectionNotifier& notifier) { notifier.rzSipTerminateAllServerConnTransactions(); });
  if (m_dummyNotifier) m_dummyNotifier->rzSipCleanAllServerConnections();
  // Reports wait until all transactions are stopped, because a listener may close other
  // connections. The weak pointers skip clients that such a listener has ended.
  for (const auto& [client, status] : abandoned) {
    if (client) client->reportAbandoned(status);
  }
  for (const auto& client : unsent) {
    if (client) client->reportGivenUpSend();
  }

  // This needs a notifier to send through, found by way of the clients and the slots, so it has to
  // run before the dummy notifier and the client list go.
  rzSipDeRegAllCallIds();
  m_dummyNotifier.reset();
  m_clients.clear();
  if (m_messageContainer) SIP_TRACE("VeskSipActiveObj::~VeskSipActiveObj | Freeing SipMsg buffer");
  m_messageContainer.reset();
}

// The table is emptied even if no sender is found; the Call-IDs are then dropped without a
// message.
void StackRegistry::rzSipDeRegAllCallIds() {
  const std::vector<std::string> callIds = m_callIds.takeAll();
  if (callIds.empty()) return;
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  SipConnectionNotifier* sender = notifierInUse();
  if (!stack || !sender) {
    SIP_SERIOUS("VeskSipActiveObj::rzSipDeRegAllCallIds() :: No connection to send out message");
    return;
  }

  std::string list;
  for (const std::string& callId : callIds) {
    // The dispatcher was told no more of a Call-ID than its record holds.
    const std::string_view known = std::string_view(callId).substr(0, RZ_IMS_MAX_SIP_CALLID_PAYLOAD - 1);
    // The 1 is for the comma that follows each Call-ID, the last one too: "a@h" and "b@h" make
    // "a@h,b@h,", 8 bytes. A list that would outgrow the limit is posted first and a new one
    // begun.
    if (list.size() + known.size() + 1 > kMaxCallIdListSize) {
      postDropCallIds(*stack, *sender, list);
      list.clear();
    }
    list.append(known).push_back(',');
  }
  // The list is never empty here, since each pass of the loop appends after any post.
  postDropCallIds(*stack, *sender, list);
}

// Prefers the notifier of a client, then the first registered one with a server connection. Null
// means that nothing in use can send.
SipConnectionNotifier* StackRegistry::notifierInUse() const {
  for (const SipClientConnection* client : m_clients) {
    if (client->notifier()) return client->notifier();
  }
  const auto inUse = std::find_if(m_notifiers.begin(), m_notifiers.end(), [](const SipConnectionNotifier* notifier) {
    return notifier && notifier->rzSipGetAnyServerConn();
  });
  return inUse == m_notifiers.end() ? nullptr : *inUse;
}

}  // namespace vesk
