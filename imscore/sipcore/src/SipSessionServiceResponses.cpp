// What a session does with each response: report it, drop it, or send the request again.

#include <algorithm>
#include <string>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/sipcore/inc/SipCoreSessionTimer.h"
#include "imscore/sipcore/inc/SipSessionService.h"
#include "sip/inc/transaction/SipClientConnection.h"

using vesk::ChallengeVerdict;
using vesk::SessionMilestone;

namespace {

constexpr int kStatusTooManyHops = 483;
constexpr int kAnyStatus = 0;
constexpr int kAnyProvisional = 1;
// Every 2xx, each of which is its method's success (RFC 3261, 21.2).
constexpr int kAnySuccess = 2;
// A 2xx to an INVITE that the stack has acknowledged and ended, since the phone does not keep it.
constexpr int kRefusedAnswer = 3;

// A set of methods.
enum Methods : unsigned {
  kInvite = 1U << 0,
  kAck = 1U << 1,
  kCancel = 1U << 2,
  kBye = 1U << 3,
  kPrack = 1U << 4,
  kUpdate = 1U << 5,
  kInfo = 1U << 6,
  kRefer = 1U << 7,
  kMessage = 1U << 8,
  kNotify = 1U << 9,
  kOtherMethod = 1U << 10,
  kAny = ~0U,
};

unsigned methodOf(const SipConnection& request) {
  constexpr std::pair<std::string_view, Methods> kMethods[] = {
      {"INVITE", kInvite}, {"ACK", kAck},   {"CANCEL", kCancel}, {"BYE", kBye},         {"PRACK", kPrack},
      {"UPDATE", kUpdate}, {"INFO", kInfo}, {"REFER", kRefer},   {"MESSAGE", kMessage}, {"NOTIFY", kNotify}};
  for (const auto& [name, method] : kMethods) {
    if (request.hasMethod(name)) return method;
  }
  return kOtherMethod;
}

// What a rule does besides choosing its code.
enum Steps : unsigned {
  kReport = 0,
  // Progress after Cancel() is of no interest; a final response still ends its request.
  kDropAfterCancel = 1U << 0,
  kEndRequest = 1U << 1,
  kRecordRinging = 1U << 2,
  kRecordFailure = 1U << 3,
  kShowTimeout = 1U << 4,  // the request's connection shows 408 in place of the pseudo status
  // From 400 on: the failure is recorded, and a re-INVITE, UPDATE or PRACK gets its own failure code.
  kFinalRule = 1U << 5,
};

constexpr unsigned kRefused = kEndRequest | kFinalRule;
constexpr unsigned kLost = kEndRequest | kRecordFailure;

// In place of a code: the one for responses that have none of their own.
constexpr rzErrorCodes kDefault{-1};

// The code for a session, and for the object that carries a re-INVITE.
struct Codes {
  constexpr Codes(rzErrorCodes both = kDefault) : session(both), reInvite(both) {}
  constexpr Codes(rzErrorCodes forSession, rzErrorCodes forReInvite) : session(forSession), reInvite(forReInvite) {}

  rzErrorCodes session;
  rzErrorCodes reInvite;
};

bool asksForResend(int status) {
  return vesk::isChallenge(status) || status == vesk::kStatusSessionIntervalTooSmall ||
         status == vesk::kStatusIntervalTooBrief || status == kStatusTooManyHops;
}

bool isRefusal(int status) { return status >= 400 && vesk::isFailure(status); }

void record(SessionMilestone milestone, const char* name, const SipConnection& response, int status) {
  if (response.callId().empty()) return;
  vesk::recordMilestone(milestone, response.callId().data());
  IMS_TRACE("EVENT_SIP_SESSION_%s:CallId: %s", name, response.callId());
  IMS_TRACE("EVENT_SIP_SESSION_%s:StatusCode: %d", name, status);
}

void logIgnoredAfterCancel(int status) {
  if (status == 100) {
    IMS_TRACE("SipSessionService::notifyResponse | 100trying after CANCEL, not notifying Dermova");
    return;
  }
  const char* name = status == 180 || status == 181 ? "180" : status == 183 ? "183" : "1xx";
  IMS_TRACE("SipSessionService::notifyResponse | Got %s after CANCEL. Ignoring...", name);
}

}  // namespace

