// A service's session-timer settings, and its hooks for SipCoreSessionTimer.

#include "base/Log.h"
#include "imscore/sipcore/inc/DialogService.h"
#include "imscore/sipcore/inc/SipRequestProcessor.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/transaction/SipClientConnection.h"

namespace vesk {

// Returns a checked copy and leaves the caller's settings unchanged. An interval that is too short
// or an unknown refresh method is refused, but a minimum that is too short merely becomes 0 in the
// copy.
std::optional<rzSessionTimerConfigParams> checkSessionTimerSettings(const char* service,
                                                                    const rzSessionTimerConfigParams& settings) {
  if (settings.m_nSessionExpires < kMinSessionInterval) {
    IMS_ERROR("%s::EnableSessionTimer | ERROR in Session Expire value", service);
    return std::nullopt;
  }
  // Relies on kRefreshByUpdate being the highest valid method; a method added after it would be
  // refused here.
  if (settings.m_eRefreshMethod > rzSessionTimerConfigParams::kRefreshByUpdate) {
    IMS_ERROR("%s::EnableSessionTimer | ERROR in Refresher Method value", service);
    return std::nullopt;
  }
  rzSessionTimerConfigParams copy = settings;
  if (copy.m_nMinSE < kMinSessionInterval) copy.m_nMinSE = 0;

  IMS_TRACE("%s::EnableSessionTimer | SE %d ME %d", service, copy.m_nSessionExpires, copy.m_nMinSE);
  IMS_TRACE("%s::EnableSessionTimer | Method %d Refresher %d", service, copy.m_eRefreshMethod, copy.m_eRefresher);
  IMS_TRACE("%s::EnableSessionTimer | Req hdr  %d Stand Alone %d", service, copy.m_bRequireHeader,
            copy.m_bStandAloneTimer);
  IMS_TRACE("%s::EnableSessionTimer | Session Terminate Timeout Value:%d", service, copy.m_nSessionTerminateTimeout);
  return copy;
}

// Returns 1 on success and 0 on refusal. Refused settings change nothing, so those of an earlier
// call stay in force.
int DialogService::EnableSessionTimer(const rzSessionTimerConfigParams* settings) {
  const char* service = authenticator().serviceName();
  if (!settings) {
    IMS_ERROR("%s::EnableSessionTimer | Input parameter NULL", service);
    return 0;
  }
  const auto accepted = checkSessionTimerSettings(service, *settings);
  if (!accepted) return 0;

  m_pSessionTimerConfig = accepted;
  m_eSessionTimerState = TimerState::kEnabled;
  // Without a notifier the settings still take effect for this service.
  if (notifier()) {
    notifier()->rzSipSetSessionTimerEnable(1);
    notifier()->rzSipSetSessionTerminateTimeout(accepted->m_nSessionTerminateTimeout);
    IMS_TRACE("%s::EnableSessionTimer | Enabled Session timer for  notifier %x", service, notifier());
  }
  return 1;
}

void DialogService::DisableSessionTimer() {
  IMS_TRACE("%s::DisableSessionTimer :%x", authenticator().serviceName(), this);
  // Overwrites the settings in place instead of emptying the optional, so a pointer handed out
  // earlier by GetSessionTimerConfigParams() still points at an object, now with default values.
  if (m_pSessionTimerConfig) m_pSessionTimerConfig = rzSessionTimerConfigParams{};
  // Being disabled differs from never having been set: it also stops the service from following
  // the processor's settings.
  m_eSessionTimerState = TimerState::kDisabled;
}

// A service that has made no choice follows its processor and is on if that has settings. Without
// a processor, an unset state counts as off.
int DialogService::rzGetSessionTimerStatus() const {
  const bool followsProcessor = m_eSessionTimerState == TimerState::kNotSet && processor();
  const bool isOn =
      followsProcessor ? processor()->sessionTimerSettings() != nullptr : m_eSessionTimerState == TimerState::kEnabled;
  return isOn ? kSessionTimerOn : kSessionTimerOff;
}

// Looks in the same order as rzGetSessionTimerStatus(): nothing when disabled, the processor's
// settings when no choice was made, else the service's own, and the dialog's if it has none. The
// pointer refers to the holder's object, so changes through it are seen there, and null is a
// normal result.
rzSessionTimerConfigParams* DialogService::GetSessionTimerConfigParams() {
  if (m_eSessionTimerState == TimerState::kDisabled) return nullptr;
  if (m_eSessionTimerState == TimerState::kNotSet) return processor() ? processor()->sessionTimerSettings() : nullptr;
  if (m_pSessionTimerConfig) return &*m_pSessionTimerConfig;
  SipDialog* dialog = settingsDialog();
  return dialog ? dialog->sessionTimerConfig() : nullptr;
}

void DialogService::rzSaveSessionTimerParamsInDialog() {
  SipDialog* dialog = settingsDialog();
  // Settings that come from the processor are not saved in the dialog; only an enabled service
  // with its own does that.
  if (dialog && m_eSessionTimerState == TimerState::kEnabled && m_pSessionTimerConfig) {
    dialog->rzSipSetSessionTimerConfigParams(&*m_pSessionTimerConfig);
  }
}

// A choice already made here, even to disable, is kept. A call that merely follows its processor
// passes nothing on, because its state is not kEnabled.
void DialogService::inheritSessionTimer(DialogService& call) {
  if (m_eSessionTimerState != TimerState::kNotSet || call.m_eSessionTimerState != TimerState::kEnabled) return;
  if (const rzSessionTimerConfigParams* settings = call.GetSessionTimerConfigParams()) {
    // Copied, so that later changes to the call's settings do not reach this service.
    m_pSessionTimerConfig = *settings;
    m_eSessionTimerState = TimerState::kEnabled;
  }
}

// A result of 0 can also mean that there was no connection, which only the log tells apart.
unsigned short DialogService::GetSessionExpiresValue(const char* dialogId) {
  if (SipConnection* connection = timerConnection(dialogId)) return connection->getSessionExpiresValue();
  IMS_ERROR("%s::GetSessionExpiresValue | No connection", authenticator().serviceName());
  return 0;
}

unsigned short DialogService::GetMinValForSessionExpires(const char* dialogId) {
  if (SipConnection* connection = timerConnection(dialogId)) return connection->getMinExpires();
  IMS_ERROR("%s::GetMinValForSessionExpires | No connection", authenticator().serviceName());
  return 0;
}

// The operation name serves only the log line; callers have to handle null themselves.
SipClientConnection* DialogService::currentRequestFor(const char* operation, const char* dialogId) {
  SipClientConnection* request = currentRequest(dialogId);
  if (!request) IMS_ERROR("%s::%s | No client connection", authenticator().serviceName(), operation);
  return request;
}

// Without a client connection the answer is 0, the same as for a request that is no refresh.
int DialogService::IsSessionRefreshRequest(const char* dialogId) {
  const SipClientConnection* request = currentRequestFor("IsSessionRefreshRequest", dialogId);
  return request && request->isSessionRefreshRequest();
}

void DialogService::SetAsSessionRefreshRequest(const char* dialogId) {
  if (SipClientConnection* request = currentRequestFor("SetAsSessionRefreshRequest", dialogId)) {
    request->rzSipMarkAsSessionRefreshRequest();
  }
}

// Another request may have been sent since the one that is being answered.
bool DialogService::answersSessionRefresh(const char* dialogId) {
  // The request that the active response belongs to decides; the current request is asked only
  // when there is no such response or it has no main connection.
  const SipClientConnection* request = activeResponse() ? activeResponse()->mainConnection() : nullptr;
  return request ? request->isSessionRefreshRequest() : IsSessionRefreshRequest(dialogId) != 0;
}

void DialogService::StartSessionTimer(const char* dialogId) {
  if (SipClientConnection* request = currentRequestFor("StartSessionTimer", dialogId)) {
    request->rzSipStartStandAloneSessionTimer();
  }
}

// Puts the body and the demanded minimum interval on the main connection, then records the new
// Session-Expires for the dialog. Nothing is transmitted here. False means that there is no main
// connection or that it took no body or interval.
bool DialogService::resendWithMinimumOnMain(const rzMessageBodyInfo& body) {
  const CallScope scope;
  const char* service = authenticator().serviceName();
  SipClientConnection* request = mainConnection();
  if (!request) return false;
  if (!body.putOn(*request)) {
    IMS_SERIOUS("%s::SetNewSessionExpiresAndResend | OutputStream is Null", service);
    return false;
  }
  if (request->setSessionExpires(request->getMinExpires()) == 0) return false;

  // Copied into a string because SetHeader() is given a C string, and a view need not end in a
  // NUL.
  const std::string interval(request->headerValue("Session-Expires"));
  if (interval.empty()) return true;
  // Before a dialog exists there is no id to file the header under. That is no failure, as the
  // request itself already has the new interval.
  if (const SipDialog* dialog = request->rzSipisDialogPresent()) {
    SetHeader("Session-Expires", interval.c_str(), dialog->getDialogID());
  } else {
    IMS_TRACE("%s::SetNewSessionExpiresAndResend:Dialog not created | not updating session expires header", service);
  }
  return true;
}

}  // namespace vesk
