/*
 * Forms the entry to the SIP stack and passes calls on to the registry that the agent holds.
 * Initialize creates the agent and Shutdown gives it up; outside that span registry() is null, and
 * calls that need it do nothing or return null, false or kNoNotifierSlot. The pointer checks are
 * made here, because the registry takes references. The module also owns the source of IDs and a
 * single payload block for messages to the dispatcher.
 */
#include "sip/inc/stack/VeskSipLib.h"

#include <new>

#include "base/Log.h"
#include "base/Retire.h"
#include "sip/inc/connection/DispatcherRecords.h"
#include "sip/inc/connection/IdSource.h"
#include "sip/inc/connection/SipListeners.h"
#include "sip/inc/stack/VeskSipActiveObj.h"
#include "sip/inc/stack/VeskSipLibAgent.h"
#include "sip/inc/transaction/SipClientConnection.h"

using namespace vesk;

VeskSipLib::VeskSipLib() : m_ids(std::make_unique<IdSource>()), m_dispatcherPayload(sizeof(RZ_DISP_MSG_DATA)) {
  // The payload's storage comes from the allocator, aligned for any record; its head is made there, zeroed.
  ::new (m_dispatcherPayload.data()) RZ_DISP_MSG_DATA{};
  // A failure is only logged, and the object exists all the same; rzSipInitVeskSipLib can repeat
  // the registration.
  if (Register() != kMafOk) SIP_ERROR("VeskSipLib::VeskSipLib | Register FAIL");
}

// Each call returns the same block and notes that it was handed out, so what one caller writes is
// seen and overwritten by the next. The record was created in the constructor, and std::launder
// gives valid access to it from the raw storage.
RZ_DISP_MSG_DATA* VeskSipLib::rzSipGetDispMsgData() {
  m_isPayloadHandedOut = true;
  return std::launder(reinterpret_cast<RZ_DISP_MSG_DATA*>(m_dispatcherPayload.data()));
}

VeskSipLib::~VeskSipLib() {
  // The call is qualified because a destructor cannot reach an override of a derived class anyway.
  // It is skipped if Shutdown has run already, since that clears the pointer.
  if (m_pVeskSipLibAgent) VeskSipLib::Shutdown();
  if (Deregister() != kMafOk) SIP_ERROR("VeskSipLib::~VeskSipLib | Deresiter FAIL");
}

void VeskSipLib::rzSipInitVeskSipLib() {
  if (Register() != kMafOk) SIP_ERROR("VeskSipLib::rzSipInitVeskSipLib | Register FAIL");
}

int VeskSipLib::Initialize() {
  // A second call keeps the existing agent and everything in its registry.
  if (m_pVeskSipLibAgent) return kMafOk;
  // From here on a plain pointer refers to the agent. Shutdown ends it through DestroyAgent and
  // never deletes it directly.
  m_pVeskSipLibAgent = make<VeskSipLibAgent>().release();
  // A failed registration is logged, but Initialize still returns kMafOk.
  if (RegisterActObjIdByProtoId(kSipStackProtocol, kSipStackPort) == kMafFailed) {
    SIP_ERROR("VeskSipLib::Initialize | Register Active Object by ID FAIL");
  }
  return kMafOk;
}

void VeskSipLib::Shutdown() {
  // What the registry deletes reaches it through this module, so it is emptied while the agent is still there.
  if (StackRegistry* known = registry()) known->shutDown();
  // Cleared before the agent is destroyed, so that calls made during its destruction find no
  // registry instead of one that is half gone.
  m_pVeskSipLibAgent = nullptr;
  if (DestroyAgent(kSipStackPort) != kMafOk) SIP_ERROR("VeskSipLib::Shutdown | Destroy Agent FAIL");
}

// The result can change from one call to the next, so callers ask each time and do not store it.
StackRegistry* VeskSipLib::registry() const { return m_pVeskSipLibAgent ? &m_pVeskSipLibAgent->registry() : nullptr; }

// For callers that may write anywhere in the block. The buffer is the same one that textContainer
// lends, and each request to either clears it.
char* VeskSipLib::rzSipGetSipMsgContainer(unsigned short size) {
  if (registry()) return registry()->messageContainer(size);
  SIP_ERROR("VeskSipLib::rzSipGetSipMsgContainer | m_pVeskSipLibAgent is NULL");
  return nullptr;
}

// For callers that keep to size bytes, which leaves less to clear the next time.
char* VeskSipLib::textContainer(std::size_t size) {
  if (registry()) return registry()->messageContainerFor(size);
  SIP_ERROR("VeskSipLib::rzSipGetSipMsgContainer | m_pVeskSipLibAgent is NULL");
  return nullptr;
}

void VeskSipLib::rzSipAddSipClientConnection(SipClientConnection* connection) {
  // Returning the void call leaves the method on success, so the line below is reached only when a
  // pointer is missing.
  if (connection && registry()) return registry()->addClient(*connection);
  SIP_ERROR("VeskSipLib::rzSipAddSipClientConnection || n_pSipConn/m_pVeskSipLibAgent NULL");
}

void VeskSipLib::rzSipRemoveClientConnection(SipClientConnection* connection) {
  if (connection && registry()) registry()->removeClient(*connection);
}

bool VeskSipLib::rzSipIsClientConnectionPresent(SipClientConnection* connection) {
  return registry() && registry()->clients().contains(connection);
}

void VeskSipLib::rzSipUpdateNotifierInClientConnList(SipConnectionNotifier* old, SipConnectionNotifier* replacement) {
  if (registry()) return registry()->rzSipUpdateNotifierInClientConnList(old, replacement);
  SIP_ERROR("VeskSipLib::rzSipUpdateNotifierInClientConnList || m_pVeskSipLibAgent is NULL");
}

