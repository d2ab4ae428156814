#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "imscore/sipcore/inc/SipCommonComponentsBase.h"
#include "sip/inc/dialog/SessionTimerConfig.h"

namespace vesk {

struct HeaderEdit {
  enum Action {
    kRemoveOne,
    kForgetOne,  // also from the additional headers
  };

  Action action;
  const char* name = nullptr;
};

// How one kind of in-dialog request is completed.
struct InDialogRule {
  enum class Body {
    kNone,
    kTyped,  // the caller has set the Content-Type
    kSdp,
  };

  // The operation's name in log lines, with its class.
  const char* sender = "";
  Body body = Body::kTyped;
  // Applied once the additional headers are attached.
  std::span<const HeaderEdit> afterAdditional;
  // False: at most the initial credentials.
  bool answersStoredChallenge = true;
  bool usesSessionTimer = true;
  // What is logged when no request has been prepared.
  const char* unprepared = "m_pSipClientConnection is NULL";
};

// A method of a request line is a token (RFC 3261, 25.1); anything else would break the line.
bool isMethodName(const char* method);

// What rzGetSessionTimerStatus answers.
inline constexpr int kSessionTimerOn = 1;
inline constexpr int kSessionTimerOff = 2;

// A copy of acceptable session-timer settings, with a Min-SE below 90 as 0. Otherwise nothing, and a log line that
// begins with `service`.
std::optional<rzSessionTimerConfigParams> checkSessionTimerSettings(const char* service,
                                                                    const rzSessionTimerConfigParams& settings);

// What the two ends of a call share, the session that this side started and the handler of a received request: sending
// requests inside a dialog, and the session-timer settings (RFC 4028).
class VESK_API DialogService : public SipCommonComponentsBase {
 public:
  // 1 enabled; 0 for null, an interval below 90 seconds or an unknown refresh method.
  int EnableSessionTimer(const rzSessionTimerConfigParams* settings);
  void DisableSessionTimer();
  void rzSipSetSessionTimerEnabled(int on) { m_eSessionTimerState = on ? TimerState::kEnabled : TimerState::kDisabled; }
  // kSessionTimerOn or kSessionTimerOff. Until one of the three above is called, the request processor decides.
  int rzGetSessionTimerStatus() const;
  // The settings in force: the service's own, else its dialog's, or the request processor's. Null when there are none.
  rzSessionTimerConfigParams* GetSessionTimerConfigParams();
  void rzSaveSessionTimerParamsInDialog();
  // For a service that handles one request in the call of another: takes over the settings that were enabled there,
  // unless it has been given its own.
  void inheritSessionTimer(DialogService& call);

  // The session interval and its minimum, in seconds; 0 without a session timer.
  unsigned short GetSessionExpiresValue(const char* dialogId = nullptr);
  virtual unsigned short GetMinValForSessionExpires(const char* dialogId = nullptr);

  // The mark on the current request. The responses to a marked request are the session timer's business.
  int IsSessionRefreshRequest(const char* dialogId = nullptr);
  void SetAsSessionRefreshRequest(const char* dialogId = nullptr);
  // The same for the request that the active response answers.
  bool answersSessionRefresh(const char* dialogId);
  // Runs the session timer although the peer does not support one.
  void StartSessionTimer(const char* dialogId = nullptr);
  // Sends the main connection's request again, with the interval that a 422 asked for. False when nothing was sent.
  virtual bool SetNewSessionExpiresAndResend() = 0;

 protected:
  using SipCommonComponentsBase::SipCommonComponentsBase;

  // The request that is being built, or was sent last, in a dialog.
  virtual SipClientConnection* currentRequest(const char* dialogId) = 0;
  // The connection whose session timer counts.
  virtual SipConnection* timerConnection(const char* dialogId) = 0;
  // The dialog that keeps the session-timer settings.
  virtual SipDialog* settingsDialog() = 0;

  void dropSessionTimerSettings() { m_pSessionTimerConfig.reset(); }
  // The work of SetNewSessionExpiresAndResend, for a request that had this body.
  bool resendWithMinimumOnMain(const rzMessageBodyInfo& body);

  // A new request in `dialog`, routed and listed, with the service as its listener. Null on failure: see the dialog's
  // last error.
  SipClientConnection* prepareInDialog(SipDialog& dialog, const char* method);
  // Completes a prepared request with body, credentials, additional headers and session-timer headers, and sends it.
  // A result of SipConnection::send; nothing, with a log line, when the request could not be completed.
  std::optional<int> sendInDialog(const InDialogRule& rule, SipClientConnection& connection, std::string_view content,
                                  const char* dialogId);

  enum class Resend { kSameInterval, kMinimumInterval };
  // Sends a request again as it was, in a new transaction with the dialog's present route and with credentials for its
  // challenges; after a 422 with the least interval that the peer accepts. The caller has counted the re-send. True
  // when it has left: the responses so far are dropped then. Otherwise nothing has changed.
  bool resendInDialog(InDialogRequest& request, Resend how = Resend::kSameInterval);

 private:
  enum class TimerState { kNotSet, kEnabled, kDisabled };

  SipClientConnection* currentRequestFor(const char* operation, const char* dialogId);
  SipClientConnection* openInDialog(SipDialog& dialog, const char* method);
  bool takeBodyByRule(const InDialogRule& rule, SipClientConnection& connection, rzMessageBodyInfo& kept,
                      std::string_view content);
  void editHeaders(SipClientConnection& connection, std::span<const HeaderEdit> edits);
  bool repeatOn(SipClientConnection& next, InDialogRequest& request, Resend how);

  TimerState m_eSessionTimerState = TimerState::kNotSet;
  std::optional<rzSessionTimerConfigParams> m_pSessionTimerConfig;
};

}  // namespace vesk
