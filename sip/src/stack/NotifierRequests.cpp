// What a notifier does with a request before its listener hears of it.

#include <optional>
#include <string>

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "platform/KelTask.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/dialog/SipSessionTimer.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/inc/transaction/ResponseStatus.h"
#include "sip/inc/transaction/SipClientConnection.h"
#include "sip/inc/transaction/SipServerConnection.h"
#include "sip/inc/transaction/TransactionMatch.h"

using namespace vesk;

namespace {

// With fewer free timers than this, new requests are turned away.
constexpr unsigned kTimersInReserve = 5;
constexpr unsigned kMsPerSecond = 1000;
// By then the transactions that fill the notifier's table have ended (64 x T1 with the default T1).
constexpr int kOverloadRetryAfterSeconds = 32;

enum class ReturnAddress { kKnown, kBeingResolved, kUnusable };

// Who goes on with a request once its Via host is resolved.
struct Resumption {
  SipServerConnectionListener* listener;
  SipConnection* matching;
};

// The transport writes its `received` after whatever the sender wrote (RFC 3261, 18.2.1), so only the last one is its.
std::string_view transportReceived(const Via& via) {
  // The reader of the Via has looked for the first already; without it there is none to look for.
  if (!via.received.data()) return {};
  std::string_view last;
  forEachParameterWithSeparator(via.parameters, "received", [&](std::string_view received) { last = received; });
  return parameterValue(last, "received");
}

// A response goes to the address that the request came from, which the transport names in `received` when the sent-by
// does not; over UDP a maddr comes first (RFC 3261, 18.2.1 and 18.2.2).
std::string_view responseHost(const Via& via) {
  const bool isUdp = transportOf(via) == kTransportUdp;
  const std::string_view maddr = isUdp ? via.maddr : std::string_view();
  const std::string_view received = transportReceived(via);
  return !maddr.empty() ? maddr : !received.empty() ? received : via.host;
}

ReturnAddress findReturnAddress(SipServerConnection& request, const Via& via, const char* operation,
                                const Resumption& resumption) {
  const std::string_view host = responseHost(via);
  const int slot = request.currentTransactionId();
  const KelNetAddr address = addressOfLiteral(via, host);
  if (address.type == kKelIpUnknown) {
    const std::string name(host);
    SIP_TRACE("SipConnectionNotifier::%s, Post DNS for Via=%s", operation, name);
    request.rzSipPostDNSquery(name.c_str(), &request, slot, resumption.listener, resumption.matching);
    return request.isRetired() ? ReturnAddress::kUnusable : ReturnAddress::kBeingResolved;
  }

  SIP_TRACE("SipConnectionNotifier::%s, No DNS Via %s", operation, withoutBrackets(host));
  if (request.rzSipSetServerConnProfile(&address, static_cast<short>(slot)) != 0) {
    SIP_ERROR("SipConnectionNotifier::%s rzSipSetServerConnProfile() failed", operation);
    return ReturnAddress::kUnusable;
  }
  request.rzSipSetDnsQueryState(RZ_SIP_DNS_SUCCESS);
  request.rzSipSaveDnsNetAddrFromDnsQuery(&address);
  return ReturnAddress::kKnown;
}

// Responses take the transport of the top Via and go to its sent-by.
ReturnAddress openTransaction(SipServerConnection& request, const char* operation, const Resumption& resumption) {
  if (!request.hasHeader("Via")) {
    SIP_ERROR("SipConnectionNotifier::%s : Via header not found, Cannot create Transaction", operation);
    return ReturnAddress::kUnusable;
  }
  // A Via whose sent-by is malformed still names its transport.
  const std::optional<Via>& via = request.topVia();
  const rzTransportCodes transport = via ? transportOf(*via) : transportOfVia(request.headerValue("Via"));
  if (transport == kTransportUnknown) {
    SIP_ERROR("SipConnectionNotifier::%s : UNKNOWN Transport", operation);
    return ReturnAddress::kUnusable;
  }

  if (!request.rzSipCreateNewTransaction(transport)) return ReturnAddress::kUnusable;
  request.rzSetTransactionValues();
  SIP_TRACE("Creating new Server transaction");
  if (!via) {
    SIP_ERROR("SipConnection::rzGetHostFromViaHeader| m_pSipAddress is NULL");
    return ReturnAddress::kUnusable;
  }
  return findReturnAddress(request, *via, operation, resumption);
}

bool hasOwnTransaction(SipServerConnection& request) {
  return !request.transactions().empty() && request.rzSipIsTransactionPresent() == 1;
}

// False when the request has to wait for DNS, or cannot be answered and is dropped.
bool enterTransaction(SipServerConnection& request, const Resumption& resumption) {
  if (request.method().empty() || request.hasMethod("ACK")) return true;
  SIP_TRACE("SipConnectionNotifier::rzSipProcessIncomingRequest| pSrvCon - %x ", &request);
  SIP_TRACE("SipConnectionNotifier::rzSipProcessIncomingRequest| Method - %s", request.method());
  if (hasOwnTransaction(request)) {
    request.rzSetTransactionValues();
    return true;
  }
  const ReturnAddress address = openTransaction(request, "rzSipProcessIncomingRequest", resumption);
  if (address == ReturnAddress::kUnusable && !request.isRequestNotified()) request.retire();
  return address == ReturnAddress::kKnown;
}

// The transactions that hold the timers will have ended by the time named (RFC 3261, 21.5.1).
void turnAway(SipServerConnection& request) {
  if (request.isCloseDeferred() || request.isRequestNotified()) return;
  request.rzSipInitResponse(sip_status::kServerError);
  if (const MirelConfig* config = request.config()) {
    request.replaceHeader("Retry-After", std::to_string(2 * config->GetTimerJ(request.configId()) / kMsPerSecond));
  }
  request.sendAndRelease("SipConnectionNotifier::rzSipProcessIncomingRequest | Sip Send FAIL");
}

// A request beyond what the notifier holds keeps nothing: its 503 is neither stored nor repeated, and a repetition of
// the request is answered afresh (RFC 3261, 21.5.4).
void turnAwayForLoad(SipServerConnection& request) {
  if (request.isCloseDeferred() || request.isRequestNotified()) return;
  request.rzSipInitResponse(sip_status::kServiceUnavailable);
  request.replaceHeader("Retry-After", std::to_string(kOverloadRetryAfterSeconds));
  request.sendWithoutTransaction();
  request.sendAndRelease("SipConnectionNotifier::rzSipProcessIncomingRequest | Sip Send FAIL");
}

// A CANCEL or BYE of a held call frees room; turned away, it would leave the call to a peer that has ended it
// (RFC 3261, 9.1 and 15.1.1).
bool endsHeldCall(const SipServerConnection& request, const SipConnection* matching) {
  const SipDialog* dialog = request.rzSipGetActiveDialog();
  return matching && dialog && !dialog->isTerminated() && (request.hasMethod("CANCEL") || request.hasMethod("BYE"));
}

SipServerConnection* asServer(SipConnection* connection) {
  return connection && connection->isIncoming() ? static_cast<SipServerConnection*>(connection) : nullptr;
}

bool passesSessionTimer(SipServerConnection& request, const char* failureLog) {
  SipSessionTimer* timer = request.rzSipGetSessionTimerHandler();
  if (!timer || timer->rzSipProcessIncomingSessionRefreshRequest(&request)) return true;
  SIP_ERROR(failureLog);
  return false;
}

// Each of these tells whether the listener is to hear of the request.

bool processInvite(SipServerConnection& request, SipConnection* /*matching*/) {
  const RzSipTransaction* transaction = request.currentTransaction();
  const SipDialog* dialog = request.rzSipGetActiveDialog();
  const bool isNew = transaction && transaction->state() == RZ_SIP_INITIAL_STATE && !(dialog && dialog->isConfirmed());
  request.rzSipProcessInviteRequest(request.currentTransactionId());
  if (request.isRequestNotified()) return false;
  return passesSessionTimer(
             request,
             "SipConnectionNotifier::rzSipProcessIncomingRequest| Session timer Validation falied...Returning") &&
         (isNew || request.rzSipGetReInviteConn());
}

bool processAck(SipServerConnection& request, SipConnection* matching) {
  SipServerConnection* invite = asServer(matching);
  if (!invite) {
    SIP_TRACE("SipConnectionNotifier::rzSipProcessIncomingRequest:: pMatchedInviteConn is RZ_NULL");
    return false;
  }
  if (!invite->awaitsAck()) return false;

  if (isSuccess(invite->rzSipGetStatusCode())) invite->dropInvite2xx();
  request.rzSipProcessAckRequest(invite->currentTransactionId(), invite);
  SipDialog* dialog = request.rzSipGetActiveDialog();
  if (dialog && !dialog->isTerminated() && !dialog->isConfirmed()) {
    dialog->rzSipSetDialogState(RZ_SIP_DIALOG_CONFIRMED_STATE);
  }
  return true;
}

bool processPrack(SipServerConnection& /*request*/, SipConnection* matching) {
  if (!matching)
    SIP_ERROR("SipConnectionNotifier::rzSipProcessIncomingRequest:: ILLEGAL pMatchedInviteConn is RZ_NULL");
  return matching != nullptr;
}

bool processUpdate(SipServerConnection& request, SipConnection* /*matching*/) {
  constexpr const char* kUpdateRefusedLog = "SipConnectionNotifier::rzSipProcessIncomingRequest | UPDATE refusal FAIL";
  SipDialog* dialog = request.rzSipGetDialog();
  if (!dialog) return true;
  constexpr const char* kFailureLog =
      "SipConnectionNotifier::rzSipProcessIncomingRequest| Timer validation falied ..returning";
  if (request.refuseIfCrossing(kUpdateRefusedLog)) return false;
  if (dialog->isConfirmed() && !passesSessionTimer(request, kFailureLog)) return false;
  dialog->rzSipSetContactValue(request.keptContact());
  dialog->noteUpdate(request);
  return true;
}

bool processBye(SipServerConnection& request, SipConnection* matching) {
  if (matching && request.rzSipProcessByeRequest(matching) == 1) return true;
  SIP_TRACE("SipConnectionNotifier::rzSipProcessIncomingRequest | Bye failed. NOT notifying App");
  return false;
}

bool processCancel(SipServerConnection& request, SipConnection* matching) {
  if (!request.rzSipGetDialog()) {
    SIP_TRACE("SipConnectionNotifier::rzSipProcessIncomingRequest | Dialog NULL. Will NOT notify app");
    return false;
  }
  if (request.rzSipProcessCancelRequest(asServer(matching)) == 1) return true;
  SIP_TRACE("SipConnectionNotifier::rzSipProcessIncomingRequest | Cancel failed. NOT notifying App");
  return false;
}

bool processRefer(SipServerConnection& request, SipConnection* /*matching*/) {
  request.rzSipProcessReferRequest();
  return true;
}

bool processSubscribe(SipServerConnection& request, SipConnection* /*matching*/) {
  request.rzSipProcessSubscribeRequest();
  return true;
}

bool processNotify(SipServerConnection& request, SipConnection* matching) {
  auto* subscription = matching && matching->isOutgoing() ? static_cast<SipClientConnection*>(matching) : nullptr;
  return request.rzSipProcessNotifyRequest(subscription) == 1;
}

struct MethodRule {
  std::string_view method;
  bool (*process)(SipServerConnection& request, SipConnection* matching);
};

constexpr MethodRule kMethodRules[] = {
    {"INVITE", processInvite}, {"ACK", processAck},       {"PRACK", processPrack}, {"UPDATE", processUpdate},
    {"BYE", processBye},       {"CANCEL", processCancel}, {"REFER", processRefer}, {"SUBSCRIBE", processSubscribe},
    {"NOTIFY", processNotify},
};

bool processMethod(SipServerConnection& request, SipConnection* matching) {
  for (const MethodRule& rule : kMethodRules) {
    if (request.hasMethod(rule.method)) return rule.process(request, matching);
  }
  return true;
}

}  // namespace