// The active response. A pseudo status comes on the connection of the request itself.
struct SipSessionService::Response {
  explicit Response(SipClientConnection& received)
      : message(received),
        request(*received.mainConnection()),
        dialog(received.parentConnection()->rzSipisDialogPresent()),
        status(received.rzSipGetStatusCode()),
        isRefusedAnswer(received.isRefusedAnswer()),
        method(methodOf(request)),
        defaultCode(method == kNotify && status >= 300 ? kCcNotifyFailed : kCcOtherResponse) {}

  const char* dialogId() const { return dialog ? dialog->getDialogID() : nullptr; }
  void recordFailure() const { record(SessionMilestone::kFailure, "FAILURE", message, status); }

  SipClientConnection& message;
  SipClientConnection& request;
  SipDialog* const dialog;
  const int status;
  const bool isRefusedAnswer;
  const unsigned method;
  rzErrorCodes defaultCode;
};

struct SipSessionService::StatusRule {
  int status;
  unsigned methods;
  Codes codes;
  unsigned steps = kReport;
  // Has the last word on the outcome.
  Outcome (SipSessionService::*handle)(Response& response, rzErrorCodes code) = nullptr;
};

const SipSessionService::StatusRule& SipSessionService::ruleFor(const Response& response) {
  using S = SipSessionService;
  using namespace vesk;
  constexpr unsigned kOffers = kInvite | kPrack | kUpdate;
  constexpr Codes kInviteFailure{kCcInviteFailed, kCcReInviteFailed};

  // The first row that fits applies.
  static constexpr StatusRule kRules[] = {
      {100, kAny, kCcTrying, kDropAfterCancel, &S::onTrying},
      {180, kAny, {kCcRinging, kCcReInviteRinging}, kDropAfterCancel | kRecordRinging},
      {181, kAny, {kCcForwarded, kCcReInviteForwarded}, kDropAfterCancel},
      {183, kAny, {kCcSessionProgress, kCcReInviteProgress}, kDropAfterCancel},
      {kAnyProvisional, kInvite, kCcOtherProvisional, kDropAfterCancel | kEndRequest},

      {kRefusedAnswer, kInvite, kInviteFailure, kLost},
      {200, kInvite, {kCcInviteOk, CC_REINVITE_OK}, kReport, &S::onInviteAccepted},
      {kAnySuccess, kCancel, kCcCancelOk},
      {kAnySuccess, kBye, kCcByeOk, kReport, &S::onByeAccepted},
      {kAnySuccess, kPrack, {kCcPrackOk, kCcReInvitePrackOk}},
      {kAnySuccess, kUpdate, {kCcUpdateOk, kCcReInviteUpdateOk}},
      {kAnySuccess, kInfo, kCcInfoOk},
      {kAnySuccess, kRefer, kCcReferAccepted},
      {kAnySuccess, kMessage, kCcMessageOk},
      {kAnySuccess, kNotify, kCcNotifyOk},
      // A method without a success code of its own: the listener reads the response.
      {kAnySuccess, kAny, kCcRequestOk},

      {401, kAny, {}, kReport, &S::onChallenge},
      {407, kAny, {}, kReport, &S::onChallenge},
      {403, kRefer, kCcReferForbidden, kRefused},
      {403, kInvite, {kCcSessionForbidden, kCcReInviteFailed}, kRefused},
      {408, kInvite, {kCcTimedOut, kCcRefreshTimedOut}, kLost},
      {408, kPrack | kUpdate, kCcTransactionTimedOut, kEndRequest},
      {408, kAny, {}},
      {422, kInvite | kUpdate, {}, kReport, &S::onRetryStatus},
      {422, kAny, {}, kEndRequest},
      {423, kAny, {}, kRefused, &S::onIntervalTooBrief},
      {483, kInvite, {}, kReport, &S::onRetryStatus},
      {483, kPrack | kUpdate, {}, kRefused},
      {483, kAny, {}, kRefused},
      {487, kInvite, {kCcInviteTerminated, kCcReInviteFailed}, kRefused, &S::onInviteTerminated},
      {504, kInvite, kInviteFailure, kRecordFailure, &S::onServerTimeout},
      // A refusal of another request is that request's failure, not the call's.
      {504, kAny, {}, kRefused, &S::onServerTimeout},

      {kStatusNoFinalResponse, kCancel, kCcTransactionTimedOut, kReport, &S::onCancelUnanswered},
      {kStatusNoFinalResponse, kBye, CC_GENERIC_CLEANUP},
      {kStatusNoFinalResponse, kAny, {}, kLost | kShowTimeout, &S::onNoFinalResponse},
      {kStatusCleanUp, kAny, CC_GENERIC_CLEANUP, kReport, &S::onTransactionEnded},
      {kStatusOperatorTimeout, kOffers, kCcTransportLost, kLost | kShowTimeout},
      {kStatusTransactionTimeout,
       kOffers,
       {kCcTransactionTimedOut, kCcRefreshTimedOut},
       kLost | kShowTimeout,
       &S::onTransactionTimeout},

      {kAnyStatus, kInvite, kInviteFailure, kLost | kFinalRule},
      {kAnyStatus, kAny, {}, kRefused},
  };

  return *std::find_if(std::begin(kRules), std::end(kRules), [&](const StatusRule& rule) {
    if (response.isRefusedAnswer) return rule.status == kRefusedAnswer;
    const bool fitsStatus = rule.status == response.status || rule.status == kAnyStatus ||
                            (rule.status == kAnyProvisional && isProvisional(response.status)) ||
                            (rule.status == kAnySuccess && isSuccess(response.status));
    return fitsStatus && (rule.methods & response.method) != 0;
  });
}

