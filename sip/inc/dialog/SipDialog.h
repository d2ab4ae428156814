#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Export.h"
#include "base/Memory.h"
#include "base/Retire.h"
#include "base/SharedText.h"
#include "base/ShortText.h"
#include "base/WeakList.h"
#include "framework/maf/MafTimer.h"
#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/connection/SipGenericStackEventQueue.h"
#include "sip/inc/connection/SipListeners.h"
#include "sip/inc/connection/SipTypes.h"
#include "sip/inc/dialog/DialogRef.h"
#include "sip/inc/dialog/RouteSet.h"
#include "sip/inc/dialog/SessionTimerConfig.h"
#include "sip/inc/syntax/VeskExceptionCodes.h"

class SipClientConnection;
class SipConnection;
class SipSessionTimer;

// The IMS service layer names the values; a dialog only remembers the last one.
enum RzeSipSessionEventType : std::int32_t;

enum RZ_SIP_DIALOG_STATES : std::int32_t {
  RZ_SIP_DIALOG_NEW_STATE = -1,
  RZ_SIP_DIALOG_EARLY_STATE = 0,
  RZ_SIP_DIALOG_CONFIRMED_STATE = 1,
  RZ_SIP_DIALOG_ACCEPTED_STATE = 2,  // counts as confirmed
  RZ_SIP_DIALOG_TERMINATED_STATE = 3,
};

// Where a dialog's Record-Route came from, which decides the order of its route set (RFC 3261, 12.1).
enum RZ_RECORD_ROUTE_RCV_IN : std::int32_t {
  kRecordRouteNotReceived = -1,
  kRecordRouteInResponse = 0,
  kRecordRouteInRequest = 1,
};

namespace vesk {

// The Retry-After that goes with a dialog's refusal: a 500 to a request that the peer sent while its own was in
// progress gets a random time of up to kMaxPendingRetryAfter seconds (RFC 3261, 14.2; RFC 3311, 5.2); a 491 none.
inline constexpr unsigned kMaxPendingRetryAfter = 10;
VESK_API std::optional<std::string> retryAfterOfRefusal(int status);

}  // namespace vesk

// One dialog (RFC 3261, 12): its identity and state, and what its further requests are built from.
//
// A dialog is shared. Its connections and the services that use it each hold a vesk::DialogRef, and it is retired when
// the last one lets go. It owns none of its connections but the keep-alive connection, and a connection that is gone
// reads null. Texts that are returned belong to the dialog, and are null when it has none.
class VESK_API SipDialog : public MafTimer, public vesk::Retirable {
 public:
  VESK_TRACKED(kSip);

  // Takes Call-ID, tags and local CSeq from `connection`, which becomes the creating and the latest connection. The
  // dialog starts without a holder.
  explicit SipDialog(SipConnection* connection);
  ~SipDialog() override;

  // Holding.

  // For a holder that cannot keep a DialogRef: each IncrementReferenceCount is undone by one Close. Attaching a dialog
  // to a connection needs neither. A surplus Close only ends a dialog that nobody holds.
  void IncrementReferenceCount();
  void Close();
  unsigned referenceCount() const { return m_handles + m_openReferences; }

  // A mark, which termination clears. The argument is not read.
  void rzSipSetIsDialogGivenToApp(int /*given*/) { m_givenToApp = true; }
  bool isGivenToApp() const { return m_givenToApp; }

  // Identity.

  // Call-ID, local tag and remote tag without a separator; null until all three are known. The text stays valid and
  // unchanged for as long as they do.
  const char* getDialogID() const;
  const char* callId() const { return nullIfEmpty(m_pCallIDHdr); }
  const char* localTag() const { return nullIfEmpty(m_pStrLocalTag); }
  const char* remoteTag() const { return nullIfEmpty(m_pStrRemoteTag); }
  void rzSipUpDateLocalTag(const char* tag);

  // 1 when the connection's message has the dialog's Call-ID and tags, else 0. Only isSameDialog says 0 for a
  // terminated dialog.
  int rzSipIsSameDialog(SipConnection* connection);
  int isSameDialog(SipConnection* connection);

  // State.

