// A client connection's life, and its links to the stack, its listener and its relatives.

#include "sip/inc/transaction/SipClientConnection.h"

#include <tuple>

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/transaction/SipConnectionList.h"

SipClientConnection::SipClientConnection(RZ_SIP_CONNECTION_CATEGORY category)
    : SipConnection(category, kClientTransaction) {
  SIP_TRACE("SipClientConnection::SipClientConnection | this: %x", this);
  setTransportType(kTransportUdp);
}

SipClientConnection::~SipClientConnection() {
  SIP_TRACE("SipClientConnection::~SipClientConnection | this: %x", this);
  tearDown();
}

int SipClientConnection::operationMode() const {
  return config() ? config()->GetIMSOperationMode() : kOperationModeUnknown;
}

// Links.

void SipClientConnection::setListener(SipConnectionListener* listener) {
  storeListener(listener);
  VeskSetLastErrorCode(kErrNone);
}

void SipClientConnection::rzSipClearConnListener(SipConnectionListener* listener) {
  VeskSipLib* library = VeskSipLib_SO::Instance();
  if (!library) {
    SIP_SERIOUS("SipClientConnection::rzSipClearConnListener() | Critical member NULL");
    VeskSetLastErrorCode(kErrNoMemory);
  } else if (listener) {
    library->rzSipClearListenerPointer(listener);
  }
}

void SipClientConnection::rzSipSetMainClientConn(SipClientConnection* main) {
  m_main = main == this ? std::nullopt : std::optional<vesk::Weak<SipClientConnection>>(main);
}

void SipClientConnection::rzSipSetParentClientConn(SipClientConnection* parent) {
  m_parent = parent == this ? std::nullopt : std::optional<vesk::Weak<SipClientConnection>>(parent);
}

void SipClientConnection::rzSetPrivacyHeader(const char* value) {
  if (!value) {
    SIP_ERROR("SipClientConnection::rzSetPrivacyHeader | Input parameter is null");
    return;
  }
  m_privacy = value;
}

// Lets `other` send where this connection sends, without a DNS query of its own.
void SipClientConnection::copyRoadTo(SipClientConnection& other) const {
  other.rzSipSetConnNotifier(notifier());
  other.rzSipSetDnsQueryState(dnsState());
  other.rzSipSetConnProfileStatus(connProfileStatus());
  other.markStrictFirstHop(hasStrictFirstHop());
  if (connProfileStatus() == kClientConnProfile) other.rzSipSetClientConnProfile(this);
}

// Closing.

void SipClientConnection::close() {
  const vesk::CallScope scope;
  SIP_TRACE("SipClientConnection::close() this = %x", this);
  awaitRepeatsOfAcceptedAnswer();
  closeInScope();
  if (!isCloseDeferred()) return;

  SIP_TRACE("SipClientConnection::close | Close deferred. Return");
  for (const auto& fork : m_forks) fork->setListener(nullptr);
}

void SipClientConnection::shed() {
  m_responses.clear();
  SipConnection::shed();
}

void SipClientConnection::finishClose() {
  if (SipDialog* dialog = rzSipGetActiveDialog()) dialog->replaceClosingConnection(*this);
  rzSipRemoveAssociatedClientConnections();
  if (isCallIdRegistered()) rzSipRegWithRoutingMgr(vesk::kRemoveCallIdEvent, vesk::kCallIdUnregistered);
  storeListener(nullptr);
}

void SipClientConnection::rzSipRemoveAssociatedClientConnections() {
  // Such as a received response that nobody took: no queue, no main connection but itself, nothing listed.
  if (m_responses.isUnused() && !m_main && !isIndexed() && m_forks.size() == 0) return;
  const vesk::CallScope scope;
  m_responses.clear();
  SipClientConnection* main = mainConnection();
  if (main && main != this && parentConnection() == this) main->m_responses.take(this);

  // Only a connection that the stack has listed, or one with forks, has anything to leave there.
  if (!isIndexed() && m_forks.size() == 0) return;
  if (VeskSipLib* library = VeskSipLib_SO::Instance()) {
    for (const auto& fork : m_forks) library->rzSipRemoveClientConnection(fork.get());
    library->rzSipRemoveClientConnection(this);
  }
}

