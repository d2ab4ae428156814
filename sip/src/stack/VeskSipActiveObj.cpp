// The messages of the SIP stack's port.

#include "sip/inc/stack/VeskSipActiveObj.h"

#include <string>
#include <utility>
#include <vector>

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "base/Record.h"
#include "framework/maf/MafMessage.h"
#include "framework/mirel/MirelConfig.h"
#include "platform/KelIpc.h"
#include "sip/inc/connection/IdSource.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/StackRegistry.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"

using namespace vesk;

namespace {

// The identity heads the payloads that carry one, so this is also the offset of the fields behind
// it.
constexpr std::size_t kIdentitySize = sizeof(RZ_DISP_APP_IDENTITY);

// The application identity with which the payload begins.
std::string identityOf(std::span<const std::uint8_t> payload) {
  // The payload must hold at least kIdentitySize - 1 bytes, as first() does not check. Callers
  // test the length before they come here. The last byte of the field is left out of the text.
  return std::string(fieldText(asText(payload.first(kIdentitySize - 1))));
}

// Logs and returns the failure code, so that a handler can end with it in one statement.
int dropShortPayload() {
  SIP_ERROR("VeskSipActiveObj::ProcessMessage | n_rMessage.GetBufp() failed");
  return kMafFailed;
}

// Timer IDs and message IDs are both looked up here, so they share one range of numbers. Null
// means that the owner has gone or that there is no stack.
SipConnection* ownerOf(std::uint32_t id) {
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  return stack ? stack->ids().owner(id) : nullptr;
}

}  // namespace

// Runs while the registry is still whole, since listeners and connections reached from shutDown
// may call back into it.
VeskSipActiveObj::~VeskSipActiveObj() { m_registry.shutDown(); }

// Does no SIP work itself. It copies the message and queues it to the stack's own port, where
// ProcessMessage handles it later.
void VeskSipActiveObj::handleIPCMessage(NetConnProfile* /*profile*/, KelnetNetAddr* peer, void* message,
                                        void* userData) {
  if (!message || !userData) {
    SIP_ERROR("VeskSipActiveObj::handleIPCMessage | n_pMafMessage == RZ_NULL || n_pUserData == RZ_NULL");
    return;
  }
  // userData has to be the notifier whose connection received the message, as the cast cannot
  // check it. Messages from any other peer than its dispatcher end here.
  if (!static_cast<const SipConnectionNotifier*>(userData)->isDispatcher(peer)) {
    SIP_ERROR("VeskSipActiveObj::handleIPCMessage | The sender is not the dispatcher");
    return;
  }

  const auto& header = *static_cast<const KelIpcHeader*>(message);
  const auto* payload = static_cast<const uint8_t*>(header.payload);
  // A null payload is accepted only with length 0, which gives an empty message. With any other
  // length there is nothing to copy from, and the message is dropped.
  auto queued = payload || header.payloadLength == 0 ? MafMessage::withCopy({payload, header.payloadLength}) : nullptr;
  if (!queued) {
    SIP_ERROR("VeskSipActiveObj::handleIPCMessage | pMafMessage->GetBufp() failed");
    return;
  }
  queued->setParam(header.param1);
  queued->setObject(header.param2);
  queued->SetPriority(static_cast<unsigned char>(header.priority));
  // Sender and receiver are both the stack's port. The message ID is kept as it came, because
  // ProcessMessage chooses the handler by it.
  queued->SetAddr(kSipStackPort, kSipStackPort, header.protocol, header.messageId);
  // Ownership passes on with the move, so queued must not be used after this, whether sending
  // worked or not.
  if (!MafMessage::sendOrDelete(std::move(queued))) {
    SIP_ERROR("VeskSipActiveObj::handleIPCMessage | pMafMessage->Send() failed");
  }
}

// Dispatches one queued message. An ID that matches no case is ignored and still counts as
// handled.
int VeskSipActiveObj::ProcessMessage(MafMessage& message) {
  const CallScope scope;
  // The expiry of a timer is not one of the FromDispatcher values, so it is tested before the
  // switch.
  if (message.messageId() == kTimerExpiredMessage) {
    rzProcessTimerFiredMsg(static_cast<int>(message.param()));
    return kMafOk;
  }
  switch (static_cast<FromDispatcher>(message.messageId())) {
    case FromDispatcher::kSipMessage:
      return onSipMessage(message.param(), message.data());
    case FromDispatcher::kQueryPendingCount:
      return onPendingCountQuery(message.param(), message.data());
    case FromDispatcher::kConfigChanged:
      return onConfigChanged();
    case FromDispatcher::kDeleteTransactions:
      rzSipDeleteAllTransactions(message.param());
      return kMafOk;
    case FromDispatcher::kMessageSent:
      return onMessageSent(message.data());
    case FromDispatcher::kTcpFailed:
      return rzSipSearchPendingTransactionsOnTCP(message.data());
  }
  return kMafOk;
}