  // A terminated dialog stays so, and a confirmed one does not go back.
  void rzSipSetDialogState(RZ_SIP_DIALOG_STATES state);
  RZ_SIP_DIALOG_STATES storedState() const { return m_state; }
  // The application's view: early (also when new), confirmed or terminated.
  int getState() const;
  bool isConfirmed() const {
    return m_state == RZ_SIP_DIALOG_CONFIRMED_STATE || m_state == RZ_SIP_DIALOG_ACCEPTED_STATE;
  }
  bool isTerminated() const { return m_state == RZ_SIP_DIALOG_TERMINATED_STATE; }
  // A BYE of either side, sent or taken in, ends the dialog at both ends (RFC 3261, 15), while a failure or a wait that
  // ran out ends it at this end alone: the peer of a dialog that a BYE ends needs nothing more for it.
  void noteBye() { m_isEndedByBye = true; }
  bool isEndedByBye() const { return m_isEndedByBye; }

  // Connections. The latest one is the model for the next request; when it is gone, the creating one takes its place.

  SipConnection* rzSipGetActiveSipConection() const;
  SipConnection* latestConnection() const;
  SipConnection* creatingConnection() const { return m_creatingConnection.get(); }
  void rzSetLatestConnection(SipConnection* connection);
  void SetMainConnAsLatest() { m_pSipLatestConnection = m_creatingConnection; }
  // Also retires the keep-alive connection, which stays readable until the current call returns.
  void rzSipSetSipConection(SipConnection* connection);
  // 1 stored, 0 for null.
  int rzSetDialogCreatingConn(SipConnection* connection);
  // `connection` no longer belongs to the dialog.
  void rzSipResetConnectionReferences(SipConnection* connection);

  // For a connection that closes. If it is the latest one, the most recent INVITE connection succeeds it, or else a
  // keep-alive connection.
  void replaceClosingConnection(SipConnection& closing);
  // Makes a connection with the identity of `model` the latest one, so that the dialog can still be matched and used.
  void rzSipSetKeepDialogAliveConn(SipConnection* model);
  void CleanupKeepDialogAliveConn(SipConnection* keepAlive);

  // The dialog's INVITE connections, sent and received. 1 done, 0 for null or not listed.
  int rzSipAddRecentInviteConn(SipConnection* connection);
  int rzSipRemoveRecentInviteConn(SipConnection* connection);
  // The one that was added last.
  SipConnection* rzSipGetRecentInviteConn() const;
  // Whether an INVITE that this side sent in the dialog still awaits its final response (RFC 3261, 14.1).
  bool hasOwnInviteInProgress() const { return inviteInProgress() == InProgress::kOurs; }

  // What the dialog allows now: one INVITE transaction at a time in either direction (RFC 3261, 14.1), and one UPDATE
  // with an offer (RFC 3311, 5.1). Each counts from its sending or arrival to its final response.
  enum class InProgress : std::uint8_t { kNone, kOurs, kPeers };
  InProgress inviteInProgress() const;
  InProgress updateInProgress() const;
  // An UPDATE sent or received in the dialog, until it has its final response.
  void noteUpdate(SipConnection& update);
  // A new INVITE or UPDATE of this side, with an offer (RFC 3261, 14.1; RFC 3311, 5.1). An UPDATE may go while an
  // INVITE is in progress: an early dialog and preconditions rely on that.
  bool allowsOwnOffer(std::string_view method) const;
  // The answer to the peer's INVITE, or UPDATE with an offer, that crosses a request in progress: 491 when that is this
  // side's, 500 when it is the peer's own (RFC 3261, 14.2; RFC 3311, 5.2); nullopt when nothing stands in its way.
  std::optional<int> refusalOfPeersOffer(const SipConnection& request) const;
  // The same for a request that the session's state does not allow now: 491 while an INVITE or UPDATE of this side is
  // in progress, else 500.
  int refusalOfPeersRequest(const SipConnection& request) const;
  void CleanUpRecentInviteConn() { m_recentInvites.clear(); }
  void rzSipPrintRecentInviteLinkList() const;

  // Requests.