void SipClientConnection::unlink() {
  if (SipDialog* dialog = rzSipGetActiveDialog()) dialog->rzSipResetConnectionReferences(this);

  if (SipClientConnection* main = mainConnection(); main && main != this) {
    SIP_TRACE("SipClientConnection::~SipClientConnection | Removing from main Conn list Main-%x            Child-%x",
              main, this);
    // It is ending already, so its owner only has to forget it.
    std::ignore = main->m_responses.take(this).release();
    main->rzSipRemoveForkedClientConn(this);
  } else if (main) {
    SIP_TRACE("SipClientConnection::~SipClientConnection | Main connection delete");
  }
  m_responses.clear();
  rzCleanForkingConnList();
}

// The forks.

void SipClientConnection::rzSipRemoveForkedClientConn(SipClientConnection* fork) {
  if (!fork) {
    SIP_ERROR("SipClientConnection::rzSipRemoveForkedClientConn | n_pSipClientConn is NULL");
    return;
  }
  if (!m_forks.take(fork).release()) return;
  SIP_TRACE("\nSipClientConnection::rzSipRemoveForkedClientConn %x removed from list of main conn = %x", fork, this);
  m_responses.take(fork);
  fork->rzSipSetMainClientConn(nullptr);
  rzSipPrintForkedConnList();
}

void SipClientConnection::rzCleanForkingConnList() {
  if (m_forks.size() == 0) {
    SIP_TRACE("SipClientConnection::rzCleanForkingConnList | List is Empty");
    return;
  }
  const vesk::CallScope scope;
  for (const auto& fork : m_forks) SIP_TRACE("\nSipClientConnection::rzCleanClientConnList = %x", fork.get());
  m_forks.clear();
}

void SipClientConnection::rzSipPrintForkedConnList() const {
  SIP_TRACE("********* FORKING Conn Link List - BEGIN *********");
  SIP_TRACE("Main Conn = %x", this);
  for (const auto& fork : m_forks) SIP_TRACE("---->%x", fork.get());
  SIP_TRACE("********* FORKING Conn Link List - END *********");
}

// Lists that the caller keeps.

int SipClientConnection::rzSipAddClientConnInList(SipClientConnection* connection, SipConnectionList** head,
                                                  SipConnectionList** tail) {
  if (!connection || !head || !tail) {
    SIP_ERROR("SipClientConnection::rzSipAddClientConnInList | Input parameter is NULL");
    return 0;
  }
  SipConnectionList* node = vesk::make<SipConnectionList>().release();
  if (!node) {
    SIP_SERIOUS("SipClientConnection::rzSipAddClientConnInList | new Failed");
    return 0;
  }
  node->m_pSipClientConn = connection;
  (*head ? (*tail)->m_pNext : *head) = node;
  *tail = node;
  SIP_TRACE("SipClientConnection::rzSipAddClientConnInList | Added the Sip Client Conn in List-> %x", connection);
  return 1;
}

int SipClientConnection::rzSipRemoveClientConnNodeInList(SipClientConnection* connection, SipConnectionList** head,
                                                         SipConnectionList** tail) {
  if (!connection) {
    SIP_SERIOUS("SipClientConnection::rzSipRemoveClientConnNodeInList | Sip Client Connection is NULL");
    return 0;
  }
  if (!head || !tail || !*head) {
    SIP_ERROR("SipClientConnection::rzSipRemoveClientConnNodeInList | Input Head and Tail pointer are NULL");
    return 0;
  }
  SipConnectionList* previous = nullptr;
  for (SipConnectionList* node = *head; node; previous = node, node = node->m_pNext) {
    if (node->m_pSipClientConn != connection) continue;
    (previous ? previous->m_pNext : *head) = node->m_pNext;
    if (*tail == node) *tail = previous;
    delete node;
    SIP_TRACE("SipClientConnection::rzSipRemoveClientConnNodeInList | Removed Sip Client Conn from List->%x",
              connection);
    return 1;
  }
  return 0;
}
