#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "framework/maf/MafTimer.h"
#include "imscore/sipcore/inc/DialogService.h"
#include "imscore/sipcore/inc/MainRequest.h"
#include "imscore/sipcore/inc/SessionDialogs.h"
#include "sip/inc/syntax/KeywordTable.h"

namespace vesk {
struct SessionRequestRule;
}

// A call that this side starts, from its INVITE to its BYE; or one re-INVITE, which has an object of its own and shares
// the dialog of an established call. It answers 401, 407, 422 and 483 by itself. PRACK and the ACK of a 200 are the
// listener's job, also for a re-INVITE that refreshes the session.
//
// A forked INVITE has several dialogs. `dialogId` picks one by the text of SipDialog::getDialogID; null stands for the
// only one, or for the INVITE itself while there is none. During a report, getSipDialogID names the dialog concerned.
// The listener may close or delete the session in any report.
//
// Unless said otherwise an operation gives 0 for done and 1 for failed, and one that sends gives 114 when the device is
// not registered. A body needs its Content-Type set first, except that those of PRACK and UPDATE are SDP.
class VESK_API SipSessionService : public vesk::DialogService, public MafTimer, public SipDialogEventListener {
 public:
  VESK_TRACKED(kIms);

  explicit SipSessionService(SipRequestProcessor* processor);
  ~SipSessionService() override;

  // Always opens a client connection, whatever `type` says.
  int Open(const char* uri, rzCCConnType type) override;
  void Close() override;
  // The application's number for the call, for the packet log.
  void SetAppCallId(unsigned int id);
  // Ends the request in progress, so that InviteEx is accepted again, and drops the INVITE's body.
  void memCleanUp();

  // --- INVITE, ACK and CANCEL ---

  // 2 while a request is in progress. `contentLength` is a decimal text; null sends no body. The int is not read.
  int InviteEx();
  int InviteExSend(const char* body, const char* contentLength, int = 0);
  int Invite(const char* body, const char* contentLength, int = 0);
  int AckEx(const char* dialogId);
  int AckExSend(const char* body, unsigned int length, const char* dialogId);
  int Ack(const char* dialogId);
  // 1 sent, 0 not. A CANCEL that has to wait for the first provisional response gives 0, and goes out then.
  int Cancel();

  // --- Re-INVITE: on a newly opened object ---

  int ReInviteEx(SipSessionService* established, const char* dialogId);
  int ReInviteEx(SipRequestHandler* established);
  int ReInviteExSend(const char* body, unsigned int length, const char* dialogId);
  bool isReInvite() const { return m_bReInvite; }

  // --- Other requests in a dialog ---

  int ReferEx(const char* referTo, const char* dialogId);
  int ReferExSend(const char* body, unsigned int length, const char* dialogId);
  int Refer(const char* referTo, const char* body, unsigned int length, const char* dialogId);
  int ByeEx(const char* dialogId);
  int ByeExSend(const char* dialogId);
  // 1 also when the device is not registered.
  int Bye(const char* dialogId);
  // With vesk::kActiveResponse, the PRACK goes into the dialog of the response that is being reported.
  int PrackEx(const char* dialogId, int which);
  int PrackExSend(const char* body, unsigned int length, const char* dialogId, int which);
  int UpdateEx(const char* dialogId);
  int UpdateExSend(const char* body, unsigned int length, const char* dialogId);
  int InfoEx(const char* dialogId);
  int InfoExSend(const char* body, unsigned int length, const char* dialogId);
  int GenericMessageEx(const char* method, const char* dialogId);
  int GenericMessageExSend(const char* body, unsigned int length, const char* dialogId);

  // --- Connections ---

  // The connection of the INVITE.
  using SipCommonComponentsBase::mainConnection;
  // The active response for vesk::kActiveResponse, if there is one. Else the dialog's latest client connection, or the
  // main connection while there is no dialog. Null when `dialogId` picks none.
  SipClientConnection* getMatchingSipClientConn(const char* dialogId, int which);
  SipConnection* getDialogCreatingConnection(const char* dialogId);