void SipSessionService::notifyResponse(SipClientConnection* response) {
  const vesk::CallScope scope;
  if (!isAnswerable(response) || !response->mainConnection()) return;
  activateResponse(*response);

  Response received(*response);
  followDialog(received);
  IMS_TRACE("SipSessionService::notifyResponse | pSipClConn = %x StatusCode = %d", response, received.status);
  IMS_TRACE("SipSessionService::notifyResponse | pTmpMethod = %s", received.request.method());
  if (const Outcome code = outcomeOf(received)) tell(received, *code);
}

// Progress, and the clean-up that follows an end, are no end. Each 2xx to an INVITE that the stack keeps makes a
// dialog that the listener acknowledges (RFC 3261, 13.2.2.4), and so each is told.
void SipSessionService::tell(const Response& response, rzErrorCodes code) {
  const bool makesDialog = response.method == kInvite && vesk::isSuccess(response.status) && !response.isRefusedAnswer;
  if (vesk::isProvisional(response.status) || response.status == vesk::kStatusCleanUp) return report(code);
  if (!makesDialog) {
    reportEnd(response.request, code);
    return;
  }
  response.request.markEndReported();
  report(code);
}

void SipSessionService::followDialog(const Response& response) {
  if (!response.dialog) {
    IMS_TRACE("SipSessionService::notifyResponse | Dialog is NULL");
    return;
  }
  setSipDialogID(response.dialogId());
  AddSipDialogInList(response.dialog);
  if (!m_bReInvite) response.dialog->SetDialogEventListener(this);

  // What a re-INVITE's own connection hears of, such as a challenge, is not to be acknowledged by the listener. The
  // INVITE's own connection has a dialog only when an answer without a To tag made it, and then acknowledges it.
  SipClientConnection* fork = response.message.parentConnection();
  if (&response.request != mainConnection()) return;
  vesk::SessionDialog& entry = *m_dialogs.find(*response.dialog);
  entry.invite = fork;
  if (!vesk::isProvisional(response.status) && !vesk::isSuccess(entry.inviteStatus)) {
    entry.inviteStatus = response.status;
  }
}