void SipConnectionNotifier::rzSipProcessIncomingRequest(SipServerConnection* request,
                                                        SipServerConnectionListener* listener,
                                                        SipConnection* matching) {
  const CallScope scope;
  SIP_TRACE("SipConnectionNotifier::rzSipProcessIncomingRequest - this = %x", this);
  if (!m_requests.contains(request)) {
    SIP_ERROR("SipConnectionNotifier::rzSipProcessIncomingRequest : SipServerConnection %s",
              m_requests.empty() ? "list is Empty" : "item not found in RZ_SERVER_CONNECTION_LIST");
    return;
  }
  if (!listener) listener = serverListener();
  if (!enterTransaction(*request, {listener, matching})) return;
  request->rzSipSetCSeqNum();
  SIP_TRACE("SipConnectionNotifier::rzSipProcessIncomingRequest|Listener:%x", listener);

  // An ACK is never answered, and frees timers: neither count is asked for it.
  const bool isAck = request->hasMethod("ACK");
  if (!isAck && rzKelGetFreeTimerCount() < kTimersInReserve) {
    turnAway(*request);
  } else if (!isAck && isBeyondHeldRequests(*request) && !endsHeldCall(*request, matching)) {
    turnAwayForLoad(*request);
  } else if (processMethod(*request, matching)) {
    announce(*request, listener, matching);
  } else if (!request->isRequestNotified()) {
    request->refuse(sip_status::kNoSuchTransaction);
  }
}