  // --- Dialogs. A listed dialog lives at least until it is unlisted ---

  // The id of the only dialog; null when there is none, or more than one.
  const char* GetDialogID() override;
  // An RZ_SIP_DIALOG_STATES value; -1 also for an id that is not listed.
  int sipGetDialogState(const char* dialogId);
  // Together they give the id of each dialog once, and then null.
  void SetNextDialogIdOnClose() { m_nextDialogOnClose = 0; }
  const char* GetNextDialogIdOnClose();

  // These give 1 when the dialog is in the list and 0 when not. Removing leaves one that a request still uses.
  int AddSipDialogInList(SipDialog* dialog);
  int CheckSipDialogInList(SipDialog* dialog);
  int CheckandReturnSipDialogInList(const char* dialogId, SipDialog** dialog);
  int RemoveSipDialogInList(SipDialog* dialog);
  void CleanupSipDialogList();
  void PrintSipDialogLinkList() const;

  // --- Accessors that differ from the base's ---

  VESK_EXCEPTION_CODES GetLastErrorCode() override { return GetLastErrorCode(nullptr); }
  VESK_EXCEPTION_CODES GetLastErrorCode(const char* dialogId);
  // Without a connection, or a dialog of that id, the main connection takes the code.
  void SetLastErrorCode(VESK_EXCEPTION_CODES code, SipConnection* connection = nullptr) override;
  void SetLastErrorCode(VESK_EXCEPTION_CODES code, const char* dialogId);

  const char* GetReasonPhrase(const char* dialogId, int which) override;
  const char* GetHeader(const char* name, int which, const char* dialogId) override;
  // A new text, which the caller frees with __free.
  char* GetHeaderValuesAsCommaList(const char* name, const char* dialogId);
  unsigned int GetContent(char* buffer, unsigned int size, int which, const char* dialogId) override;
  SipMultipartMessageBody** GetMultiPartContent(const char* dialogId, int which, unsigned char* buffer,
                                                unsigned int size) override;
  const char* getParameterValue(const char* headerName, const char* headerValue, const char* parameterName,
                                const char* dialogId) override;
  int Receive() override;

  // These four are refused before the first request has been started.
  void SetHeader(const char* name, const char* value, const char* dialogId) override;
  void AddHeader(const char* name, const char* value, const char* dialogId) override;
  void RemoveHeader(const char* name, const char* dialogId) override;
  void RemoveHeaderAllValues(const char* name, const char* dialogId) override;
  // Sets the header on the main connection, at any time.
  void SetHeaderAfterRetry(const char* name, const char* value, const char* dialogId);

  bool SetNewSessionExpiresAndResend() override;

  // --- Called by the stack ---

  void notifyResponse(SipClientConnection* response) override;
  void notifyRequest(SipConnectionNotifier* notifier) override;
  void notifyDialogEvent(SipDialog* dialog) override;
  // The wait after the 200 to a re-INVITE, or for the end of a REFER's subscription, is over.
  void TimerEventCallback() override;

 private:
  struct HeaderOperation;
  struct Response;
  struct StatusRule;
  enum class RetryCause { kChallenge, kIntervalTooSmall, kTooManyHops };
  // The code to report; none when the response has been dealt with.
  using Outcome = std::optional<rzErrorCodes>;

  // SipSessionService.cpp
  vesk::SessionDialog* findDialog(const char* operation, const char* dialogId);
  SipConnection* selectConnection(const char* dialogId, int which) override;
  void noteMissingConnection() override { SetLastErrorCode(kErrGeneral); }
  SipClientConnection* currentRequest(const char* dialogId) override;
  SipConnection* timerConnection(const char* dialogId) override;
  SipDialog* settingsDialog() override;
  void setRequestInProgress(CC_STR_ID request) { m_eInDialogRequest = m_eSessionRequest = request; }
  int fail(VESK_EXCEPTION_CODES code, SipConnection* connection = nullptr);