SipSessionService::Outcome SipSessionService::outcomeOf(Response& response) {
  if (asksForResend(response.status) && !mayResend(response.request)) {
    return response.method == kInvite ? failureCode(response) : response.defaultCode;
  }

  if (isSessionTimerBusiness(response)) {
    const rzErrorCodes verdict = askSessionTimer(response);
    if (verdict == kCcRefreshTimedOut || verdict == kCcRefreshFailed) return verdict;
    // The listener has to acknowledge a 2xx to INVITE, also that of a refresh.
    const bool needsHandling = response.status == vesk::kStatusSessionIntervalTooSmall ||
                               (response.method == kInvite && vesk::isSuccess(response.status));
    if (verdict != CC_OK && !needsHandling) {
      rzReceiveLastConnection();
      return std::nullopt;
    }
    response.defaultCode = CC_OK;
  }

  if (vesk::isSuccess(response.status)) m_eInDialogRequest = CC_METHOD_NONE;
  return applyRule(ruleFor(response), response);
}

bool SipSessionService::isSessionTimerBusiness(const Response& response) const {
  const bool isPastEarly = response.dialog && response.dialog->getState() != RZ_SIP_DIALOG_EARLY_STATE;
  return rzGetSessionTimerStatus() == vesk::kSessionTimerOn && !response.isRefusedAnswer &&
         (response.method == kInvite || (response.method == kUpdate && isPastEarly));
}

rzErrorCodes SipSessionService::askSessionTimer(const Response& response) {
  const MirelConfig* config = response.request.config();
  if (config && config->GetIMSOperationMode() == RZ_CONFIG_IMS_OPRT_MODE_6 && response.request.rzSipGetReInviteConn()) {
    SIP_ERROR("SipSessionService::notifyResponse | Dont reset the session timer & refresher");
    return CC_OK;
  }
  const rzErrorCodes verdict = SipCoreSessionTimer::ProcessIncomingSessionRefreshResponse(this, response.dialogId());
  if (verdict == SipCoreSessionTimer::kFailure) IMS_ERROR("SipSessionService::notifyResponse | Session timer failure");
  return verdict;
}

SipSessionService::Outcome SipSessionService::applyRule(const StatusRule& rule, Response& response) {
  const auto has = [&](Steps step) { return (rule.steps & step) != 0; };
  if (has(kDropAfterCancel) && m_eSessionRequest == CC_METHOD_CANCEL) {
    logIgnoredAfterCancel(response.status);
    return drop();
  }

  const bool isFinalRefusal = has(kFinalRule) && isRefusal(response.status);
  if (has(kRecordRinging)) record(SessionMilestone::kRinging, "RINGING", response.message, response.status);
  if (has(kRecordFailure) || isFinalRefusal) response.recordFailure();
  if (has(kShowTimeout)) response.request.rzSipSetStatusCode(vesk::kStatusRequestTimeout);
  if (has(kEndRequest)) endRequest(response);

  rzErrorCodes code = m_bReInvite ? rule.codes.reInvite : rule.codes.session;
  if (code == kDefault) code = response.defaultCode;
  const bool hasOwnFailureCode = response.method == kInvite ? m_bReInvite : (response.method & (kPrack | kUpdate)) != 0;
  if (isFinalRefusal && hasOwnFailureCode) code = failureCode(response);
  return rule.handle ? (this->*rule.handle)(response, code) : code;
}

// A listener that never calls Receive leaves the finished requests to this.
SipSessionService::Outcome SipSessionService::drop() {
  dropResponse();
  rzRemoveGetNewClientConnInList();
  return std::nullopt;
}

// An INVITE keeps its body for as long as it may be challenged.
void SipSessionService::endRequest(const Response& response) {
  if (response.method == kInvite && !vesk::isProvisional(response.status)) {
    memCleanUp();
  } else {
    m_eInDialogRequest = CC_METHOD_NONE;
  }
}

rzErrorCodes SipSessionService::failureCode(const Response& response) const {
  switch (response.method) {
    case kInvite:
      return m_bReInvite ? kCcReInviteFailed : kCcInviteFailed;
    case kUpdate:
      return kCcUpdateFailed;
    case kPrack:
      return kCcPrackFailed;
    case kNotify:
      return kCcNotifyFailed;
    default:
      return kCcOtherResponse;
  }
}

