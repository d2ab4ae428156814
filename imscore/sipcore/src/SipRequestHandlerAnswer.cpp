// Answering the received request, and following it afterwards.

#include <algorithm>
#include <string>

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/sipcore/inc/CallAnswers.h"
#include "imscore/sipcore/inc/SipCoreSessionTimer.h"
#include "imscore/sipcore/inc/SipRequestHandler.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/transaction/SipServerConnection.h"

using vesk::SessionMilestone;

namespace {

constexpr int kLowestStatus = 100;

void recordAnswer(SipServerConnection& invite, int status) {
  if (status != vesk::kStatusRinging && status != vesk::kStatusOk) return;
  const bool rings = status == vesk::kStatusRinging;
  const char* callId = invite.getHeader(vesk::HeaderKey("Call-ID"));
  if (!vesk::recordMilestone(rings ? SessionMilestone::kRinging : SessionMilestone::kEstablished, callId)) return;

  const char* name = rings ? "RINGING" : "ESTABLISHED";
  IMS_TRACE("EVENT_SIP_SESSION_%s:CallId: %s", name, callId);
  IMS_TRACE("EVENT_SIP_SESSION_%s:Response Code: %d", name, status);
}

// Whether the end of a received request's transaction is the end of the handler's work.
bool callsForCleanUp(const SipConnection& request) {
  if (request.hasMethod("BYE") || request.hasMethod("INVITE")) return true;
  return (request.hasMethod("PRACK") || request.hasMethod("UPDATE")) && vesk::isFailure(request.lastStatusCode());
}

std::optional<rzErrorCodes> codeForEvent(VESK_SIP_GENERIC_STACK_EVENT event, const SipConnection& request) {
  const rzErrorCodes unacknowledged = request.hasMethod("INVITE") ? kCcIncomingInviteFailed : kCcOtherResponse;
  if (event == kProvisionalNotAcknowledgedEvent) return unacknowledged;
  if (event != VESK_SIP_FINAL_TIMER_FIRED_EVENT) return kCcOtherResponse;

  const int status = request.rzSipGetStatusCode();
  if (status == vesk::kStatusNoFinalResponse) return unacknowledged;
  if (status == vesk::kStatusCleanUp && callsForCleanUp(request)) return CC_GENERIC_CLEANUP;
  return std::nullopt;
}

}  // namespace

bool SipRequestHandler::hasLiveDialog() const {
  return dialog() && !dialog()->isTerminated() && dialog()->storedState() != RZ_SIP_DIALOG_NEW_STATE;
}

// The answer.

// A request has one final response (RFC 3261, 17.2): once it has gone, whether the component's or the stack's own,
// another answer is refused.
bool SipRequestHandler::isAnswered(const SipServerConnection& request) {
  if (!request.hasFinalResponse()) return false;
  IMS_ERROR("SipRequestHandler::RzSendMessage | Final response already sent: %d", request.rzSipGetStatusCode());
  SetLastErrorCode(kErrGeneral);
  return true;
}

void SipRequestHandler::initResponse(int status) {
  const vesk::CallScope scope;
  IMS_TRACE("SipRequestHandler::initResponse: %d", status);
  if (status < kLowestStatus) {
    IMS_ERROR("SipRequestHandler::InitResponse | Invalid RespCode %d", status);
    SetLastErrorCode(kErrInvalidArgument);
    return;
  }
  SipServerConnection* request = serverConnection();
  if (!request) {
    IMS_ERROR("SipRequestHandler::initResponse | m_pSipServerConnection NULL");
    SetLastErrorCode(kErrGeneral);
    return;
  }
  if (isAnswered(*request)) return;
  const bool isInvite = request->hasMethod("INVITE");
  if ((isInvite || request->hasMethod("CANCEL") || request->method().empty()) && !hasLiveDialog()) {
    IMS_ERROR("SipRequestHandler::initResponse | pSipDialog is NULL or TERMINATED or EMPTY");
    SetLastErrorCode(kErrGeneral);
    return;
  }

  if (dialog()) dialog()->rzSetLatestConnection(request);
  request->initResponse(status);
  if (!isInvite || !vesk::isSuccess(status)) return;
  if (m_bIsReInviteSession) {
    IMS_TRACE("SipRequestHandler::initResponse | Reinvite request Status:%d", m_bIsReInviteSession);
  } else {
    dialog()->SetDialogEventListener(this);
  }
}