  // SipSessionServiceAccessors.cpp
  SipClientConnection* connectionForHeader(const HeaderOperation& operation, bool hasInput, const char* dialogId);

  // SipSessionServiceInvite.cpp
  void startInvite();
  int sendInvite(const char* sender, SipClientConnection& invite, const char* dialogId);
  bool resendInvite(RetryCause cause);
  bool raiseInterval(SipClientConnection& invite);
  int startReInvite(SipConnection& origin, DialogService& established);
  void routeReInvite(SipClientConnection& invite, const SipDialog& dialog) const;
  SipClientConnection* acknowledgingConnection(const char* dialogId);

  // SipSessionServiceRequests.cpp
  vesk::SessionDialog* dialogForRequest(const char* dialogId, int which = vesk::kOwnMessage);
  SipClientConnection* prepare(const vesk::SessionRequestRule& rule, const char* method, vesk::SessionDialog* entry);
  int send(const vesk::SessionRequestRule& rule, std::string_view content, vesk::SessionDialog* entry);

  // SipSessionServiceResponses.cpp
  static const StatusRule& ruleFor(const Response& response);
  void followDialog(const Response& response);
  bool isSessionTimerBusiness(const Response& response) const;
  Outcome outcomeOf(Response& response);
  void tell(const Response& response, rzErrorCodes code);
  rzErrorCodes askSessionTimer(const Response& response);
  Outcome applyRule(const StatusRule& rule, Response& response);
  Outcome drop();
  void endRequest(const Response& response);
  rzErrorCodes failureCode(const Response& response) const;
  rzErrorCodes giveUp(const Response& response);
  vesk::KeptRequest* keptRequestOf(const Response& response);
  bool resend(const Response& response, RetryCause cause);
  Outcome onTrying(Response& response, rzErrorCodes code);
  Outcome onInviteAccepted(Response& response, rzErrorCodes code);
  Outcome onNoFinalResponse(Response& response, rzErrorCodes code);
  Outcome onByeAccepted(Response& response, rzErrorCodes code);
  Outcome onChallenge(Response& response, rzErrorCodes code);
  Outcome onRetryStatus(Response& response, rzErrorCodes code);
  Outcome onIntervalTooBrief(Response& response, rzErrorCodes code);
  Outcome onInviteTerminated(Response& response, rzErrorCodes code);
  Outcome onServerTimeout(Response& response, rzErrorCodes code);
  Outcome onCancelUnanswered(Response& response, rzErrorCodes code);
  Outcome onTransactionEnded(Response& response, rzErrorCodes code);
  Outcome onTransactionTimeout(Response& response, rzErrorCodes code);
  void rzSipHandleAKAAuth(vesk::KeptRequest& request, vesk::SimOutcome outcome) override;

  // SipSessionServiceEvents.cpp
  bool admit(SipRequestHandler& handler, rzErrorCodes code);
  void watchSubscription(std::string_view state);

  vesk::SessionDialogs m_dialogs;
  std::size_t m_nextDialogOnClose = 0;

  vesk::MainRequest m_invite{authenticator()};
  bool m_isInviteUnsent = false;
  bool m_isInviteCancelled = false;

  // The request in progress, which a 200 or a failure ends; and the one that was started last.
  CC_STR_ID m_eInDialogRequest = CC_METHOD_NONE;
  CC_STR_ID m_eSessionRequest = CC_METHOD_NONE;
  // Stays set when a BYE stops the timer, so that no NOTIFY starts it again.
  bool m_bCleanupTimerRunning = false;

  bool m_bReInvite = false;
  // Set when the re-INVITE's dialog is that of another session, not of a request handler.
  bool m_hasOrigSession = false;
  vesk::Weak<SipSessionService> m_pOrigSessionService;
};