// The rows that need more than steps.

SipSessionService::Outcome SipSessionService::onTrying(Response& /*response*/, rzErrorCodes code) {
  if (!m_bReInvite) return code;
  IMS_TRACE("SipSessionService::notifyResponse | 100trying for RE-INVITE, not notifying Dermova");
  return drop();
}

// The object of a re-INVITE has to stay for as long as the 200 may be repeated (RFC 3261, 13.2.2.4).
SipSessionService::Outcome SipSessionService::onInviteAccepted(Response& response, rzErrorCodes code) {
  record(SessionMilestone::kEstablished, "ESTABLISHED", response.message, response.status);
  const MirelConfig* config = response.request.config();
  if (!m_bReInvite || m_bCleanupTimerRunning || !config) return code;

  IMS_TRACE("SipSessionService::notifyResponse | Starting timer %x", this);
  m_bCleanupTimerRunning = StartTimer(vesk::kTimeoutFactor * config->GetTimerT1(configId())) == 0;
  if (m_bCleanupTimerRunning) {
    IMS_TRACE("SipSessionService::notifyResponse | 2XX retransmit timer started for 64*T1");
  } else {
    IMS_ERROR("SipSessionService::notifyResponse | CC_REINVITE_OK | 2XX retransmit timer start failed");
  }
  return code;
}

// The transaction has ended without a final response (RFC 3261, 17.1.2.2).
SipSessionService::Outcome SipSessionService::onNoFinalResponse(Response& response, rzErrorCodes /*code*/) {
  return failureCode(response);
}

SipSessionService::Outcome SipSessionService::onByeAccepted(Response& response, rzErrorCodes code) {
  RemoveSipDialogInList(response.dialog);
  return code;
}

SipSessionService::Outcome SipSessionService::onIntervalTooBrief(Response& response, rzErrorCodes code) {
  const char* minimum = response.message.getHeader("Min-Expires");
  if (!minimum) {
    IMS_ERROR("SipSessionService::notifyResponse | Expires header missing");
    return failureCode(response);
  }
  SetHeader("Expires", minimum, response.dialogId());
  return code;
}

SipSessionService::Outcome SipSessionService::onInviteTerminated(Response& /*response*/, rzErrorCodes code) {
  return m_isInviteCancelled && !m_bReInvite ? kCcInviteCancelled : code;
}

SipSessionService::Outcome SipSessionService::onServerTimeout(Response& /*response*/, rzErrorCodes code) {
  return codeForServerTimeout(code);
}

// An unanswered CANCEL ends an INVITE that still waits (RFC 3261, 9.1): its report is the INVITE's end, unless that has
// been told.
SipSessionService::Outcome SipSessionService::onCancelUnanswered(Response& /*response*/, rzErrorCodes code) {
  SipClientConnection* invite = mainConnection();
  if (!invite) return drop();
  if (invite->transactions().find([](const RzSipTransaction& t) { return t.awaitsFinalResponse(); })) {
    invite->rzSipTerminateAllTransactions();
  }
  if (!reportEnd(*invite, code)) return drop();
  return std::nullopt;
}

SipSessionService::Outcome SipSessionService::onTransactionEnded(Response& response, rzErrorCodes code) {
  const int earlier = response.request.lastStatusCode();
  IMS_TRACE("Finished waiting for Retransmitted response %d", earlier);
  // On a request whose end is not told, the clean-up is that of an earlier transaction, or the request waits for the
  // SIM.
  if (!response.request.isEndReported()) return drop();

  const bool isEarly = response.dialog && response.dialog->storedState() == RZ_SIP_DIALOG_EARLY_STATE;
  const bool endsEarlyDialog =
      vesk::isFailure(earlier) && (response.method == kPrack || (response.method == kUpdate && isEarly));
  return (response.method & (kInvite | kAck | kBye)) != 0 || endsEarlyDialog ? code : drop();
}

SipSessionService::Outcome SipSessionService::onTransactionTimeout(Response& response, rzErrorCodes code) {
  return response.request.isSessionRefreshRequest() ? kCcRefreshTimedOut : code;
}

// Sending a request again.