// True means that the registry received the connection, not that it was listed: one that a
// notifier still holds stays where it is.
bool VeskSipLib::rzSipAddServerConn(SipServerConnection* connection) {
  if (!connection || !registry()) {
    SIP_ERROR("VeskSipLib::rzSipAddServerConn || n_pServConn or  m_pVeskSipLibAgent are NULL");
    return false;
  }
  registry()->addClosedServer(*connection);
  return true;
}

// True even if the connection was not among the closed ones; false only if it or the registry is
// missing.
bool VeskSipLib::rzSipRemoveServerConn(SipServerConnection* connection) {
  if (!connection || !registry()) {
    SIP_ERROR("VeskSipLib::rzSipRemoveServerConn || n_pServConn or  m_pVeskSipLibAgent are NULL");
    return false;
  }
  registry()->removeClosedServer(*connection);
  return true;
}

// Nothing tells the caller that all slots were taken. rzSipCheckValidConnectionNotifier shows
// whether the notifier got one.
void VeskSipLib::rzSipAddNotifier(SipConnectionNotifier* notifier) {
  if (notifier && registry()) return registry()->addNotifier(*notifier);
  SIP_ERROR("VeskSipLib::rzSipAddNotifier || n_pSipConn && m_pVeskSipLibAgent are NULL");
}

void VeskSipLib::rzSipRemoveNotifier(SipConnectionNotifier* notifier) {
  if (notifier && registry()) return registry()->removeNotifier(*notifier);
  SIP_ERROR("VeskSipLib::rzSipRemoveNotifier || n_pSipConn && m_pVeskSipLibAgent are NULL");
}

bool VeskSipLib::rzSipCheckValidConnectionNotifier(SipConnectionNotifier* notifier) {
  if (!registry()) {
    SIP_ERROR("VeskSipLib::rzSipCheckValidConnectionNotifier | m_pVeskSipLibAgent is NULL");
    return false;
  }
  if (!notifier) {
    SIP_ERROR("VeskSipActiveObj::rzSipCheckValidConnectionNotifier | n_pSipConnNotifier is NULL");
    return false;
  }
  // Valid means registered in a slot, nothing more.
  return registry()->slotOf(notifier) != kNoNotifierSlot;
}

// Slots count from 0, whereas the index in a received SIP message is one higher. kNoNotifierSlot
// stands for a missing argument and for an unregistered notifier alike.
std::uint32_t VeskSipLib::rzSipFindNotifierIndex(SipConnectionNotifier* notifier) {
  if (notifier && registry()) return registry()->slotOf(notifier);
  SIP_ERROR("VeskSipLib::rzSipFindNotifierIndex | %s is NULL", notifier ? "m_pVeskSipLibAgent" : "n_pSipConnNotifier");
  return kNoNotifierSlot;
}

// Takes a slot counted from 0, as rzSipFindNotifierIndex returns it. A free slot gives null as
// well.
SipConnectionNotifier* VeskSipLib::rzSipFindNotifierFromIndex(std::uint32_t index) {
  if (registry()) return registry()->notifierAt(index);
  SIP_ERROR("VeskSipLib::rzSipFindNotifierFromIndex | m_pVeskSipLibAgent is NULL");
  return nullptr;
}

SipConnectionNotifier* VeskSipLib::rzSipGetDummyNotfier() {
  if (registry()) return registry()->dummyNotifier();
  SIP_ERROR("VeskSipLib::rzSipGetDummyNotfier || m_pVeskSipLibAgent is NULL");
  return nullptr;
}

bool VeskSipLib::rzSipRegDeregCallId(unsigned short event, SipConnection* connection) {
  if (!connection) SIP_ERROR("VeskSipActiveObj::rzSipRegDeregCallId : n_pConnection is null");
  // The order matters: both pointers are tested before the connection is dereferenced.
  return connection && registry() && registry()->rzSipRegDeregCallId(event, *connection);
}

void VeskSipLib::refile(SipConnection* connection) {
  if (connection && registry()) registry()->refile(*connection);
}

// Unlike its neighbours this search belongs to the active object, so that pointer is checked too.
// Null means either a missing object, which is logged, or whatever the search itself returned.
SipConnection* VeskSipLib::rzSipFindMatchingConnectionExist(SipConnection* request) {
  if (!request) {
    SIP_ERROR("VeskSipLib::rzSipFindMatchingConnectionExist | n_pSipNewConnection is NULL");
  } else if (!m_pVeskSipLibAgent) {
    SIP_ERROR("VeskSipLib::rzSipFindMatchingConnectionExist | m_pVeskSipLibAgent is NULL");
  } else if (!m_pVeskSipLibAgent->activeObject()) {
    SIP_ERROR("VeskSipLibAgent::rzSipFindMatchingConnectionExist | m_pVeskSipActiveObj is NULL");
  } else {
    return m_pVeskSipLibAgent->activeObject()->rzSipFindRequestMatchingConnection(*request);
  }
  return nullptr;
}

void VeskSipLib::ClearDialogPointerInConns(SipDialog* dialog) {
  if (!dialog) SIP_ERROR("VeskSipLib::ClearDialogPointerInConns :: Input parameter is null");
  if (dialog && registry()) registry()->ClearDialogPointerInConns(*dialog);
}

void VeskSipLib::rzSipClearListenerPointer(SipConnectionListener* listener) {
  if (!listener) {
    SIP_ERROR("VeskSipLib::rzSipClearListenerPointer :: Input parameter is null");
    return;
  }
  SIP_TRACE("VeskSipActiveObj::rzSipClearListenerPointer()");
  // The listener withdraws itself and no connection is visited, so this works without an agent
  // too.
  listener->withdraw();
}