  // A request in this dialog, ready to be completed and sent; it becomes the latest connection. The caller owns it as
  // it owns any client connection that it opens. Null on failure: see the last error.
  SipClientConnection* getNewClientConnection(const char* method);
  // Fills `request` from the dialog and its latest connection. 0 done, 1 failed.
  int rzSipInitSipClientConn(const char* method, SipClientConnection* request);
  // Gives `request` the dialog's Route, in place of any other, and its Request-URI. False when the dialog has no usable
  // Request-URI.
  bool routeRequest(SipClientConnection& request) const;

  // Route set and remote target.

  void rzSipSetRecordRouteRcvIn(RZ_RECORD_ROUTE_RCV_IN source) { m_recordRouteSource = source; }
  RZ_RECORD_ROUTE_RCV_IN recordRouteSource() const { return m_recordRouteSource; }
  // Replaces the route set by the Record-Route of `message`. 1 built; 0 when there is none, or no Contact to put behind
  // a strict router.
  int BuildRouteSet(SipConnection* message);
  void rzSetRouteSetBuiltFlag(int built) { m_routeSetBuilt = built != 0; }
  bool isRouteSetBuilt() const { return m_routeSetBuilt; }
  // The three steps above in one. True when built.
  bool learnRouteSet(SipConnection& message, RZ_RECORD_ROUTE_RCV_IN source);

  // The value of the Route header.
  const char* routeSet() const { return nullIfEmpty(m_routeSet.header()); }
  // The first route, when that is a strict router.
  const char* remoteUri() const { return nullIfEmpty(m_routeSet.strictRouter()); }
  // The peer's Contact value.
  const char* remoteTarget() const { return nullIfEmpty(m_remoteTarget); }
  void rzSipSetContactValue(const char* contact);

  // Sequence numbers.

  std::uint32_t localCSeq() const { return m_localCSeq; }
  void rzSipSetLocalCSeqValue(unsigned int number);
  std::uint32_t remoteCSeq() const { return m_remoteCSeq; }
  // Takes a whole CSeq value.
  void rzSipSetRemoteCSeq(const char* cseq);

  // RSeq (0 for none) and CSeq value of the last reliable provisional response: what a PRACK acknowledges.
  std::uint32_t previousRSeq() const { return m_previousRSeq; }
  const char* previousCSeq() const { return nullIfEmpty(m_previousCSeq); }
  void rzSipSetPrevRSeqRecv(unsigned int number) { m_previousRSeq = number; }
  void rzSipSetPrevCSeqRecv(const char* cseq);

  // What the services keep with the dialog.

  // Every request of the dialog carries it.
  const char* privacy() const { return nullIfEmpty(m_privacy); }
  void rzSetPrivacyHeader(const char* value);

  std::uint32_t appCallId() const { return m_appCallId; }
  void SetAppCallId(unsigned int id) { m_appCallId = id; }

  // Whether a REFER has arrived. The argument is not read.
  bool isReferred() const { return m_referred; }
  void SetDialogReferred(int /*referred*/) { m_referred = true; }

  // -1 before the first.
  RzeSipSessionEventType lastEventRaised() const { return m_lastEventRaised; }
  void rzSipSetEventRaised(RzeSipSessionEventType type) { m_lastEventRaised = type; }

  // Keeps a body with the Content-Type of `message`; nothing when either is missing.
  void StoreLastContent(SipConnection* message, const char* body, unsigned int length);
  // The same with bytes that are held elsewhere too, without a copy.
  void StoreLastContent(SipConnection* message, const vesk::SharedText& body);
  const char* rzGetLastContentType() const { return nullIfEmpty(m_lastContentType); }
  Outputstream* rzGetLastContentBody() const { return m_lastContentBody ? &*m_lastContentBody : nullptr; }

  // Keeps a copy. 1 done, 0 for null.
  int rzSipSetSessionTimerConfigParams(const rzSessionTimerConfigParams* settings);
  rzSessionTimerConfigParams* sessionTimerConfig() { return m_sessionTimerConfig ? &*m_sessionTimerConfig : nullptr; }

  // Timers and events.

  // The dialog takes the timer over, and gets its events from now on.
  void rzSipSetSessionTimer(SipSessionTimer* timer);
  SipSessionTimer* sessionTimer() const { return m_sessionTimer.get(); }

