// A notifier's list of received requests, and the lookups in it.

#include <algorithm>
#include <optional>
#include <string>

#include "base/BoundedCopy.h"
#include "base/FlatMap.h"
#include "base/Log.h"
#include "base/Record.h"
#include "base/Text.h"
#include "platform/KelNet.h"
#include "sip/inc/connection/IdSource.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/inc/transaction/SipServerConnection.h"

using namespace vesk;

namespace {

SipConnection* found(const char* kind, SipConnection* connection) {
  if (connection) {
    SIP_TRACE("SipConnectionNotifier::rzSipFindMatchingServerConn | Found %smatching Server Connection %x", kind,
              connection);
  }
  return connection;
}

// The address that the request came from, which the transport writes into the top Via when the sent-by does not name
// it (RFC 3261, 18.2.1).
// An address literal is read, since it can be written in more than one way (RFC 5952, 2).
std::size_t sourceKeyOf(const SipServerConnection& request) {
  const std::optional<Via>& via = request.topVia();
  if (!via) return 0;
  const std::string_view host = via->received.empty() ? via->host : via->received;
  const KelNetAddr address = addressOfLiteral(*via, host);
  if (address.type == kKelIpUnknown) return hashText(withoutBrackets(host));
  // The type is part of the key: an IPv4 address has the leading bytes of some IPv6 address.
  return hashText(asText(bytesOf(address)));
}

bool refusePrack(const char* reason) {
  SIP_ERROR("SipConnectionNotifier::rzSipValidatePrackRequest | %s", reason);
  return false;
}

}  // namespace

SipServerConnection* SipConnectionNotifier::acceptAndOpen() {
  SIP_TRACE("SipConnectionNotifier::acceptAndOpen | this = %x", this);
  VeskSetLastErrorCode(kErrGeneral);
  return m_currentRequest;
}

bool SipConnectionNotifier::rzSipAddServerConn(SipServerConnection* connection) {
  if (!connection) {
    SIP_ERROR("SipConnectionNotifier::rzSipAddServerConn :: Input param n_pServerConn is NULL");
    return false;
  }
  // A connection takes itself out of the list of its notifier, so it must not be in another.
  SipConnectionNotifier* previous = connection->notifier();
  if (previous && previous != this) previous->unlist(connection);
  // Nor among the stack's closed ones, which hold it by the same place.
  if (connection->indexLink().index && !m_requests.contains(connection)) {
    if (VeskSipLib* stack = VeskSipLib_SO::Instance()) stack->rzSipRemoveServerConn(connection);
  }
  if (!m_requests.contains(connection)) {
    connection->setHeldShare(sourceKeyOf(*connection), connection->hasMethod("INVITE") ? kHeldWeightOfInvite : 1);
  }
  list(*connection);
  return true;
}

void SipConnectionNotifier::list(SipServerConnection& connection) {
  if (connection.notifier() != this) connection.rzSipSetConnNotifier(this);
  if (!m_requests.contains(&connection)) {
    m_heldWeight += connection.heldWeight();
    m_heldFromSource[connection.sourceKey()] += connection.heldWeight();
  }
  m_requests.file(&connection, connection.callId());
  m_currentRequest = &connection;
}

SipServerConnection* SipConnectionNotifier::rzSipCreateServerConnAndAddToList() {
  SIP_TRACE("SipConnectionNotifier::rzSipCreateServerConnAndAddToList | BEFORE");
  rzSipPrintLinkList();
  SipServerConnection* connection = make<SipServerConnection>(this).release();
  rzSipAddServerConn(connection);
  SIP_TRACE("SipConnectionNotifier::rzSipCreateServerConnAndAddToList | AFTER");
  rzSipPrintLinkList();
  return connection;
}

bool SipConnectionNotifier::unlist(SipServerConnection* connection) {
  if (!m_requests.remove(connection)) return false;
  m_heldWeight -= connection->heldWeight();
  const auto held = m_heldFromSource.find(connection->sourceKey());
  if (held != m_heldFromSource.end() && (held->second -= connection->heldWeight()) == 0) m_heldFromSource.erase(held);
  m_currentRequest = m_requests.newest();
  return true;
}