void SipRequestHandler::setReasonPhrase(const char* phrase) {
  if (serverConnection()) serverConnection()->setReasonPhrase(phrase);
}

const char* SipRequestHandler::GenerateContactHeader() {
  if (!serverConnection()) {
    IMS_TRACE("SipRequestHandler::GenerateContactHeader | m_pSipServerConnection is NULL");
    SetLastErrorCode(kErrGeneral);
    return nullptr;
  }
  const MirelConfig::RecordReading reading(serverConnection()->config());
  serverConnection()->rzSipInitContactHeader();
  return serverConnection()->getHeader("Contact");
}

void SipRequestHandler::adoptResponseContact() {
  SipServerConnection* request = serverConnection();
  const bool isBuilt = request && request->hasOwnContact();
  const char* contact = isBuilt ? request->getHeader(vesk::HeaderKey("Contact")) : GenerateContactHeader();
  if (vesk::viewOf(contact).empty()) return;
  // Setting the header replaces the value that it is read from.
  if (!isBuilt || selectConnection(nullptr, vesk::kOwnMessage) != request)
    return SetHeader("Contact", std::string(contact).c_str(), nullptr);
  // The stack built this value, and the response holds it already: what SetHeader adds is the handler's record of it,
  // which the 2xx repeats and the handler's own requests carry. The connection's record serves only a request that is
  // built again for its credentials, and a response never is.
  SetHeaderInAddArray("Contact", contact);
}

int SipRequestHandler::RzSendMessage() {
  const vesk::CallScope scope;
  SetLastErrorCode(kErrNone);
  SipServerConnection* request = serverConnection();
  if (!request) {
    IMS_ERROR("SipRequestHandler::RzSendMessage | m_pSipServerConnection is NULL");
    return 0;
  }
  if (isAnswered(*request)) return 0;
  const int status = request->rzSipGetStatusCode();
  if (!prepareAnswer(*request, status)) return 0;

  const int result = request->send();
  if (result == vesk::kSendFailed || result == vesk::kSendDnsFailed) {
    IMS_ERROR("SipRequestHandler::RzSendMessage | send failed");
    return 0;
  }
  if (request->hasMethod("INVITE")) {
    if (vesk::isSuccess(status) && request->config()) startRetransmitting(*request->config());
    recordAnswer(*request, status);
  }
  return 1;
}

bool SipRequestHandler::prepareAnswer(SipServerConnection& request, int status) {
  if (request.method().empty()) {
    IMS_ERROR("SipRequestHandler::RzSendMessage | Method is NULL");
    return false;
  }
  if (request.hasMethod("MESSAGE")) request.removeHeader("Contact");
  if (!vesk::isSuccess(status)) return true;

  const bool isInvite = request.hasMethod("INVITE");
  if ((isInvite || request.hasMethod("UPDATE")) && rzGetSessionTimerStatus() == vesk::kSessionTimerOn &&
      !SipCoreSessionTimer::ProcessOutgoingSessionRefresh2xxResponse(this)) {
    IMS_ERROR("SipRequestHandler::RzSendMessage | ProcessOutgoingSessionRefresh2xxResponse failed");
  }
  return !isInvite || takeBody("SipRequestHandler::RzSendMessage", request, m_pStructCommonMsgBody, {});
}

// Repeating a 2xx to INVITE.

void SipRequestHandler::startRetransmitting(const MirelConfig& config) {
  IMS_TRACE("SipRequestHandler::RzSendMessage | Start timer for retransmitting 2xx");
  m_nRetransInterval = m_nRetransElapsed = config.GetTimerT1(configId());
  StopTimer();
  if (StartTimer(m_nRetransInterval) != 0) IMS_SERIOUS("SipRequestHandler::RzSendMessage | FATAL Timer start failed");
}

void SipRequestHandler::TimerEventCallback() {
  const vesk::CallScope scope;
  IMS_TRACE("SipRequestHandler::TimerEventCallback");
  StopTimer();
  SipServerConnection* request = serverConnection();
  if (!request || !request->config()) {
    IMS_TRACE("SipRequestHandler::TimerEventCallback | m_pSipServerConnection NULL");
    return;
  }
  if (vesk::isAnsweredInTime(*request)) {
    m_isAnsweredForComponent = vesk::answerHeld(*request);
    return;
  }
  if (!hasLiveDialog()) {
    IMS_TRACE("SipRequestHandler::TimerEventCallback | pSipDialog %s",
              dialog() ? "TERMINATED/EMPTY. 200 NOT sent" : "NULL");
    return;
  }

  if (!scheduleNextRetransmission(*request->config()) && GetResponseListener()) {
    IMS_TRACE("SipRequestHandler::TimerEventCallback | 2xx retransmission timed out");
    report(CC_INVITE_2XX_RETRANS_TIMEOUT);
  } else {
    retransmit2xx(*request);
  }
}