// A timer may fire after its connection has gone; there is then no owner, and the message is only
// logged.
void VeskSipActiveObj::rzProcessTimerFiredMsg(int timerId) {
  if (SipConnection* owner = ownerOf(static_cast<std::uint32_t>(timerId))) {
    owner->rzSipProcessTimerExpireMsg(timerId);
  } else {
    SIP_ERROR("VeskSipActiveObj::rzSipGetSipServerConnByTimerId Dint find the Server Connection matching the timer ID");
  }
}

int VeskSipActiveObj::onSipMessage(std::uint32_t notifierIndex, Payload payload) {
  // Behind the identity come the text, its NUL, and the flag for the old security association.
  if (payload.size() <= kIdentitySize + 2) return dropShortPayload();
  // The text keeps its NUL and only the flag is cut off: a payload of N + 3 bytes gives 2 bytes of
  // text, one character and the NUL.
  const std::string_view text = asText(payload.subspan(kIdentitySize, payload.size() - kIdentitySize - 1));
  // Set before framing and handling, and possibly to null, so code that reads the active notifier
  // must allow for that.
  m_registry.setActiveNotifier(findAddressee(notifierIndex, payload));

  if (Owned<SipConnection> received = rzSipMessageFraming(text)) {
    // The log gets the text without the NUL.
    const std::string_view logged = text.substr(0, text.size() - 1);
    if (received->isIncoming()) {
      received->rzSipSetIsServTransOnOldSA(payload.back());
      // A request becomes a connection of its own, so ownership is handed on. A response is only
      // lent to its handler, and the object that carried it is deleted at the end of this block.
      rzReceiveIncomingRequests(asRequest(std::move(received)), logged);
    } else {
      rzReceiveIncomingResponse(static_cast<SipClientConnection&>(*received), logged);
    }
  } else {
    SIP_ERROR("VeskSipActiveObj::ProcessMessage| rzSipMessageFraming returns null");
  }
  SIP_TRACE("VeskSipActiveObj::ProcessMessage| RzSipNewSipMessageId done");
  return kMafOk;
}

// The index in a message counts from 1 and slots from 0, so index 1 means slot 0. When the slot is
// free or does not exist, the application identity decides.
SipConnectionNotifier* VeskSipActiveObj::findAddressee(std::uint32_t notifierIndex, Payload payload) const {
  SIP_TRACE("VeskSipActiveObj::ProcessMessage | received APP Identity %s", identityOf(payload));
  // The index 0, of a notifier that was never given one, wraps to a slot that does not exist.
  const std::uint32_t slot = notifierIndex - 1;
  if (SipConnectionNotifier* notifier = m_registry.notifierAt(slot)) {
    SIP_TRACE("VeskSipActiveObj::ProcessMessage | Valid Notifier=%x Idx = %d", notifier, slot);
    return notifier;
  }
  // The search is limited to notifiers of the kMirelNormal configuration.
  SipConnectionNotifier* notifier = rzSipFindNotifierByAppIdentity(identityOf(payload).c_str(), kMirelNormal);
  if (!notifier) SIP_ERROR("VeskSipActiveObj::ProcessMessage| m_pActiveSipConnNotifier == RZ_NULL");
  return notifier;
}

// Configuration and identity must both match; if several notifiers do, the one in the lowest slot
// is taken.
SipConnectionNotifier* VeskSipActiveObj::rzSipFindNotifierByAppIdentity(const char* identity,
                                                                        std::uint32_t configId) const {
  SIP_TRACE("VeskSipActiveObj::rzSipFindNotifierByAppIdentity | %s", identity);
  for (std::uint32_t slot = 0; slot < kMaxNotifiers; ++slot) {
    SipConnectionNotifier* notifier = m_registry.notifierAt(slot);
    if (notifier && notifier->GetMirelConfigId() == configId && notifier->IsAppIdPresent(identity)) return notifier;
  }
  SIP_ERROR("VeskSipActiveObj::rzSipFindNotifierByAppIdentity | No notifier matched");
  return nullptr;
}

// The dispatcher asks before it takes a security association down.
int VeskSipActiveObj::onPendingCountQuery(std::uint32_t configId, Payload payload) {
  SIP_TRACE("VeskSipActiveObj::ProcessMessage | RzVeskQueryPendingTransId");
  // The port follows directly behind the identity. If it can be read, the payload is also long
  // enough for identityOf below.
  const auto port = readField<std::uint16_t>(payload, kIdentitySize);
  if (!port) return dropShortPayload();

  SipConnectionNotifier* notifier = rzSipFindNotifierByAppIdentity(identityOf(payload).c_str(), configId);
  m_registry.setActiveNotifier(notifier);
  // With no notifier there is nobody to send the count through, so the query fails unanswered. A
  // send that fails further down is only logged.
  if (!notifier) return kMafFailed;
  if (notifier->rzSipSendPendingTransCount(pendingTransactionCount(*port)) != 1) {
    SIP_ERROR("VeskSipActiveObj::ProcessMessage | SipConnNotifier SendPendingTransCount FAIL");
  }
  return kMafOk;
}