// An empty notifier takes the list of another whole, with the weights that its requests hold.
void SipConnectionNotifier::takeAllRequests(SipConnectionNotifier& previous) {
  if (previous.m_requests.empty()) return;
  for (SipServerConnection* request : previous.m_requests) request->rzSipSetConnNotifier(this);
  m_requests.takeAll(previous.m_requests);
  m_heldWeight = std::exchange(previous.m_heldWeight, 0);
  m_heldFromSource = std::exchange(previous.m_heldFromSource, {});
  previous.m_currentRequest = nullptr;
  m_currentRequest = m_requests.newest();
}

bool SipConnectionNotifier::isBeyondHeldRequests(const SipServerConnection& request) const {
  const auto found = m_heldFromSource.find(request.sourceKey());
  const std::size_t held = found == m_heldFromSource.end() ? 0 : found->second;
  // An address alone may take the whole table: behind an IMS proxy every request comes from the proxy's. Once another
  // address holds requests too, each keeps to its share. The request itself is counted already.
  const bool isShared = m_heldFromSource.size() > 1;
  const std::size_t share = std::max<std::size_t>(1, m_mostHeldRequests / kSourcesSharingHeldRequests);
  if (isShared && held > share) return true;
  if (m_heldWeight <= m_mostHeldRequests) return false;
  // A full table still takes a little from an address that holds little, so that a flood from several addresses turns
  // away their requests before those of another caller.
  const std::size_t reserve = m_mostHeldRequests / kPartsOfTableInReserve;
  const std::size_t light = std::max(kHeldWeightOfInvite, m_mostHeldRequests / kPartsOfTableForALightSource);
  return held > light || m_heldWeight > m_mostHeldRequests + reserve;
}

void SipConnectionNotifier::rzSipRemoveServerConnection(SipServerConnection* connection) {
  SIP_TRACE("SipConnectionNotifier::rzSipRemoveServerConnection - this = %x, SC:%x", this, connection);
  if (!unlist(connection)) return;
  if (VeskSipLib* stack = VeskSipLib_SO::Instance()) {
    stack->rzSipAddServerConn(connection);
  } else {
    SIP_SERIOUS("SipConnectionNotifier::rzSipRemoveServerConnection() pVeskSipLib is NULL");
  }
  rzSipPrintLinkList();
}

bool SipConnectionNotifier::rzSipIsServerConnPresent(const SipServerConnection* connection) const {
  return m_requests.contains(connection);
}

const SharedText* SipConnectionNotifier::refile(SipServerConnection& connection) {
  if (!m_requests.contains(&connection)) return nullptr;
  m_requests.file(&connection, connection.callId());
  return m_requests.callIdOf(connection);
}

int SipConnectionNotifier::rzSipGetServerCountByCallId(const char* wanted) const {
  return static_cast<int>(m_requests.withCallId(viewOf(wanted)).size());
}

SipServerConnection* SipConnectionNotifier::rzSipGetSipServerConnByTimerId(int timerId) const {
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  SipConnection* owner = stack ? stack->ids().owner(static_cast<std::uint32_t>(timerId)) : nullptr;
  auto* server = owner && owner->isIncoming() ? static_cast<SipServerConnection*>(owner) : nullptr;
  if (!m_requests.contains(server)) {
    SIP_ERROR("SipConnectionNotifier::rzSipGetSipServerConnByTimerId | Returning NULL");
    return nullptr;
  }
  SIP_TRACE("SipConnectionNotifier::rzSipGetSipServerConnByTimerId | ServerConnection = %x", server);
  return server;
}

void SipConnectionNotifier::rzSipUpdateNotifierInServerConnList(SipConnectionNotifier* other) {
  if (other == this) return;
  if (other && other->m_requests.empty()) {
    other->takeAllRequests(*this);
    return;
  }
  // A request keeps the share of its source address: it came from where it came from, whoever lists it.
  while (SipServerConnection* request = m_requests.oldest()) {
    unlist(request);
    request->rzSipSetConnNotifier(nullptr);
    if (other) other->list(*request);
  }
}

void SipConnectionNotifier::rzSipTerminateAllServerConnTransactions() {
  const CallScope scope;
  m_requests.forEach([](SipServerConnection& request) { request.rzSipTerminateAllTransactions(); });
}

