#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/Export.h"
#include "base/Memory.h"
#include "framework/inc/maf/SingletonAccessor.h"
#include "framework/maf/MafModule.h"
#include "framework/maf/RzSingletonBaseClass.h"
#include "sip/inc/stack/NotifierTypes.h"

class SipClientConnection;
class SipConnection;
class SipConnectionListener;
class SipConnectionNotifier;
class SipDialog;
class SipServerConnection;
class VeskSipLibAgent;
struct RZ_DISP_MSG_DATA;

namespace vesk {
class DispatcherPost;
class IdSource;
class StackRegistry;
}  // namespace vesk

// The SIP stack's module, one for each task: the way to the registries through which received messages find their
// notifiers and connections.
//
// The registries own nothing but the dummy notifier. Adding what is there already, or removing what is not, does no
// harm. Before Initialize and after Shutdown there are no registries: every operation then answers null, false or
// vesk::kNoNotifierSlot, as it does for a null argument.
class VESK_API VeskSipLib : public MafModule, public RzSingletonBaseClass {
 public:
  VESK_TRACKED(kSip);

  VeskSipLib();
  ~VeskSipLib() override;

  signed char GetModuleId() override { return vesk::kSipStackModuleId; }
  int Initialize() override;
  void Shutdown() override;
  void rzSipInitVeskSipLib();
  void rzSipInitVeskSip() {}

  // A running number for the logs of a new connection. It wraps.
  std::uint8_t rzSipGetConnectionCount() { return m_connectionCount++; }
  vesk::IdSource& ids() { return *m_ids; }

  // Where a whole IPC payload for the dispatcher is put together, its head first. The platform copies it before the
  // post returns, so one buffer serves every post. Whoever takes it may write the head at any time, so from then on
  // every record is made anew.
  std::vector<char>& dispatcherPayload() {
    m_isPayloadHandedOut = true;
    return m_dispatcherPayload;
  }
  // The head of that payload, which each sender fills before it posts; the same holds as for the payload.
  RZ_DISP_MSG_DATA* rzSipGetDispMsgData();
  // The stack's one buffer of 1600 bytes, all of them zeroed whatever `size` is; null when `size` is more than 1600.
  char* rzSipGetSipMsgContainer(unsigned short size);
  // The same buffer, zeroed, for a user that writes no more than `size` bytes into it.
  char* textContainer(std::size_t size);

  // Client connections.
  void rzSipAddSipClientConnection(SipClientConnection* connection);
  void rzSipRemoveClientConnection(SipClientConnection* connection);
  bool rzSipIsClientConnectionPresent(SipClientConnection* connection);
  void rzSipUpdateNotifierInClientConnList(SipConnectionNotifier* old, SipConnectionNotifier* replacement);

  // Server connections that have left their notifier and wait for their owner to delete them.
  bool rzSipAddServerConn(SipServerConnection* connection);
  bool rzSipRemoveServerConn(SipServerConnection* connection);

  // Notifiers. There are vesk::kMaxNotifiers slots; rzSipFindNotifierIndex tells whether a notifier got one.
  void rzSipAddNotifier(SipConnectionNotifier* notifier);
  void rzSipRemoveNotifier(SipConnectionNotifier* notifier);
  bool rzSipCheckValidConnectionNotifier(SipConnectionNotifier* notifier);
  std::uint32_t rzSipFindNotifierIndex(SipConnectionNotifier* notifier);
  SipConnectionNotifier* rzSipFindNotifierFromIndex(std::uint32_t index);
  // The notifier of requests that are sent without one, and of the connections of destroyed notifiers. It is made on
  // first use and takes a slot.
  SipConnectionNotifier* rzSipGetDummyNotfier();

  // Counts the connection as a user of its Call-ID (event 3), or no longer (event 4). The dispatcher hears of the first
  // user and of the last. False for another event or a connection without Call-ID.
  bool rzSipRegDeregCallId(unsigned short event, SipConnection* connection);

  // Connections are found by the Call-ID that they had when they were added, when they registered it, or at this call.
  void refile(SipConnection* connection);

  // The connection whose dialog, subscription or transaction a received request belongs to.
  SipConnection* rzSipFindMatchingConnectionExist(SipConnection* request);

  void ClearDialogPointerInConns(SipDialog* dialog);
  void rzSipClearListenerPointer(SipConnectionListener* listener);

 private:
  vesk::StackRegistry* registry() const;

  VeskSipLibAgent* m_pVeskSipLibAgent = nullptr;  // deleted through the framework, in Shutdown
  std::unique_ptr<vesk::IdSource> m_ids;
  std::vector<char> m_dispatcherPayload;
  // DispatcherPost keeps here which notifier's block the payload's head holds a copy of (0: none), with which Call-ID,
  // and which of its fields the last record changed; once the payload has been handed out, none of that counts.
  friend class vesk::DispatcherPost;
  std::uint64_t m_payloadAppVersion = 0;
  std::uint64_t m_payloadCallIdChanges = 0;
  std::uint8_t m_payloadAppChanges = 0;
  bool m_isPayloadHandedOut = false;
  std::uint8_t m_connectionCount = 0;
};

class VeskSipLib_SO : public vesk::SingletonAccessor<VeskSipLib, vesk::kSipLibSlot> {};
