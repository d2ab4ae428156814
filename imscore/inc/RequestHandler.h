#pragma once

#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "base/FlatMap.h"
#include "base/SharedText.h"
#include "imscore/inc/SessionParty.h"

class SipServerConnection;

namespace vesk {
class HandlerBlock;
}

// One received request. The library makes it and hands it to a RequestListener or, in a session event, to a
// SipListener. The handler of an INVITE also stands for the whole call, and is kept until the call is over.
//
// Order of calls:
//   1. Read the request with the getters.
//   2. For each response: InitResponse, the header and body setters, RzSendMessage. An ACK gets none, and the library
//      has answered a BYE or CANCEL already.
//   3. For each request in the dialog: its Ex operation, the setters, its ExSend operation. The outcome is a session
//      event of the RequestProcessor: Receive, then the getters, which from the first such request on show the dialog's
//      latest message.
//   4. Close, at any time. It ends the handler: never delete one, and do not use it afterwards. Close the handler of an
//      INVITE when its call is over: after kEventCalleeTerminated (the caller's BYE or CANCEL, or the ACK of a
//      refusal), kEventAckTimedOut (no ACK came for the 2xx, and the library has sent a BYE) or kEventAnswerFailed (a
//      refusal or a reliable provisional response was never acknowledged).
//
// A re-INVITE is sent by a SessionService: see its ReInviteEx.
class VESK_API RequestHandler : public vesk::SessionParty {
 public:
  // Again, beside the destroying delete below, which would otherwise hide the plain one.
  VESK_TRACKED(kIms);

  // Sends nothing: a call that is up needs its BYE first.
  void Close();

  // --- The request ---

  const char* GetRcvdReqestUri();
  // The status in a message/sipfrag body, or -1.
  int GetSipFragStatusCode();
  SipDialog* GetSipDialog();
  SipRequestHandler* GetSipRequestHandler() const;

  // --- Answering ---

  // Drops the headers that were set before. A status from 101 to 200 gets a Contact, except for a MESSAGE. A
  // provisional response to an INVITE that supports 100rel is sent reliably, and a 2xx is repeated until its ACK.
  void InitResponse(int status);
  void setReasonPhrase(const char* phrase);
  // 1 sent. 0 when not, but also for one that has left although the session's state did not allow it.
  int RzSendMessage();

  // The application's number for the call, for the packet log.
  void SetAppCallId(unsigned int id);
  void SetPrivacyOn(int on);
  int SetParameter(const char* header, const char* headerValue, const char* name, const char* value,
                   const char* dialogId = nullptr) override;
  void SetLocalPort(unsigned short port) override;
  // A body needs its Content-Type set first. The dialog keeps an offer or answer, for a session refresh.
  void SetMessageBody(const char* body) override;
  void SetMessageBody(const char* body, unsigned int length) override;
  const char* rzIMSGeneratePAccessNetworkInfo() override;

  // --- Hanging up ---

  // 1: go on with the setters and SendByeMessage. While the ACK of the first 2xx is awaited, the library sends a BYE of
  // its own once that has come. 0 before the call is answered, after it has ended, and from a re-INVITE's first
  // response above 100 until its refusal or the ACK of its 2xx.
  int InitByeMessage();
  // The session ends once the BYE has gone. A BYE that cannot go leaves it as it was, with kErrGeneral and
  // kEventRequestFailed, and the component may hang up again.
  void SendByeMessage();

  // --- Other requests in the dialog ---
  // 0 done, 1 failed; an ExSend operation gives 114 when the registration is lost after the Ex operation. A body needs
  // its Content-Type set first.

  int UpdateEx();
  // With an offer, it fails with kErrGeneral while an UPDATE with an offer of either side is in progress.
  int UpdateExSend(const char* body, unsigned int length);
  int InfoEx();
  int InfoExSend(const char* body, unsigned int length);
  int ReferEx(const char* referTo);
  int ReferExSend(const char* body, unsigned int length);
  int Refer(const char* referTo, const char* body, unsigned int length);
  // Any method. A NOTIFY with a null body reports the progress of a REFER, with the texts of SetReferNotifyBody and
  // SetSubscriptionStateHeader; it fails without the first.
  int GenericMessageEx(const char* method);
  int GenericMessageExSend(const char* body, unsigned int length);

  // --- For the library ---