void SipConnectionNotifier::rzSipClearListenerPointer(SipConnectionListener* gone) {
  for (SipServerConnection* request : m_requests) {
    if (request->listener() == gone) request->rzSipSetConnListener(nullptr);
  }
}

void SipConnectionNotifier::ClearDialogPointerInConns(SipDialog* dialog) {
  if (!dialog) {
    SIP_ERROR("SipConnectionNotifier::ClearDialogPointerInConns | Input parameter is null");
    return;
  }
  SIP_TRACE("SipConnectionNotifier::ClearDialogPointerInConns | n_pSipDialog = %x", dialog);
  const CallScope scope;
  m_requests.forEach([dialog](SipServerConnection& request) {
    if (request.rzSipGetActiveDialog() == dialog) request.rzSetDialog(nullptr);
  });
}

void SipConnectionNotifier::rzSipCleanAllNodes() {
  SIP_TRACE("SipConnectionNotifier::rzSipCleanAllNodes | this = %x", this);
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  if (!stack) {
    SIP_SERIOUS("SipConnectionNotifier::rzSipCleanAllNodes | pVeskSipLib is Null");
    VeskSetLastErrorCode(kErrNoMemory);
  }
  if (SipConnectionNotifier* dummy = stack && !m_isDummy ? stack->rzSipGetDummyNotfier() : nullptr) {
    rzSipUpdateNotifierInServerConnList(dummy);
  } else {
    rzSipCleanAllServerConnections();
  }
}

void SipConnectionNotifier::rzSipCleanAllServerConnections() {
  const CallScope scope;
  while (SipServerConnection* request = m_requests.oldest()) {
    // Unlisted first, it leaves no keep-alive connection in its place.
    unlist(request);
    request->retire();
  }
}

void SipConnectionNotifier::rzSipPrintLinkList() const {
  m_requests.trace("\n ********* SipConnectionNotifier::rzSipPrintLinkList - BEGIN *********\n", "m_pHead = %x", "%x->",
                   "\n ********* SipConnectionNotifier::rzSipPrintLinkList  - END *********\n");
}

// --- Matching ---

SipServerConnection* SipConnectionNotifier::rzSipFindExistingConnection(SipServerConnection* request) const {
  SIP_TRACE("SipConnectionNotifier::rzSipFindExistingConnection | Enter");
  if (!request) {
    SIP_ERROR("SipConnectionNotifier::rzSipFindExistingConnection | Input parameter is NULL");
    return nullptr;
  }
  return findExistingConnection(*request, m_requests.withCallId(request->callId()));
}

SipServerConnection* SipConnectionNotifier::findExistingConnection(const SipServerConnection& request,
                                                                   RequestsOfCall call) const {
  const std::string_view sequence = request.headerValue("CSeq");
  if (request.callId().empty() || sequence.empty()) {
    SIP_TRACE("SipConnectionNotifier::rzSipFindExistingConnection | Call-ID/CSeq not found");
    return nullptr;
  }

  for (SipServerConnection* listed : call) {
    if (listed->isDialogAliveConnection()) {
      SIP_TRACE("SipConnectionNotifier::rzSipFindExistingConnection | Skipping DialogAliveConn %x", listed);
    } else if (listed != &request && listed->headerValue("CSeq") == sequence) {
      const std::string_view branch = listed->topViaBranch();
      if (!branch.empty() && branch == request.topViaBranch()) {
        SIP_TRACE("SipConnectionNotifier::rzSipFindExistingConnection | Found Existing serverconnection %x", listed);
        return listed;
      }
      SIP_TRACE("SipConnectionNotifier::rzSipFindExistingConnection | branch did not match");
    }
  }
  SIP_TRACE("SipConnectionNotifier::rzSipFindExistingConnection | No Existing Connection is Found");
  return nullptr;
}

SipConnection* SipConnectionNotifier::rzSipFindMatchingServerConn(SipConnection* request) const {
  if (!request) {
    SIP_ERROR("SipConnectionNotifier::rzSipFindMatchingServerConn | n_pSipNewConnection parameter is NULL");
    return nullptr;
  }
  SIP_TRACE("SipConnectionNotifier::rzSipFindMatchingServerConn | n_pSipNewConnection = %x", request);
  return findMatchingServerConn(*request, m_requests.withCallId(request->callId()));
}