// Null for a CANCEL, which cannot be sent again (RFC 3261, 22.1).
vesk::KeptRequest* SipSessionService::keptRequestOf(const Response& response) {
  if (&response.request == mainConnection()) return &m_invite;
  return findInDialogRequest(&response.request);
}

bool SipSessionService::resend(const Response& response, RetryCause cause) {
  if (&response.request == mainConnection()) {
    const bool isSent = resendInvite(cause);
    if (isSent && activeResponse() == &response.message) dropResponse();
    return isSent;
  }
  vesk::InDialogRequest& request = *findInDialogRequest(&response.request);
  const Resend how = cause == RetryCause::kIntervalTooSmall ? Resend::kMinimumInterval : Resend::kSameInterval;
  if (!resendInDialog(request, how)) return false;

  vesk::SessionDialog* entry = m_dialogs.find(*response.dialog);
  if (entry && !entry->isLastRequestUnsent) entry->lastRequest = request.connection();
  return true;
}

// No clean-up follows the responses that ask for a re-send, so this is the listener's only chance to hear of it.
rzErrorCodes SipSessionService::giveUp(const Response& response) {
  response.recordFailure();
  endRequest(response);
  return failureCode(response);
}

SipSessionService::Outcome SipSessionService::onRetryStatus(Response& response, rzErrorCodes /*code*/) {
  const RetryCause cause =
      response.status == kStatusTooManyHops ? RetryCause::kTooManyHops : RetryCause::kIntervalTooSmall;
  vesk::KeptRequest* request = keptRequestOf(response);
  if (request && request->countResend() && resend(response, cause)) return std::nullopt;
  return giveUp(response);
}

SipSessionService::Outcome SipSessionService::onChallenge(Response& response, rzErrorCodes /*code*/) {
  vesk::KeptRequest* request = keptRequestOf(response);
  if (!request || (request == &m_invite && m_isInviteCancelled)) return giveUp(response);

  switch (authenticator().accept(response.message, *request)) {
    case ChallengeVerdict::kAnswer:
      if (resend(response, RetryCause::kChallenge)) return std::nullopt;
      break;
    case ChallengeVerdict::kNeedsSim:
      if (rzImsCalculateAkaResponse(*request)) return drop();
      CleanAdditionalArray();
      break;
    case ChallengeVerdict::kUnsupported:
      // The request has failed like any other that cannot be answered, and another may follow.
      IMS_ERROR("SipSessionService::notifyResponse : received www-Auth/Proxy-Auth with illegal algo");
      break;
    case ChallengeVerdict::kMissing:
      IMS_SERIOUS("SipSessionService::notifyResponse| AuthHeader is NULL");
      break;
    case ChallengeVerdict::kTooMany:
      break;
  }
  return giveUp(response);
}

void SipSessionService::rzSipHandleAKAAuth(vesk::KeptRequest& request, vesk::SimOutcome outcome) {
  const vesk::Weak<SipClientConnection> challenged(
      &request == &m_invite ? mainConnection() : static_cast<vesk::InDialogRequest&>(request).connection());
  const auto status = static_cast<short>(request.challenges().back().status);
  if (!challenged) return;

  // The network still gets one answer, with the password as it was.
  if (outcome == vesk::SimOutcome::kFailed) {
    request.allowNoFurtherResend();
    challenged->rzSipSetStatusCode(0);
    const vesk::Weak self(this);
    report(kCcAkaFailed);
    // The listener may have closed the session, or started its next INVITE.
    if (!self || !challenged || challenged->isCloseDeferred() || !request.isChallenged()) return;
  }

  // The challenge itself has been dropped, so the request's connection stands in for it.
  challenged->rzSipSetStatusCode(status);
  const Response response(*challenged);
  if (outcome != vesk::SimOutcome::kUnusable && resend(response, RetryCause::kChallenge)) return;

  IMS_ERROR("SipSessionService::rzSipHandleAKAAuth | Failed in ReSending Request");
  challenged->queueOwnStatus();
  activateResponse(*challenged);
  followDialog(response);
  reportEnd(response.request, giveUp(response));
}