// The interval doubles up to T2 and stays there until 64 x T1 have passed (RFC 3261, 13.3.1.4). False when they have.
// The 2xx is repeated over every transport, since the hops beyond a proxy may be unreliable.
bool SipRequestHandler::scheduleNextRetransmission(const MirelConfig& config) {
  const std::uint32_t limit = vesk::kTimeoutFactor * config.GetTimerT1(configId());
  if (m_nRetransElapsed >= limit) return false;
  m_nRetransInterval = std::min(2 * m_nRetransInterval, config.GetTimerT2(configId()));
  const std::uint32_t step = std::min(m_nRetransInterval, limit - m_nRetransElapsed);
  if (step < m_nRetransInterval) IMS_TRACE("SipRequestHandler::TimerEventCallback | Final Timer Started:%d", step);
  startStep(step);
  return true;
}

void SipRequestHandler::startStep(std::uint32_t milliseconds) {
  m_nRetransElapsed += milliseconds;
  if (StartTimer(milliseconds) != 0) IMS_SERIOUS("SipRequestHandler::TimerEventCallback | FATAL Timer start failed");
}

void SipRequestHandler::retransmit2xx(SipServerConnection& request) {
  request.initResponse(request.rzSipGetStatusCode());
  AttachAdditionalHeaders(&request);
  if (!m_pStructCommonMsgBody.putOn(request)) {
    IMS_SERIOUS("SipRequestHandler::TimerEventCallback | OutputStream is Null");
  } else if (const int result = request.send(); result == vesk::kSendFailed || result == vesk::kSendDnsFailed) {
    IMS_ERROR("SipRequestHandler::TimerEventCallback | Server Connection send FAIL");
  }
}

// Events.

void SipRequestHandler::notifyDialogEvent(SipDialog* dialog) {
  const vesk::CallScope scope;
  if (!dialog) {
    IMS_ERROR("SipRequestHandler::notifyDialogEvent | Sip Dialog is NULL");
    return;
  }
  setSipDialogID(dialog->getDialogID());
  const int event = dialog->GetDialogEvent();
  if (event == kSessionExpiredEvent) {
    report(kCcSessionExpired);
  } else if (event == kSessionRefreshDueEvent && rzGetSessionTimerStatus() == vesk::kSessionTimerOn &&
             !SipCoreSessionTimer::SendSessionRefreshRequest(this)) {
    IMS_ERROR("SipRequestHandler::notifyDialogEvent::Sending Session Refresh Failed");
    report(kCcRefreshFailed);
  }
}

void SipRequestHandler::notifyConnectionEvent(SipConnection* connection) {
  const vesk::CallScope scope;
  if (!connection) {
    IMS_ERROR("SipRequestHandler::notifyConnectionEvent | n_pConnection is NULL");
    return;
  }
  if (const SipDialog* dialog = connection->rzSipisDialogPresent()) setSipDialogID(dialog->getDialogID());

  const VESK_SIP_GENERIC_STACK_EVENT event = connection->getConnectionEvent();
  const std::optional<rzErrorCodes> code = codeForEvent(event, *connection);
  if (!code) return;

  // A request other than INVITE that goes unacknowledged does not fail the session.
  const bool isTimeout = event == kProvisionalNotAcknowledgedEvent || event == VESK_SIP_FINAL_TIMER_FIRED_EVENT;
  if (!isTimeout || *code != kCcOtherResponse) recordFailure(*connection, connection->rzSipGetStatusCode());
  report(*code);
}

void SipRequestHandler::recordFailure(const SipConnection& message, int status) {
  if (message.callId().empty()) return;
  vesk::recordMilestone(SessionMilestone::kFailure, message.callId().data());
  IMS_TRACE(
      "%s: Reason :%d",
      status == vesk::kStatusCleanUp ? "RZE_SIP_SESSION_INCOMING_GENERIC_CLEANUP_EV" : "EVENT_SIP_SESSION_FAILURE",
      status);
}
