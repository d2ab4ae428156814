#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/SharedText.h"
#include "framework/maf/MafTimer.h"
#include "imscore/inc/CommonComponentsBase.h"
#include "imscore/inc/SessionHolder.h"
#include "imscore/inc/SessionStateMachine.h"
#include "imscore/inc/SipSessionEvent.h"
#include "imscore/sipcore/inc/DialogOwner.h"
#include "sip/inc/dialog/SessionTimerConfig.h"

class RequestProcessor;
class SipConnection;

namespace vesk {

class DialogService;

// What a SessionService and a RequestHandler share as the two ends of a call: the session timer with its refreshes,
// the QoS mode, and the state of their dialogs.
class VESK_API SessionParty : public CommonComponentsBase, public DialogOwner {
 public:
  ~SessionParty() override;

  // Session timers (RFC 4028) for this call alone; otherwise the processor's settings hold. While they are on, the
  // library sends the refreshes, and reports only those that fail. 1 enabled; 0 for null, an interval below 90 seconds
  // or an unknown refresh method.
  int EnableSessionTimer(const rzSessionTimerConfigParams* settings);
  void DisableSessionTimer();
  // The settings in force, or null.
  rzSessionTimerConfigParams* GetSessionTimerConfigParams();

  // Refused with kErrGeneral by the handler of a request other than INVITE.
  void SetQoSMode(RzeQoSProfileMode mode) override;

  // Sends a re-INVITE with the SDP that this side last put in an INVITE, an UPDATE or a response, and acknowledges its
  // 200. It takes the place of an earlier refresh once that has its final response, and is refused, with kErrGeneral,
  // while an INVITE of either side in the dialog awaits one. 0 sent, 1 not.
  int SendSessionRefreshInvite(const char* dialogId);

  // --- For the library ---

  DialogOwner* asDialogOwner() override { return this; }
  SessionHolder* sessionHolder() { return m_pSessionHolder ? &*m_pSessionHolder : nullptr; }
  // Ends the session that carries the refresh re-INVITE, and the earlier ones that still wait for copies of their 2xx.
  void ResetSessionRefreshSS();
  // The carrier of a refresh has nothing left to wait for.
  void finishRefresh(const SessionService& carrier);
  // False for an earlier refresh that a later one has taken the place of.
  bool isCurrentRefresh(const SessionService& carrier) const { return m_pSessionRefreshSS.get() == &carrier; }
  // Whether the dialog allows a new request of this side with an offer now; if not, a log line.
  bool allowsOwnOffer(const char* operation, std::string_view method, const char* dialogId);
  // The peer has refused the refresh with 491, as a request of its own was in progress (RFC 3261, 14.1).
  void retryCrossedRefresh(const char* dialogId);
  // Raises an event about this party. False when it cannot be raised.
  virtual bool raise(RzeSipSessionEventType type, const char* dialogId, bool needsReceive) = 0;
  // Takes a request that has found its way to the refresh re-INVITE.
  virtual void takeRequestOfRefresh(SipRequestHandler& request, rzErrorCodes code) = 0;

 protected:
  // `name` is the class, for log lines.
  SessionParty(RequestProcessor* processor, const char* name);

  // Each is null once it is gone.
  RequestProcessor* processor() const;
  DialogService* dialogService() const;
  template <typename Owner>
  SessionHolder& createHolder(Owner* owner) {
    return m_pSessionHolder.emplace(owner);
  }

  // A dialog's state record goes when the party that has claimed the dialog releases it.
  void claimDialog(const char* dialogId);
  void releaseDialog(const char* dialogId);
  void releaseDialogs();
  RzSipSessionStates stateOf(const char* dialogId) const;
  // False when the move is refused.
  bool move(RzSipSessionStateTriggerMsgs trigger, const char* dialogId);
  // claimDialog and move in one: the claim keeps the hash of the id for the move.
  bool claimAndMove(RzSipSessionStateTriggerMsgs trigger, const char* dialogId);
  // The same with a log line, before a request is sent. Without a dialog there is nothing to refuse.
  bool moveForRequest(const char* operation, RzSipSessionStateTriggerMsgs trigger, const char* dialogId);
  // The refresh re-INVITE that the session timer asks for. While the dialog does not allow it, it is tried again later.
  // False when it cannot be sent.
  bool sendDueRefresh(const char* dialogId);
  // Makes way for the next offer when the one in progress is an UPDATE's.
  void finishUpdate(bool isAccepted, const char* dialogId);
  // Whether a code is a timer's, so that a response which waits to be taken has nothing to do with it.
  static bool comesFromTimer(rzErrorCodes code);

  void requireSecAgreeInImsMode(const char* dialogId = nullptr);
  void noteGenericMethod(const char* method);
  // The body of the request that GenericMessageEx has prepared. A NOTIFY without one reports the progress of a REFER,
  // and gives nothing when no text has been stored for that.
  std::optional<std::string_view> completeGenericRequest(const char* body, unsigned int length, const char* dialogId);

  // What a refresh re-INVITE is made from.
  struct RefreshOffer {
    std::string target;
    std::string contentType;
    std::string body;
  };
  virtual std::optional<RefreshOffer> refreshOffer(const char* dialogId) = 0;
  // Prepares the re-INVITE in this party's dialog. A result of ReInviteEx.
  virtual int prepareRefresh(SessionService& carrier, const char* dialogId) = 0;
  // From the dialog. What that lacks is taken from `invite`: the target, and the body that it sent with `sentType`.
  std::optional<RefreshOffer> offerOf(const SipDialog& dialog, const SipConnection& invite,
                                      std::string_view sentType = {}) const;
  // Whether this side chose the Call-ID of its dialogs.
  virtual bool ownsCallId() const = 0;
  // Where GetLastErrorCode reads it for the dialog.
  virtual void setLastErrorIn(VESK_EXCEPTION_CODES code, const char* dialogId) = 0;

 private:
  // Brings a refresh that has had to wait back to its party.
  class RefreshRetry : public MafTimer {
   public:
    explicit RefreshRetry(SessionParty& party) : MafTimer(0, 0), m_party(party) {}
    void TimerEventCallback() override;

   private:
    SessionParty& m_party;
  };

  bool sendRefresh(SessionService& carrier, const RefreshOffer& offer, const char* dialogId);
  // After the random time of RFC 3261, 14.1.
  void retryRefreshLater(const char* dialogId);
  void retryRefresh();

  const char* const m_name;
  std::optional<SessionHolder> m_pSessionHolder;
  Owned<SessionService> m_pSessionRefreshSS;
  std::vector<Owned<SessionService>> m_earlierRefreshes;
  // A claimed dialog: the processor's copy of its id, with the hash by which the processor's tables find it.
  struct Claim {
    vesk::SharedText id;
    std::uint32_t hash = 0;
    SessionStateMachine::DialogKey key() const { return {id.view(), hash}; }
  };
  // The claim of the dialog, made when it is new. Null without an id or a processor.
  const Claim* claimFor(const char* dialogId);

  // Mostly a party claims one dialog, which takes no list.
  Claim m_claimedDialog;
  std::vector<Claim> m_otherClaimedDialogs;
  bool m_bGenericNotify = false;
  RefreshRetry m_refreshRetry{*this};
  std::string m_retriedDialog;
};

}  // namespace vesk
