#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/FlatMap.h"
#include "base/SharedText.h"
#include "imscore/inc/ServiceListeners.h"
#include "imscore/inc/SessionStateMachine.h"
#include "imscore/inc/SipSessionEvent.h"
#include "imscore/sipcore/inc/SipRequestProcessor.h"

class SessionHolder;
class SipConnection;

// A component's endpoint for one registration: every service is made with it, and every request from a peer comes
// through it, each in a RequestHandler of its own.
//
// Order of calls:
//   1. Construct, setRegistration, Open. setRegistration is optional: without it the endpoint serves the normal
//      registration (kMirelNormal), on PDP context 0 and without a data-connection profile. Open takes "sip:PORT",
//      and PORT is best the task's SIP port (the local port of its SIP configuration group), so that what the
//      requests name is where the dispatcher listens; or "sip:" without a port, and the dispatcher chooses. A port of
//      0, or a host, is refused with kErrInvalidArgument. Open returns 0 (kErrNone) once the endpoint is made; the
//      dispatcher listens afterwards, and a port that it cannot listen on is reported by the dispatcher (on the Linux
//      host, through Dispatcher::Observers::onListenFailed), not by Open.
//   2. SetRequestListener, without which no request is delivered; AddSipSessionListener for calls; the identities and
//      EnableSessionTimer.
//   3. Make and use the services.
//   4. Close and delete the services, then Close and delete the processor. That ends the handlers which are still open,
//      except those that a SessionService or SubscribeService has handed out.
//
// Where a request goes:
//   - An INVITE or re-INVITE, what belongs to it (ACK, CANCEL, PRACK, UPDATE, BYE), a MESSAGE with its Call-ID, and any
//     INFO, REFER or NOTIFY: to the session listeners. The handler is closed when there is none.
//   - Any other, such as MESSAGE and OPTIONS, and one whose call has no open INVITE handler: to the request listener.
//   - Answered here: an INVITE that requires an unknown extension (420), a request in a session that is over (481), a
//     SUBSCRIBE (403; but 200 and kEventSubscribe in a call whose REFER a linked session follows).
//   - A request that the session's state does not allow is dropped without an answer.
class VESK_API RequestProcessor : public SipRequestProcessor,
                                  public IMSRequestListener,
                                  public vesk::SessionStateMachine {
 public:
  RequestProcessor();
  ~RequestProcessor() override;

  // Listeners are not owned. Null is refused with kErrInvalidArgument.
  void SetRequestListener(RequestListener* listener);
  void AddSipSessionListener(SipListener* listener);
  void RemoveSessionListener(SipListener* listener);

  // From now on, for good, received calls are in the mode kQoSNone.
  void DisablePreCondition();
  bool usesPreconditions() const { return m_usesPreconditions; }

  void SetConfigurationParams(RzStructAppConfigParams* params);
  // The identities that the network has associated with the registration. Valid until the configuration is next read.
  const char* GetPAssociatedUri();
  unsigned int GetConnectionNotifierType();
  SipRequestProcessor* GetSipRequestProcessor();
  // 1 when the Request-URI is a tel URI, or a SIP URI whose user is this one; else 0.
  int ValidateRequestUri(SipRequestHandler* handler);

  VESK_EXCEPTION_CODES GetLastErrorCode() const;
  void SetLastErrorCode(VESK_EXCEPTION_CODES code) override { m_lastError = code; }

  // 1 for a session that has been opened and not deleted, and for a handler of this processor that has not been closed;
  // else 0. The pointer is only compared.
  int rzIsSessionServiceValid(SessionService* session) const;
  int rzIsRequestHandlerValid(RequestHandler* handler) const;

  // The oldest open handler of an INVITE in the dialog of `handler`, or null.
  RequestHandler* FindInviteRequestHandler(RequestHandler* handler);
  // The holder of the INVITE that the handler's request belongs to, or null.
  SessionHolder* getSessionHolder(RequestHandler* handler);

  // --- For the library ---

  void NotifyRequest(SipRequestHandler* request, rzErrorCodes code) override;

  // 1 done; 0 for one that is not listed. A session is listed at most once.
  int AddSessServToList(SessionService* session);
  int RemoveSessServFromList(SessionService* session);
  // Ends a listed handler.
  void rzIMSRemoveRequestHandler(RequestHandler* handler);
  // The request's Call-ID as the listed INVITE handlers of its call keep it, or else as the stack keeps it, or a new
  // copy.
  vesk::SharedText shareCallId(const SipConnection& request) const;
  // A Call-ID with its hash, by which the table of INVITE handlers finds it: a handler hashes its Call-ID once, for
  // every search of the table about its call.
  using CallKey = vesk::HashedKey<std::string_view>;
  static CallKey keyOfCall(std::string_view callId);
  // The same for the request's Call-ID, as `callId`.
  vesk::SharedText shareCallId(const CallKey& callId, const SipConnection& request) const;

  // Only a dialog that some session or handler has claimed gets a state record, and loses it with the claim. The
  // claimer keeps the processor's copy of the id.
  vesk::SharedText claimDialog(std::string_view dialogId);
  void releaseDialog(std::string_view dialogId);
  // A result of CheckAndMoveSessionState.
  signed char moveSession(RzSipSessionStateTriggerMsgs trigger, const char* dialogId);
  // The same three for an id that its claimer keeps with its hash.
  vesk::SharedText claimDialog(const DialogKey& dialog);
  void releaseDialog(const DialogKey& dialog);
  signed char moveSession(RzSipSessionStateTriggerMsgs trigger, const DialogKey& dialog);
  // The state, or kSessionUnknown, without a log line or an error.
  RzSipSessionStates sessionState(const char* dialogId);

 private:
  struct ListedHandler {
    vesk::Owned<RequestHandler> handler;
    std::uint64_t serialNumber = 0;
    RequestHandler* laterInvite = nullptr;  // the next listed INVITE handler of the same Call-ID
  };
  // The INVITE handlers of one Call-ID, which the map finds by a view of `callId`: the text that they all share.
  struct CallInvites {
    vesk::SharedText callId;
    RequestHandler* oldest = nullptr;
  };

  // RequestProcessor.cpp
  RequestHandler* wrapperOf(const SipRequestHandler& request) const;
  RequestHandler* addHandler(SipRequestHandler& request, rzErrorCodes code, bool wantsPreconditions);
  std::size_t positionOf(const ListedHandler& listed) const;
  RequestHandler* firstInviteWith(const CallKey& callId) const;
  void listInvite(RequestHandler& invite);
  void unlistInvite(RequestHandler& invite, ListedHandler& listed);

  // RequestProcessorRouting.cpp
  bool acceptsExtensions(SipRequestHandler& invite);
  bool admitAck(RequestHandler& ack, const char* dialogId);
  // The text that a new state record shares: that of the dialog's claim. Null when it is not claimed.
  const vesk::SharedText* claimedId(const DialogKey& dialog) const { return m_claimedDialogs.find(dialog); }
  void sendWaitingBye(RequestHandler& ack);
  void answerSubscribe(RequestHandler& subscribe, const char* dialogId);
  SessionHolder* holderFor(RequestHandler& handler);
  void route(RequestHandler& handler, rzErrorCodes code, const char* dialogId);
  void deliverToHolder(SessionHolder& holder, RequestHandler& handler, rzErrorCodes code, const char* dialogId);
  void raiseRequest(RzeSipSessionEventType type, RequestHandler& handler, const char* dialogId);
  void deliverToListener(RequestHandler& handler, rzErrorCodes code);

  // With the number that orders them.
  vesk::FlatMap<const SessionService*, std::uint64_t> m_sessions;
  // By the listener that each is to its SIP core handler.
  vesk::FlatMap<const IMSResponseListener*, ListedHandler> m_requestHandlers;
  // The handlers of INVITEs by Call-ID, oldest first.
  vesk::FlatMap<std::string_view, CallInvites> m_invites;              // a key views the text of its own entry
  vesk::FlatMap<std::string_view, vesk::SharedText> m_claimedDialogs;  // a key views the text of its own entry
  std::uint64_t m_listedSoFar = 0;

  RequestListener* m_pRequestListener = nullptr;
  bool m_usesPreconditions = true;
  VESK_EXCEPTION_CODES m_lastError = kErrNone;
};
