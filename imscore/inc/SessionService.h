#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imscore/inc/SessionParty.h"

class SipClientConnection;
class SipSessionService;

// A call that this side places; or one re-INVITE, in a call of either side. The component creates and deletes it.
//
// A call:
//   1. Construct, AddSipSessionListener, Open.
//   2. InviteEx, the header setters, InviteExSend.
//   3. All that follows comes as session events; the listeners of the base class are never called. For a response:
//      Receive, then the getters. The library answers 401, 407, 422 and 483 by itself, and repeats an ACK. The first
//      ACK of a 200, and every PRACK, are the component's job.
//   4. For each further request: its Ex operation, which drops the headers set before, the setters, its ExSend.
//   5. Close and delete, at any time, also inside a listener. Close sends nothing: Cancel or Bye comes first.
//
// A re-INVITE: a new SessionService with a listener, Open towards the peer, ReInviteEx, the setters, ReInviteExSend,
// and Ack on kEventReInviteAccepted. Keep it until kEventCallerCleanUp, so that a lost ACK is repeated. Until then the
// peer's requests in the dialog, such as its BYE, may be reported by this object.
//
// A forked INVITE has several dialogs. `dialogId` is the one that an event names; null stands for the only one.
// Unless said otherwise an operation gives 0 for done and 1 for failed, with the reason in GetLastErrorCode; an ExSend
// operation other than BYE's gives 114 when the registration is lost after the Ex operation. A body needs its
// Content-Type set first, except that those of PRACK and UPDATE are SDP.
class VESK_API SessionService : public vesk::SessionParty {
 public:
  explicit SessionService(RequestProcessor* processor);
  ~SessionService() override;

  // `uri` is "?" and the callee's URI; a private user id in front of it takes the place of the processor's. 0, or a
  // VESK_EXCEPTION_CODES value. After Close it may be called again.
  virtual int Open(const char* uri);
  void Close();

  // Listeners are not owned. Null is refused with kErrInvalidArgument.
  void AddSipSessionListener(SipListener* listener);
  void RemoveSessionListener(SipListener* listener);

  // The application's number for the call, for the packet log.
  void SetAppCallId(unsigned int id);
  void SetPrivacyOn(int on);

  // --- INVITE, ACK and CANCEL ---

  // Also fails when the processor has the state of 128 dialogs. An emergency call needs no registration.
  int InviteEx();
  // `contentLength` is a decimal text, and the int is not read. Only an INVITE without a body is given
  // "Supported: 100rel" by the library.
  int InviteExSend(const char* body, const char* contentLength, int = 0);
  int InviteExSend();
  // Both steps, without the Allow and sec-agree headers of InviteEx. 2 while a request is in progress.
  int Invite(const char* body, const char* contentLength, int = 0);

  int AckEx(const char* dialogId = nullptr);
  int AckExSend(const char* body, unsigned int length, const char* dialogId = nullptr);
  int Ack(const char* dialogId = nullptr);
  // 1 sent, 0 not. One that has to wait for the first provisional response gives 0, and goes out then. A 200 that
  // crosses it is still reported, and needs its ACK and a BYE.
  int Cancel();

  // --- Re-INVITE, on a newly opened object. It fails while the state of the call does not allow one, and with
  // kErrGeneral while an INVITE of either side, or an UPDATE with an offer, is in progress in the dialog ---

  int ReInviteEx(SessionService* established, const char* dialogId);
  int ReInviteEx(RequestHandler* established);
  int ReInviteExSend(const char* body, unsigned int length, const char* dialogId = nullptr);

  // --- Other requests in a dialog ---

  int ByeEx(const char* dialogId = nullptr);
  // A BYE that cannot go leaves the session as it was, to be ended again.
  int ByeExSend(const char* dialogId = nullptr);
  int Bye(const char* dialogId = nullptr);
  // With vesk::kActiveResponse, the PRACK goes into the dialog of the newest response that has not been taken.
  int PrackEx(const char* dialogId = nullptr, int which = vesk::kOwnMessage);
  int PrackExSend(const char* body, unsigned int length, const char* dialogId = nullptr, int which = vesk::kOwnMessage);
  // The second fails while another offer is in progress.
  int UpdateEx(const char* dialogId = nullptr);
  int UpdateExSend(const char* body, unsigned int length, const char* dialogId = nullptr);
  int InfoEx(const char* dialogId = nullptr);
  int InfoExSend(const char* body, unsigned int length, const char* dialogId = nullptr);
  int ReferEx(const char* referTo, const char* dialogId = nullptr);
  int ReferExSend(const char* body, unsigned int length, const char* dialogId = nullptr);
  int Refer(const char* referTo, const char* body, unsigned int length, const char* dialogId = nullptr);
  // Any method. A NOTIFY with a null body reports the progress of a REFER, with the texts of SetReferNotifyBody and
  // SetSubscriptionStateHeader.
  int GenericMessageEx(const char* method, const char* dialogId = nullptr);
  int GenericMessageExSend(const char* body, unsigned int length, const char* dialogId = nullptr);

  // --- A call that follows a received REFER (RFC 3515, 2.4.4) ---

  // `parent` is the SessionService, or the handler of the INVITE, in whose call the REFER came; null ends the link.
  // Each response to this session's INVITE then stores its status line and a Subscription-State on the parent, and is
  // preceded by kEventReferProvisional or kEventReferFinal. Sending the NOTIFY through the parent is left to the
  // listener. The link also ends with the Close of either, the parent's next link, and a BYE, a failed NOTIFY or an
  // un-SUBSCRIBE in the parent's call (for a handler: any SUBSCRIBE).
  void SetReferParentObject(CommonComponentsBase* parent);