  // For an INVITE, with 1 when it asks for or supports preconditions and 0 when not; and for any other request.
  RequestHandler(RequestProcessor* processor, SipRequestHandler* request, int qosMode);
  RequestHandler(RequestProcessor* processor, SipRequestHandler* request);
  ~RequestHandler() override;
  // The same, made in the room that `request` keeps for it when it has some, and otherwise on its own. Null without
  // memory.
  static std::unique_ptr<RequestHandler> makeOn(RequestProcessor* processor, SipRequestHandler* request, int qosMode);
  static std::unique_ptr<RequestHandler> makeOn(RequestProcessor* processor, SipRequestHandler* request);
  // One made in that room leaves the block to its SIP core handler, or frees it when that has gone.
  static void operator delete(RequestHandler* handler, std::destroying_delete_t);

  // The processor does not list the handler. Neither setter reads its argument.
  void SetRequestReceivedForOutGoingSession(int /*received*/ = 1) { m_bReqRcvdForOutGoingSession = true; }
  // The handler's INVITE begins a call, whose state ends with the handler.
  void SetIsInviteSession(int isInviteSession = 1);

  // Of the received request, whatever has been sent since.
  bool isInvite() const { return m_isInvite; }
  std::string_view callId() const { return m_callId.view(); }
  const vesk::SharedText& sharedCallId() const { return m_callId; }
  // The Call-ID with the hash that the processor's table of INVITE handlers finds it by, made with the handler.
  vesk::HashedKey<std::string_view> callKey() const { return {m_callId.view(), m_callIdHash}; }
  // Whether it has "Expires: 0".
  bool unsubscribes() const;

  // Moves the session's state for the received request. When that is refused: false, and the handler is closed, after a
  // 481 if the session is over, or a 491 or 500 for an offer that another one in progress does not allow. `operation`
  // is the caller, for log lines.
  bool admit(const char* operation, rzErrorCodes code, const char* dialogId);
  // The same, once the move for `trigger` has given `result`.
  bool admitMoved(const char* operation, RzSipSessionStateTriggerMsgs trigger, signed char result);
  // InitResponse and RzSendMessage in one.
  bool answer(int status);

  void NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) override;
  void NotifyRequest(SipRequestHandler* request, rzErrorCodes code) override;
  bool mayOwnDialog(const char* dialogId) override;
  SipDialog* ownedDialog(const char* /*dialogId*/) override { return GetSipDialog(); }
  bool raise(RzeSipSessionEventType type, const char* dialogId, bool needsReceive) override;
  void takeRequestOfRefresh(SipRequestHandler& request, rzErrorCodes code) override;

 private:
  // RequestHandler.cpp
  void onRetired() override { release(); }
  void release();
  void followStacksAnswer();
  SipServerConnection* request() const;
  SipRequestHandler* coreFor(const char* operation);
  std::span<const AbsenceLog> absenceLogs() const override;
  bool moveForResponse(const SipServerConnection& answered);
  bool refuseCrossingOffer();

  // RequestHandlerEvents.cpp
  void noteUpdateOutcome(SipCommonComponentsBase& source, rzErrorCodes code, const char* dialogId);
  void giveUpOnAck();
  void endUnacknowledgedReInvite();
  void refresh(rzErrorCodes code, const char* dialogId);

  // RequestHandlerRequests.cpp
  int prepareBye();
  bool sendPreparedBye(const char* dialogId);
  SipRequestHandler* beginRequest(const char* operation);
  SipRequestHandler* beginSend(const char* operation);
  void preferIdentity(const char* operation);
  std::optional<RefreshOffer> refreshOffer(const char* dialogId) override;
  int prepareRefresh(SessionService& carrier, const char* dialogId) override;
  bool ownsCallId() const override { return false; }
  void setLastErrorIn(VESK_EXCEPTION_CODES code, const char* /*dialogId*/) override { SetLastErrorCode(code); }

  template <typename... Arguments>
  static std::unique_ptr<RequestHandler> makeIn(RequestProcessor* processor, SipRequestHandler* request,
                                                Arguments... arguments);

  vesk::HandlerBlock* m_block = nullptr;
  // Shared with the other handlers of the call's INVITE: most requests of a call need no copy of their own.
  vesk::SharedText m_callId;
  std::uint32_t m_callIdHash = 0;
  bool m_isInvite = false;
  bool m_isResponseRefused = false;
  // The last response that the component sent was provisional.
  bool m_isProceeding = false;
  bool m_bReqRcvdForOutGoingSession = false;
  bool m_bIsInviteSession = false;
};