SipConnection* SipConnectionNotifier::findMatchingServerConn(SipConnection& request, RequestsOfCall call) const {
  if (request.method().empty()) return nullptr;

  for (SipServerConnection* listed : call) {
    if (listed->method().empty()) continue;
    if (SipConnection* matching = matchListed(*listed, request)) return matching;
  }
  SIP_TRACE("SipConnectionNotifier::rzSipFindMatchingServerConn | Found No matching Server Connection");
  return nullptr;
}

// After waiting for DNS, the request is in the list itself.
SipConnection* SipConnectionNotifier::matchListed(SipServerConnection& listed, SipConnection& request) const {
  if (request.hasMethod("ACK")) {
    const bool isAcknowledged = listed.hasMethod("INVITE") && rzSipCheckACKMacthingServerConn(&listed, &request);
    return found("ACK ", isAcknowledged ? &listed : nullptr);
  }
  if (request.hasMethod("CANCEL")) {
    const bool isCancelled = &listed != &request && isTransactionSlot(listed.rzSipValidateTransaction(&request));
    return found("CANCEL ", isCancelled ? &listed : nullptr);
  }

  SipDialog* dialog = listed.rzSipGetActiveDialog();
  if (!dialog || dialog->rzSipIsSameDialog(&request) != 1) return nullptr;
  if (request.hasMethod("PRACK")) {
    return found("PRACK ", rzSipValidatePrackRequest(&listed, &request) ? &listed : nullptr);
  }
  if (request.hasMethod("REFER") || request.hasMethod("INVITE")) return found("REFER ", dialog->creatingConnection());
  SipConnection* invite = dialog->rzSipGetRecentInviteConn();
  return found("", invite && invite->isSessionRefreshRequest() ? dialog->creatingConnection() : invite);
}

bool SipConnectionNotifier::rzSipCheckACKMacthingServerConn(SipConnection* invite, SipConnection* ack) {
  if (!invite || !ack) {
    SIP_ERROR("SipConnectionNotifier::rzSipCheckACKMacthingServerConn | Input parameter is NULL");
    return false;
  }
  SIP_TRACE("SipConnectionNotifier::rzSipCheckACKMacthingServerConn | n_pServerConn = %x, n_pSipNewConn = %x", invite,
            ack);

  // The ACK of a 2xx is a transaction of its own, tied to the INVITE by dialog and number (RFC 3261, 13.2.2.4).
  if (!isTransactionSlot(invite->rzSipValidateTransaction(ack))) {
    SipDialog* dialog = invite->rzSipGetActiveDialog();
    if (!dialog || dialog->rzSipIsSameDialog(ack) != 1) return false;
    const auto invited = invite->cseq();
    const auto acknowledged = ack->cseq();
    if (!invited || !acknowledged) {
      SIP_ERROR("SipConnectionNotifier::rzSipCheckACKMacthingServerConn | CSeq Header Value is NULL");
      return false;
    }
    if (invited->number != acknowledged->number || !dialog->isConfirmed()) return false;
  }
  SIP_TRACE("SipConnectionNotifier::rzSipCheckACKMacthingServerConn | Found ACK Matching connection");
  return true;
}

bool SipConnectionNotifier::rzSipValidatePrackRequest(const SipConnection* invite, const SipConnection* prack) const {
  SIP_TRACE("SipConnectionNotifier::rzSipValidatePrackRequest | Enter this = %x", this);
  if (!prack || !prack->hasHeader("RAck")) return refusePrack("No RAck");
  if (!invite || !invite->hasHeader("RSeq")) return refusePrack("No RSeq");

  // RAck = response-num LWS CSeq-num LWS Method
  const std::string_view rack = prack->headerValue("RAck");
  const std::string_view responseNumber = leadingDigits(rack);
  if (responseNumber != invite->headerValue("RSeq")) return refusePrack("RSeq number not matched");
  const auto named = readCSeq(trim(rack.substr(responseNumber.size())));
  const auto invited = invite->cseq();
  if (!named || !invited || named->method != invited->method) return refusePrack("Method not matched");
  if (named->number != invited->number) return refusePrack("CSeq number not matched");
  SIP_TRACE("SipConnectionNotifier::rzSipValidatePrackRequest | Exit");
  return true;
}