  // --- The accessors of the base class, for one dialog ---

  VESK_EXCEPTION_CODES GetLastErrorCode(const char* dialogId = nullptr);
  void SetLastErrorCode(VESK_EXCEPTION_CODES code, const char* dialogId = nullptr);
  const char* getParameterValue(const char* headerName, const char* headerValue, const char* parameterName,
                                const char* dialogId = nullptr);
  int SetParameter(const char* header, const char* headerValue, const char* name, const char* value,
                   const char* dialogId = nullptr) override;
  int GetNumBodyParts(const char* dialogId = nullptr);
  int ReleaseMultipart(const char* dialogId = nullptr);
  int SetPreamble(const char* text, const char* dialogId = nullptr);
  int Openboundary(const char* boundary, const char* dialogId = nullptr);
  int SetMultipartMsgBodyHeaders(SipHeader** headers, const char* dialogId = nullptr);
  int SetMultipartMsgbody(const unsigned char* data, unsigned int length, const char* dialogId = nullptr);
  int Closeboundary(const char* boundary, const char* dialogId = nullptr);
  int SetEpilogue(const char* text, const char* dialogId = nullptr);
  // Sets a header on the INVITE, at any time.
  void SetHeaderAfterRetry(const char* name, const char* value, const char* dialogId = nullptr);
  // Sets P-Preferred-Identity, as INVITE, REFER and BYE do by themselves: the public user id or, for an anonymous
  // emergency call, an identity made from the IMSI or the IMEI (3GPP TS 24.229, 5.1.6.8.2). 1 done, 0 not.
  int SetPPreferredId(const char* dialogId = nullptr);

  // The dialog's latest client connection, or null.
  SipClientConnection* getMatchingSipClientConn(const char* dialogId);

  // --- For the library ---

  // This object carries a refresh for `parent`, which owns it and hears its events.
  void SetAsReinviteSessionRefresh(SessionParty& parent);
  SipSessionService* sipSession() const { return m_pSipSessionService.get(); }

  void NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) override;
  void NotifyRequest(SipRequestHandler* request, rzErrorCodes code) override;
  SipDialog* ownedDialog(const char* dialogId) override;
  bool raise(RzeSipSessionEventType type, const char* dialogId, bool needsReceive) override;
  void takeRequestOfRefresh(SipRequestHandler& request, rzErrorCodes code) override;

 private:
  enum class Gate { kNone, kUnlessEmergency, kAlways };

  // SessionService.cpp
  void onRetired() override { Close(); }
  const char* forwardedDialogId(const char* dialogId) const override { return dialogId; }
  std::span<const AbsenceLog> absenceLogs() const override;
  bool createSipSession();
  SipSessionService* coreFor(const char* operation, Gate gate = Gate::kNone, const char* dialogId = nullptr);
  int sendInvite(const char* body, const char* contentLength);
  void preferIdentity(const char* operation, const char* dialogId);
  std::optional<std::string> emergencyIdentity();
  bool hasSecurityVerify();
  CommonComponentsBase* referParent() const;

  // SessionServiceRequests.cpp
  SipSessionService* beginRequest(const char* operation, Gate gate, const char* dialogId = nullptr);
  SipSessionService* beginSend(const char* operation);
  const char* idOrOnlyDialog(const char* dialogId);
  int sendAck(const char* body, unsigned int length, const char* dialogId);
  template <typename Prepare>
  int beginReInvite(SessionParty& established, const char* dialogId, Prepare prepare);
  void endReInvite(const char* dialogId);
  void abandonReInvite();
  std::optional<RefreshOffer> refreshOffer(const char* dialogId) override;
  int prepareRefresh(SessionService& carrier, const char* dialogId) override;
  bool ownsCallId() const override { return true; }
  void setLastErrorIn(VESK_EXCEPTION_CODES code, const char* dialogId) override { SetLastErrorCode(code, dialogId); }

  // SessionServiceEvents.cpp
  bool isAcknowledged(const char* dialogId) const;
  bool followResponse(rzErrorCodes code, const char* dialogId);
  bool followInviteResponse(int status, const char* dialogId);
  bool followEarlierRefresh(rzErrorCodes code, const char* dialogId);
  bool endRefusedAcceptance(const char* dialogId);
  bool followInviteFailure(int status, const char* dialogId);
  void repeatAck(const char* dialogId);
  void reportReferProgress(const char* dialogId);
  bool reportToParent(rzErrorCodes code, const char* dialogId);
  bool report(rzErrorCodes code, const char* dialogId);
  bool reportThroughHolder(rzErrorCodes code, const char* dialogId);
  void refresh(rzErrorCodes code, const char* dialogId);
  void dispatchRequest(RequestHandler& handler, rzErrorCodes code, const char* dialogId);

  std::unique_ptr<SipSessionService> m_pSipSessionService;
  // Null unless this object carries a refresh.
  SessionParty* m_pParent = nullptr;
  // The link holds for as long as this object is its refer child.
  vesk::Weak<CommonComponentsBase> m_pReferParentObject;
  // The dialog whose state waits for the final response to this object's re-INVITE; else empty.
  std::string m_reInvitedDialog;
  // The INVITE's connection keeps its body, but comes to show the headers of the responses.
  std::string m_inviteContentType;
  // The dialogs in which the INVITE's 200 has had its ACK.
  std::vector<std::string> m_acknowledged;
};