// The listener may delete this notifier.
void SipConnectionNotifier::announce(SipServerConnection& request, SipServerConnectionListener* listener,
                                     SipConnection* matching) {
  if (request.isRetired() || request.isCloseDeferred()) return;
  if (!listener || request.isRequestNotified()) {
    SIP_ERROR("SipConnectionNotifier::rzSipProcessIncomingRequest | Lisener NULL or Request had been Notified");
    // An application without a listener can still come for a request that needs its answer.
    const bool waitsForApplication = !m_isDummy && !request.hasMethod("ACK") && !request.hasFinalResponse();
    if (!request.isRequestNotified() && !waitsForApplication) request.refuse(sip_status::kNoSuchTransaction);
    return;
  }

  if (request.hasMethod("PRACK") && asServer(matching)) asServer(matching)->ProcessPRACKRequest(&request);
  request.rzSipSetRequestNotified();
  m_currentRequest = &request;
  SIP_TRACE("SipConnectionNotifier::rzSipProcessIncomingRequest| n_pServerListener = %x, this = %x", listener, this);
  listener->notifyRequest(this);
}

bool SipConnectionNotifier::rzSipInitResponse(SipServerConnection* request, int statusCode) {
  const CallScope scope;
  SIP_TRACE("SipConnectionNotifier::rzSipInitResponse | Enter this = %x", this);
  if (!request) return false;
  if (hasOwnTransaction(*request)) {
    request->rzSetTransactionValues();
  } else if (openTransaction(*request, "rzSipInitResponse", {serverListener(), nullptr}) == ReturnAddress::kUnusable) {
    return false;
  }
  request->rzSipInitResponse(statusCode);
  SIP_TRACE("SipConnectionNotifier::rzSipInitResponse | Exit");
  return true;
}