  // Once another fork has answered, an early dialog has 64 x T1 to be confirmed (RFC 3261, 13.2.2.4). Then it is
  // terminated, with kFinalResponseWaitExpiredEvent. A wait that has begun is not prolonged.
  void rzSipStartFinalRespTimer();
  void rzSipStopFinalRespTimer();
  void TimerEventCallback() override;

  // Null also drops the events that have not been read.
  void SetDialogEventListener(SipDialogEventListener* listener);
  SipDialogEventListener* eventListener() const;
  void QueueEventAndNotify(VESK_SIP_GENERIC_STACK_EVENT event);
  // The oldest event that has not been read, or -1.
  int GetDialogEvent();

  // The last error.

  void VeskSetLastErrorCode(VESK_EXCEPTION_CODES code) { m_lastError = code; }
  VESK_EXCEPTION_CODES rzSipGetLastErrorCode() const { return m_lastError; }
  // The application's view: out of memory (14) reads as a general failure (1).
  VESK_EXCEPTION_CODES GetLastErrorCode() const;

 private:
  friend class vesk::DialogRef;

  static const char* nullIfEmpty(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }
  template <std::size_t kInline>
  static const char* nullIfEmpty(const vesk::ShortText<kInline>& text) {
    return text.empty() ? nullptr : text.c_str();
  }

  void rzSipInitDialog();
  void updateDialogId();
  // By value: the text may be that of the stream that is replaced.
  void keepLastContent(const SipConnection& message, vesk::SharedText body);
  void retireIfUnheld();
  void onRetired() override;
  void releaseResources();
  SipConnection* openKeepAliveConnection(SipConnection& model);
  void resolveNextHop(SipClientConnection& request, SipConnection& latest);
  void numberRequest(SipClientConnection& request, const SipConnection& latest);
  bool addressRequest(SipClientConnection& request, SipConnection& latest) const;

  // Room inside the dialog for what identifies it, of the usual lengths: a Call-ID, a tag, and the three together.
  using CallIdText = vesk::ShortText<47>;
  using TagText = vesk::ShortText<31>;
  using DialogIdText = vesk::ShortText<111>;
  // The same for the peer's Contact.
  using TargetText = vesk::ShortText<79>;

  CallIdText m_pCallIDHdr;
  TagText m_pStrLocalTag;
  TagText m_pStrRemoteTag;
  DialogIdText m_dialogId;
  RZ_SIP_DIALOG_STATES m_state = RZ_SIP_DIALOG_NEW_STATE;

  unsigned m_handles = 0;
  unsigned m_openReferences = 0;

  vesk::Weak<SipConnection> m_pSipLatestConnection;
  vesk::Weak<SipConnection> m_creatingConnection;
  // Ended by the dialog, but weak: one on the server side is listed by its notifier, and may go with that.
  vesk::Weak<SipConnection> m_pKeepDialogAliveConn;
  vesk::WeakList<SipConnection> m_recentInvites;
  std::vector<vesk::Weak<SipConnection>> m_updates;

  vesk::RouteSet m_routeSet;
  TargetText m_remoteTarget;
  RZ_RECORD_ROUTE_RCV_IN m_recordRouteSource = kRecordRouteNotReceived;

  std::uint32_t m_localCSeq = 0;
  std::uint32_t m_remoteCSeq = 0;
  std::uint32_t m_previousRSeq = 0;
  std::string m_previousCSeq;

  std::string m_privacy;
  std::string m_lastContentType;
  // Handed out for writing by a const dialog, as the stream is not part of what the dialog is.
  mutable std::optional<Outputstream> m_lastContentBody;
  std::optional<rzSessionTimerConfigParams> m_sessionTimerConfig;
  std::unique_ptr<SipSessionTimer> m_sessionTimer;
  vesk::StackEvents<SipDialogEventListener> m_events;
  std::uint32_t m_appCallId = vesk::kNoAppCallId;
  RzeSipSessionEventType m_lastEventRaised{-1};
  VESK_EXCEPTION_CODES m_lastError{};

  bool m_routeSetBuilt = false;
  bool m_givenToApp = false;
  bool m_referred = false;
  bool m_isEndedByBye = false;
};