// 1 for any number of client transactions on the port; without those, the number of notifiers that use it.
unsigned short VeskSipActiveObj::pendingTransactionCount(unsigned short port) const {
  // Port 0 is answered with 0 without asking any connection.
  if (port == 0) {
    SIP_ERROR("VeskSipActiveObj::ProcessMessage | PendingTransaction count negative becoz of earlier error");
    SIP_ERROR("VeskSipActiveObj::ProcessMessage | PendingTransaction count changed to 0");
    return 0;
  }
  for (const SipClientConnection* client : m_registry.clients()) {
    // One hit settles the answer, and the notifiers are not asked. Three client transactions give
    // 1; none, with two notifiers that each report 1, give 2.
    if (client->rzSipGetNumTransByPort(port) > 0) return 1;
  }
  int count = 0;
  m_registry.forEachNotifier(
      [&](const SipConnectionNotifier& notifier) { count += notifier.rzSipFetchPendingTransCount(port); });
  return static_cast<unsigned short>(count);
}

int VeskSipActiveObj::onConfigChanged() {
  SIP_TRACE("VeskSipActiveObj::ProcessMessage | RzVeskUpdateMirelConfigId");
  // Without the configuration object the notifiers keep the ports they have.
  if (!MirelConfig_SO::Instance()) {
    SIP_SERIOUS("VeskSipActiveObj::ProcessMessage | Critical member NULL");
    return kMafFailed;
  }
  m_registry.forEachNotifier([](SipConnectionNotifier& notifier) { notifier.UpdateSharedConfigServerPorts(); });
  return kMafOk;
}

// Works in three steps: stop the client transactions, stop those of the servers, then report to
// the clients that were left waiting.
void VeskSipActiveObj::rzSipDeleteAllTransactions(std::uint32_t configId) {
  SIP_TRACE("VeskSipActiveObj::rzSipDeleteAllTransactions | configuration %d", configId);
  std::vector<std::pair<Weak<SipClientConnection>, short>> abandoned;
  m_registry.clients().forEach([&](SipClientConnection& client) {
    if (!client.notifier()) SIP_ERROR("VeskSipActiveObj::rzSipDeleteAllTransactions() pSccNotifier is null");
    // A client without a notifier has no configuration to compare, so it is logged above and
    // abandoned whatever configId says.
    if (client.notifier() && client.configId() != configId) return;
    // The status is saved for the report below. The client is held weakly, since an earlier report
    // may have ended it.
    if (const auto status = client.abandonTransactions()) abandoned.emplace_back(&client, *status);
  });
  m_registry.forEachNotifier([configId](SipConnectionNotifier& notifier) {
    if (notifier.GetMirelConfigId() == configId) notifier.rzSipTerminateAllServerConnTransactions();
  });
  // Only now, since a listener may start requests or end others.
  for (const auto& [client, status] : abandoned) {
    if (client) client->reportAbandoned(status);
  }
}

int VeskSipActiveObj::onMessageSent(Payload payload) {
  const auto report = readField<SipMsgToDispatcher>(payload);
  if (!report) return dropShortPayload();
  SIP_TRACE("VeskSipActiveObj::ProcessMessage | RzSipTrackPacketEvent for MsgId: %d", report->messageId);

  SipConnection* sender = ownerOf(report->messageId);
  if (m_registry.clients().empty()) {
    SIP_ERROR("VeskSipActiveObj::rzSipSetMsgSentOnTransaction | m_pClientConnListHead NULL");
  } else if (!sender || !sender->isOutgoing() || sender->rzSipSetMsgSentStatus(report->messageId) != 1) {
    SIP_TRACE("VeskSipActiveObj::rzSipSetMsgSentOnTransaction | No Connection/Transaction found with sent MsgId: %d",
              report->messageId);
  }
  return kMafOk;
}

int VeskSipActiveObj::rzSipSearchPendingTransactionsOnTCP(Payload payload) {
  const auto report = readField<SipMsgToDispatcher>(payload);
  if (!report) return dropShortPayload();
  SIP_TRACE("rzSipSearchPendingTransactionsOnTCP | localport: %d, remoteport: %d", report->localPort,
            report->remotePort);
  // The report names ports and no connection, so each client gets both and looks for its own
  // transactions.
  m_registry.clients().forEach([&report](SipClientConnection& client) {
    client.rzSipFindPendingTransactionsOnTCP(report->localPort, report->remotePort);
  });
  return kMafOk;
}
