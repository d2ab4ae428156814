#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/Export.h"
#include "base/IndexLink.h"
#include "base/Memory.h"
#include "base/Retire.h"
#include "base/SharedText.h"
#include "base/Weak.h"
#include "framework/maf/MafTimer.h"
#include "sip/inc/connection/DispatcherLink.h"
#include "sip/inc/connection/MirelSip.h"
#include "sip/inc/connection/NextHop.h"
#include "sip/inc/connection/SipGenericStackEventQueue.h"
#include "sip/inc/connection/SipListeners.h"
#include "sip/inc/connection/SipMessage.h"
#include "sip/inc/connection/SipTypes.h"
#include "sip/inc/dialog/DialogRef.h"
#include "sip/inc/transaction/TransactionTable.h"

class MirelConfig;
class SipSessionTimer;
class VeskSipLib;
struct RzImsMessageLogPacket;

namespace vesk {
class StackTimer;
}

// One SIP exchange: the message being built or received, the transactions that carry it, its next hop and its dialog.
// It is the base of client connections, server connections and notifiers.
//
// Ending a connection. close() ends it at once when no transaction is left, and its owner then deletes it. Otherwise
// the close is deferred: the listener hears nothing more, the connection now belongs to the stack, and it goes with its
// last transaction. closeAndRelease() does the right thing in both cases. Deleting or retiring a connection that was
// not closed abandons its transactions and closes it.
class VESK_API SipConnection : public MafTimer, public SipMessage, public vesk::Retirable {
 public:
  VESK_TRACKED(kSip);

  // The companion is made in `companionRoom` when one is given: room for a SipReqConnection that lasts as long as
  // this connection. Otherwise it has `headerRoomBehindCompanion` bytes behind it in its own allocation, for the
  // received headers.
  explicit SipConnection(RZ_SIP_CONNECTION_CATEGORY category, RZ_SIP_TRANSACTION_CATEGORY side = kNoTransactionCategory,
                         void* companionRoom = nullptr, std::size_t headerRoomBehindCompanion = 0);
  ~SipConnection() override;

  // --- What the derived classes specialise ---

  virtual void initRequest(const char* /*method*/, SipConnectionNotifier* /*notifier*/) {}
  virtual void initResponse(int /*statusCode*/) {}
  virtual void rzSipinitResponse(int /*statusCode*/) {}
  virtual void rzSipSetRemoteAddress(const char* address);
  virtual void rzSipSetPortNum(int port);
  virtual void rzSipSetParamNameVal(const char* parameters);

  // --- Life cycle ---

  virtual void close();
  bool isCloseDeferred() const { return m_isCloseDeferred; }
  // Closes the connection and gives up its ownership: do not use it afterwards.
  void closeAndRelease();
  // Whether the connection is freed when the outermost library call returns: it is retiring, or closeAndRelease is
  // closing it to retire it.
  bool goesWithThisCall() const { return isRetired() || m_isClosingToRetire; }
  // Empties the message and drops the transactions; the object can be filled again.
  void CleanUpConnection();
  // Ends an INVITE that was cancelled before it left the device: reports 487, or finishes a deferred close.
  void IndicateApplicationForCleanUp();
  // Tries a send again that was waiting for P-Access-Network-Info.
  void TimerEventCallback() override;

  // --- Identity and links ---

  RZ_SIP_TRANSACTION_CATEGORY side() const { return m_side; }
  bool isIncoming() const { return m_side == kServerTransaction; }  // a SipServerConnection
  bool isOutgoing() const { return m_side == kClientTransaction; }  // a SipClientConnection
  bool hasMethod(std::string_view name) const { return method() == name; }

  void rzSipSetConnNotifier(SipConnectionNotifier* notifier);
  SipConnectionNotifier* notifier() const { return m_pConnNotifier.get(); }
  // The notifier's configuration id, or that of the normal registration without a notifier.
  RZ_SIP_MIREL_ID configId() const;
  // Null when the library was not running as the connection was made, or has stopped since.
  MirelConfig* config() const { return m_pMirelConfig.get(); }

  SipConnectionListener* listener() const { return m_listener.get(); }
  // Clears the listener, whatever the argument.
  void rzSipSetConnListener(SipConnectionListener* /*listener*/) { storeListener(nullptr); }

  // The CANCEL made for this INVITE. Closing the INVITE releases it, unless somebody has closed it before and so taken
  // it.
  void adoptCancelConnection(SipConnection* cancel);
  SipConnection* cancelConnection() const { return m_cancelConnection.get(); }

  // --- Events ---

  void setConnectionEventListener(SipConnectionEventListener* listener);
  SipConnectionEventListener* connectionEventListener() const { return m_events.listener(); }
  void QueueEventAndNotify(VESK_SIP_GENERIC_STACK_EVENT event);
  // Takes the oldest event; kNoStackEvent when there is none.
  VESK_SIP_GENERIC_STACK_EVENT getConnectionEvent();

  // --- Dialog and session timer ---

  // These two give the attached dialog, or null.
  SipDialog* rzSipGetActiveDialog() const { return m_pSipDialog.get(); }
  SipDialog* rzSipisDialogPresent() const { return rzSipGetActiveDialog(); }
  // These two create the dialog when there is none.
  SipDialog* rzSipGetDialog();
  SipDialog* getDialog();
  // Attaches a dialog and holds a reference to it, letting go of the previous one. Null also clears the receive dialog.
  void rzSetDialog(SipDialog* dialog);
  // The dialog of the response that the application took last.
  void rzSipSetRecieveDialog(SipDialog* dialog);
  SipDialog* receiveDialog() const { return m_receiveDialog.get(); }
  // Marks the connection that a dialog keeps for itself, and which therefore takes no reference to it. Comes before
  // rzSetDialog.
  void rzSipSetDialogAliveConnection() { m_keepsDialogAlive = true; }
  bool isDialogAliveConnection() const { return m_keepsDialogAlive; }

  // The RFC 4028 timer that governs this connection: its dialog's, or its own, activated on demand. Null when none
  // applies.
  SipSessionTimer* rzSipGetSessionTimerHandler();
  SipSessionTimer* rzSipActivateSessionTimer();
  SipSessionTimer* ownSessionTimer() const { return m_sessionTimer.get(); }
  // Moves the connection's own timer, if it has one, to the dialog.
  void handSessionTimerTo(SipDialog& dialog);
  // In seconds; 0 without a session timer.
  unsigned short getMinExpires();
  unsigned short getSessionExpiresValue();

  // --- Marks ---

  void SetMidDialogConn(int isMidDialog) { m_isMidDialog = isMidDialog != 0; }
  bool isMidDialog() const { return m_isMidDialog; }
  // Whether a final failure of this request ends the early dialog that it belongs to.
  bool failureEndsEarlyDialog(int status) const;
  void rzSipMarkAsSessionRefreshRequest() { m_isSessionRefresh = true; }
  bool isSessionRefreshRequest() const { return m_isSessionRefresh; }
  void SetPrivacy(int isOn) { m_hasPrivacy = isOn != 0; }
  bool hasPrivacy() const { return m_hasPrivacy; }
  // The request came over the previous security association.
  void rzSipSetIsServTransOnOldSA(int isOnOldSa) { m_isOnOldSa = isOnOldSa == 1; }
  // The real status code that a pseudo status code has replaced.
  void rzSipSetLastStatusCode(short code) { m_lastStatusCode = code; }
  short lastStatusCode() const { return m_lastStatusCode; }
  // Refuses every later send, whatever the argument.
  void rzSetIsValidSipMessage(int /*isValid*/) { m_isValidMessage = false; }
  // 0: the message still lacks its P-Access-Network-Info, and a send waits until there is one.
  void rzSetPANIFlag(int isDone) { m_isPaniDone = isDone != 0; }
  int rzGetPANIHeaderSuccess() const { return m_isPaniDone ? 1 : 0; }
  void rzCancelRequestSend();
  // The application has initialised a response and not yet sent it.
  bool isResponsePending() const { return m_isResponsePending; }
  // The response that is sent next keeps no transaction, and the dispatcher does not keep it for repeating.
  void sendWithoutTransaction() { m_keepsNoTransaction = true; }

  // --- Making the message ---

  // Each of these builds one part of a request from the notifier, the companion and the configuration. What lacks a
  // source is logged and left out. Those with a result answer 1 when the header is set.
  void rzSipInitRequestURI(const char* method);
  // Anonymous when `identified` is null; the identity itself is always that of the connection's own notifier.
  int rzSipInitFromHeader(SipConnectionNotifier* identified);
  // Comes after From, which a REGISTER copies.
  int rzSipInitToHeader();
  // Counts the CSeq number up, also in the dialog.
  void rzSipInitCSeqHeader();
  void rzSipInitCallIDHeader();
  // Draws a new branch.
  void rzSipInitViaHeader();
  void rzSipInitMaxForwardsHeader();
  // For responses too. False when the device has no address to give, and the header is left as it was.
  bool rzSipInitContactHeader();
  // The outbound proxy, then the service route.
  void rzSipInitRouteHeader();
  void rzSipAddAppSpecificHeaders(RZE_KEL_WHICH_SIP_MSG kind);
  void rzSipAddSecurityVerifyHeader();
  // Gives From, or To in a response, the local tag unless it has a tag. 0, or 1 when that header is missing.
  int rzSipGenerateTagValue();
  // Puts the tags behind the Contact as it was before the first call.
  void setContactFeatureTags(const char* featureTags);
  // Replaces the output stream by an empty one, whose close() sends this connection. Null without memory.
  Outputstream* openContentOutputStream();

  // Gives Content-Length the one value `bodySize`, as replaceHeader does.
  bool setContentLength(std::size_t bodySize);
  // Writes the message text, with its Content-Length, and returns its length; 0 when it cannot be built.
  unsigned int rzSipBuildFinalmessage();
  // That text, followed by a NUL. It may lie in the stack's shared container, or in the dispatcher payload for a send:
  // use it before any connection builds again, or any record is posted.
  std::string_view messageText() const { return m_messageText; }
  void releaseMessageText();
  // Builds the text and returns it, or null.
  const char* GetCurrentSipMsgBuf();

  // Writes the tel URI as a SIP name-addr in the home domain, cut at `size`.
  void rzSipConvertTelToSip(const char* telUri, char* buffer, unsigned short size);
  // The route set for a Record-Route list (RFC 3261, 12.1). The caller frees it with __free; null for an empty list.
  char* rzSipRearrangeRecordRoute(const char* recordRoute);
  // Stores the message's Service-Route in the configuration. 1 also when it has none, 0 on failure.
  int rzSipSetServiceRoute(RZ_SIP_MIREL_ID id);
  // Replaces the nonce of the Authorization value that the configuration keeps; a new nonce resets the nonce count.
  void rzSipUpdateNonceValue(const char* nonce);

  // --- Sending ---

  // Both return one of the send results of SipTypes.h. Sending a message again has the dispatcher repeat its copy.
  int send();
  int rzSipSend();
  // Sends a request that the stack makes for itself and that nobody else holds, and closes it: see close(). Gives what
  // rzSipSend gave; the connection may be gone by then.
  int sendOwnRequest();
  // A send that still waits will not leave any more, as the stack stops. A closed request goes now; for an open one
  // true: the caller then reports it with reportGivenUpSend, which may delete this.
  bool giveUpPendingSend();
  // A text to repeat unchanged in place of the connection's own message; empty for none.
  void setRetransmissionText(std::string_view text) { m_retransmissionText = text; }
  bool hasRetransmissionText() const { return !m_retransmissionText.empty(); }
  void setTransportType(rzTransportCodes transport) { m_transport = transport; }
  rzTransportCodes transportType() const { return m_transport; }

  // The DNS state; marks the send as pending when it has to wait.
  RZ_SIP_DNS_STATUS CheckDnsSAndSetSendFlag();
  // 1 when the dispatcher already has this message, under `messageId`.
  int CheckForRetransmission(unsigned int* messageId, int* isInvite2xx);
  int CanMsgBeSentOutWithoutReg() const;
  // Whether this message may only go while the device is registered: a new request. An answer, and a request that
  // acknowledges, cancels or ends what exists, go whatever the registration.
  bool needsRegistration() const;
  // How long the dispatcher keeps a message for retransmission, in ms.
  unsigned int GetLifeSpan() const;
  unsigned int GenerateMsgId();

  // --- The dispatcher ---

  // Adds or removes the Call-ID (the events of DispatcherLink.h), and on success keeps `status` as the routing status.
  void rzSipRegWithRoutingMgr(unsigned short event, int status);
  void rzSipSetRoutingMgrRegStatus(int status) { m_isCallIdRegistered = status == vesk::kCallIdRegistered; }
  bool isCallIdRegistered() const { return m_isCallIdRegistered; }
  // The Call-ID to remove: the one that was added, though the message may have another by now.
  std::string_view routedCallId() const { return m_routedCallId.empty() ? callId() : m_routedCallId.view(); }
  // The stack's own copy of the Call-ID that it has added for this connection.
  void keepRoutedCallId(vesk::SharedText callId) { m_routedCallId = std::move(callId); }
  // That copy, empty before the Call-ID is added.
  const vesk::SharedText& keptRoutedCallId() const { return m_routedCallId; }
  // Its place in the stack's index of connections: only that index uses it.
  vesk::IndexLink& indexLink() { return m_indexLink; }
  const vesk::IndexLink& indexLink() const { return m_indexLink; }
  // In such an index now: the stack's list of client connections, or a notifier's list of requests.
  bool isIndexed() const { return m_indexLink.index != nullptr; }
  // The 2xx to an INVITE outlives its transaction, so the connection keeps its message id; 0 for none.
  void rzSipConnSetInv2xxMsgId(unsigned int messageId) { m_invite2xxMessageId = messageId; }
  unsigned int invite2xxMessageId() const { return m_invite2xxMessageId; }
  // Has the dispatcher drop that 2xx, if there is one, and forgets its id.
  void dropInvite2xx();
  void RemoveMsgFromDipsQ(unsigned int messageId);
  void CleanTCPBufferFromDispatcher(unsigned int messageId);
  void CloseTCPConnOnTimerKALONExpiry();
  // The dispatcher's report that a message has gone out. 1 when it was one of this connection's.
  int rzSipSetMsgSentStatus(unsigned int messageId);
  // The dispatcher's report that TCP towards a port has failed.
  void rzSipFindPendingTransactionsOnTCP(unsigned int localPort, unsigned int remotePort);
  void rzSipSwitchTransportToUDP(RzSipTransaction* transaction);

  // --- The next hop ---

  // Resolves the next hop of a request. An address literal is taken at once.
  void rzSipPostDNSquery(const char* host, SipConnection* connection);
  // Resolves the Via host of a received request, which goes on to its notifier with the answer. If the host cannot be
  // resolved the connection is retired, possibly before this call returns.
  void rzSipPostDNSquery(const char* host, SipConnection* connection, int transactionId,
                         SipServerConnectionListener* listener, SipConnection* matching);
  static void rzSipProcessDNSCallBack(const KelNetAddr* address, std::uint32_t count, void* userData);
  void NoDNSQueryNeeded(const KelNetAddr* address);
  void rzSipSetDnsQueryState(RZ_SIP_DNS_STATUS state) { m_nextHop.m_eDNSqueryState = state; }
  RZ_SIP_DNS_STATUS dnsState() const { return m_nextHop.m_eDNSqueryState; }
  void rzSipSaveDnsNetAddrFromDnsQuery(const KelNetAddr* address);
  // The outbound proxy of the configuration; empty for none.
  std::string outboundProxy() const;
  // For a new request: the outbound proxy is looked up now. Without one, the send looks up the next hop that the
  // message names by then (RFC 3261, 8.1.2), whatever the last one was.
  void aimAtNextHop();
  // Whether the route set that the request was given starts at a strict router, whose URI is then the Request-URI.
  void markStrictFirstHop(bool isStrict) { m_nextHop.m_isFirstHopStrict = isStrict; }
  bool hasStrictFirstHop() const { return m_nextHop.m_isFirstHopStrict; }
  // Whether a send waits for DNS or for P-Access-Network-Info, and giving that send up.
  bool isSendPending() const { return m_nextHop.m_isSendPending || isTimerRunning(); }
  void dropPendingSend();

  // These two return 0, or -1 for a null address or an empty slot.
  int rzSipInitClientConnProfile(const KelNetAddr* address);
  int rzSipSetServerConnProfile(const KelNetAddr* address, short transactionId);
  // Takes the remote address of the connection that this one was made from.
  void rzSipSetClientConnProfile(const SipConnection* from);
  void rzSipInitSendConnProfile();
  // Marks the client profile as open, whatever the argument.
  void rzSipSetConnOpenStatus(RZ_SIP_CONN_PROFILE_STATUS /*status*/) { m_nextHop.m_profileStatus = kClientConnProfile; }
  void rzSipSetConnProfileStatus(RZ_SIP_CONN_PROFILE_STATUS status) { m_nextHop.m_profileStatus = status; }
  RZ_SIP_CONN_PROFILE_STATUS connProfileStatus() const { return m_nextHop.m_profileStatus; }

  // --- Transactions ---

  const vesk::TransactionTable& transactions() const { return m_transactions; }
  // Null for an empty slot, and for any number that is not a slot.
  RzSipTransaction* transaction(int slot) const { return m_transactions.at(slot); }
  RzSipTransaction* currentTransaction() const { return m_transactions.current(); }
  int currentTransactionId() const { return m_transactions.currentId(); }
  void setCurrentTransactionId(int slot) { m_transactions.setCurrentId(slot); }
  // The kind of the transaction opened last.
  void rzSipSetTransType(RZ_SIP_TRANSACTION_TYPE type) { m_transactionType = type; }
  RZ_SIP_TRANSACTION_TYPE transactionType() const { return m_transactionType; }

  // Opens a transaction for the message, starts its first timers and makes it current. Null when that is not possible.
  RzSipTransaction* rzSipCreateNewTransaction(rzTransportCodes transport);
  // Copies the message's identity and path into the current transaction. 1 on success.
  int rzSetTransactionValues();
  // Moves the current server transaction on for the response that is being sent.
  void rzSipSetServerTransValues(rzTransportCodes transport);
  // Rewrites the top Via for the transport of the current transaction.
  void rzSipModifyViaHeader();
  // Removing the last transaction with either of these two finishes a deferred close, which retires the connection.
  void rzSipDeleteTransaction(int id);
  void rzSipTerminateAllTransactions();
  // The same for links that are gone. Gives the status that the timeout of the request would have had, if it still
  // waited for its final response; the caller then reports it with reportAbandoned, which may delete this.
  std::optional<short> abandonTransactions();
  void reportAbandoned(short status);
  void reportGivenUpSend();

  // 1 when a transaction has the message's branch and CSeq, and makes it current; 0 when none has; -2 for a bad Via.
  int rzSipIsTransactionPresent();
  int rzSipIsTransInCompletedState(int slot) const;
  // 1 when a transaction uses the local port, 0 when none does, -1 for port 0.
  int rzSipGetNumTransByPort(unsigned short port) const;
  rzTransportCodes getTransportCode() const;
  // These two leave their outputs alone unless there is an INVITE transaction, or a REGISTER answered with 200.
  void getTransactionInfo(rzVeskSSIPCForKeepAlive& record) const;
  void getRemoteNetworkDataForLastSuccesfulTransaction(KelNetAddr* address, unsigned short* remotePort,
                                                       unsigned short* localPort, rzTransportCodes* transport) const;

  // --- Matching received messages ---

  // The slot of the transaction that `received` belongs to, kNoTransactionMatch or kUnparsableForMatch. A matching
  // PRACK stops the retransmission of its provisional response.
  unsigned short rzSipValidateTransaction(SipConnection* received);
  // The slot of the transaction with the branch of the message's own Via, or kNoTransactionMatch.
  unsigned short GetTransIDForCurrentBranchParam();
  // The host stays valid until the next call; null when the value does not parse.
  const char* rzGetHostFromViaHeader(const char* via);
  // 1 when From, Call-ID, To, Via and CSeq are present and valid.
  int rzSipCheckMandatoryHeaders();
  // 1 when the NOTIFY is of the event package that this SUBSCRIBE or REFER asked for.
  int rzSipMatchNotifyEvent(SipConnection* notify);

  // --- Timers ---

  void rzSipProcessTimerExpireMsg(int timerId);
  int rzSipFindTransactionByTimerID(int timerId) const;
  // The next interval of the current transaction; -1 without one.
  int rzSipCalculateTimerValue();
  // Starts the timer that raises kRetransmit2xxEvent after `ms`, then at doubling intervals up to T2, for 64 x T1.
  void StartTimerRepetitive(unsigned int ms);
  void StopMafTimer();
  void rzSetFinalTimerEvNotified(int /*isNotified*/) { m_isFinalTimerNotified = true; }

  // --- The packet log ---

  void LogOutgoingSipMessage(Sip_Log_Packet_t* head);
  // The text that InitIncomingLogMsg reads. It is not copied: clear it before it goes away.
  void setReceivedText(std::string_view text) { m_receivedText = text; }
  // 1 when the record is filled, 0 when the Call-ID is too long for it.
  int InitIncomingLogMsg(unsigned char isRequest, RzImsMessageLogPacket* record);
  // The same for a record that is all zero already when `isClean`, and stays so where nothing is written.
  int fillIncomingLog(unsigned char isRequest, RzImsMessageLogPacket& record, bool isClean);
  void UpdateMethodIdLogMsg(RzImsMessageLogPacket* record);
  void UpdateCallIdLogMsg(RzImsMessageLogPacket* record);

 protected:
  // Keeps the connection, closed or not, for `ms` more, by a completed INVITE transaction that no response matches
  // and whose end tells nobody.
  void holdFor(unsigned int ms);
  // The derived class's part of close(). It runs when no transaction is left, and may run more than once.
  virtual void finishClose() {}
  // Frees what a closed connection does not need for absorbing retransmissions. Thousands may be waiting like that.
  virtual void shed();
  // What a server transaction needs for that: the transaction's key, and the Call-ID, CSeq and Via by which a repeat
  // is found. The dispatcher repeats the answer from its own copy.
  void keepOnlyWhatRepeatsNeed();
  void keepOnlyKeyOfVia();
  // The derived class's part of tearDown(): leave the registries and the objects that point here. It runs once.
  virtual void unlink() {}
  // When Timer B of a client INVITE expires: true when the derived class keeps the transaction for a while yet.
  virtual bool outlastsTimerB(RzSipTransaction& /*invite*/) { return false; }
  // Ends the connection for good. Retiring does it, and so must the destructor of each derived class.
  void tearDown();
  // The steps of close(), for an override that has opened the CallScope for them.
  void closeInScope();
  // True from the start of tearDown() on.
  bool isTornDown() const { return m_hasEnded; }

  // Tells the listener of a status that no peer has sent, which receive() then shows. The listener may delete this.
  void reportAsResponse(short status);
  // The same with the status that a timeout of this request has.
  void reportUnanswered();
  // A send that the caller was told is on its way did not go out: an event, or else the status of a timeout.
  void reportDeferredSendFailed();
  void storeListener(SipConnectionListener* listener) { m_listener.reset(listener); }
  // For initResponse: the response is new, even if its status code is that of the last one.
  void markResponseInitialised() { m_isResponsePending = m_isResponseNew = true; }
  // A CANCEL that got its final response gives the INVITE that it cancels 64 x T1 more for its own.
  void limitCancelledInvite(const RzSipTransaction& cancel);

 private:
  struct SendPlan;

  // SipConnection.cpp
  void onRetiring() override;
  void tearDownInScope();
  void releaseCancelLinks();
  void closeAgain();
  void limitTransactions();
  void deferClose(const RzSipTransaction& first);
  bool onlyAbsorbsRetransmissions() const;
  void finishDeferredClose();
  void reportStatus(short status);

  // SipConnectionIdentity.cpp
  // `name` is followed by a NUL.
  int storeOwnHeader(std::string_view name, const char* value);

  // SipConnectionText.cpp
  bool takeMultipartBody();
  // Where a text is written: the stack's shared container, or straight where the record of its send carries it.
  enum class TextPlace { kContainer, kSendRecord };
  unsigned int writeMessageText(TextPlace place);
  char* textBufferFor(std::size_t size, TextPlace place);

  // SipConnectionSend.cpp
  std::optional<int> checkReadyToSend(SendPlan& plan);
  bool isSendable() const;
  bool isRepeatedOnEveryTransport() const;
  int failSend();
  bool addAccessNetworkInfo();
  void waitForAccessNetwork();
  std::optional<unsigned int> repeatedMessageId(const RzSipTransaction* transaction) const;
  bool completeMessage(SendPlan& plan);
  bool registerCallId();
  bool chooseText(SendPlan& plan);
  bool buildText(SendPlan& plan);
  RzSipTransaction* transactionFor(const SendPlan& plan);
  RzSipTransaction* openTransactionFor(const SendPlan& plan);
  bool fitViaToTransport(const RzSipTransaction& transaction, SendPlan& plan);
  bool postToDispatcher(RzSipTransaction& transaction, const SendPlan& plan);
  int finishSend(const RzSipTransaction& transaction, const SendPlan& plan);
  void forgetTransaction(const RzSipTransaction& transaction);
  int sweepServerTransactions();

  // SipConnectionDispatcher.cpp
  void postControlRecord(const char* operation, vesk::RecordType type, unsigned int messageId);

  // SipConnectionDns.cpp
  // Whether a request that has been sent, as far as its sender knows, has to leave even when it is closed while its
  // send waits: what ends a dialog or acknowledges an answer.
  bool mustLeaveOnceSent() const;
  // Where a send that waited ends for a connection that has been closed meanwhile.
  void settleClosedSend(int result);
  void findNextHop();
  void startQuery(const char* host, const vesk::DnsQuery::WaitingRequest& request);
  void onDnsFailure();
  void onDnsAnswer(VeskSipLib& stack, const vesk::DnsQuery& query, const KelNetAddr& address);
  bool takeAddress(VeskSipLib& stack, const vesk::DnsQuery& query, const KelNetAddr& address);
  void resumeRequest(VeskSipLib& stack, const vesk::DnsQuery& query);

  // SipConnectionTransactions.cpp
  void startClientTransaction(RzSipTransaction& transaction);
  void choosePath(RzSipTransaction& transaction, unsigned short viaPort) const;
  bool copyRequestIdentity(RzSipTransaction& transaction, std::string_view branch);
  void advanceServerTransaction(RzSipTransaction& transaction, bool isRetransmission);
  std::string ownSentBy();

  // SipConnectionTimers.cpp
  void onTimerA(RzSipTransaction& transaction);
  void onTimerB(RzSipTransaction& transaction);
  void onTimerD(RzSipTransaction& transaction);
  void onTimerE(RzSipTransaction& transaction);
  void onTimerF(RzSipTransaction& transaction);
  void onTimerG(RzSipTransaction& transaction);
  void onTimerH(RzSipTransaction& transaction);
  void onTimerI(RzSipTransaction& transaction);
  void onTimerJ(RzSipTransaction& transaction);
  void onTimerK(RzSipTransaction& transaction);
  void onTimerR(RzSipTransaction& transaction);
  void onOperatorTimer(RzSipTransaction& transaction);
  void onRepeatTimer();
  void startRepeatTimer(unsigned int ms);
  void retransmit();
  bool endTransaction(RzSipTransaction& transaction, const char* timerName);
  bool isReplaced(const RzSipTransaction& transaction) const;
  void endUnansweredInvite(RzSipTransaction& transaction);
  void abandonCancelledInvite(const RzSipTransaction& cancel);
  RzSipTransaction* cancelledTransaction(const RzSipTransaction& cancel) const;
  void restoreFinalResponse(const RzSipTransaction& transaction);
  void raiseFinalTimerEvent(short status, const char* logSubject, const char* logRepeated);

  const RZ_SIP_TRANSACTION_CATEGORY m_side;
  unsigned short m_connectionIndex = 0;
  vesk::Weak<MirelConfig> m_pMirelConfig;
  vesk::Weak<SipConnectionNotifier> m_pConnNotifier;
  vesk::ListenerRef<SipConnectionListener> m_listener;
  vesk::StackEvents<SipConnectionEventListener> m_events;
  vesk::Weak<SipConnection> m_cancelConnection;
  vesk::Weak<SipConnection> m_cancelledConnection;

  vesk::Weak<SipDialog> m_pSipDialog;
  vesk::DialogRef m_dialogReference;
  vesk::Weak<SipDialog> m_receiveDialog;
  std::unique_ptr<SipSessionTimer> m_sessionTimer;

  vesk::NextHop m_nextHop;
  vesk::TransactionTable m_transactions;
  RZ_SIP_TRANSACTION_TYPE m_transactionType = kNoTransactionType;
  rzTransportCodes m_transport = kTransportUnknown;
  std::unique_ptr<vesk::StackTimer> m_pMafTimer;
  std::uint32_t m_invite2xxMessageId = 0;
  short m_lastStatusCode = 0;

  std::string m_baseContact;
  MirelSip m_textBuffer;
  std::string_view m_messageText;
  std::string m_retransmissionText;
  std::string_view m_receivedText;
  std::string m_viaHost;
  vesk::SharedText m_routedCallId;
  vesk::IndexLink m_indexLink;

  bool m_isCloseDeferred = false;
  // Set by closeAndRelease between a close that left nothing behind and the retiring that follows at once; the close
  // of that retiring's tearDown clears it. Should retire do nothing, the connection is in its tearDown already, whose
  // close clears it, or which has ended it, and then no close reads it any more.
  bool m_isClosedForRetiring = false;
  // Set by closeAndRelease for the close that it makes.
  bool m_isClosingToRetire = false;
  bool m_hasEnded = false;
  bool m_isValidMessage = true;
  bool m_isPaniDone = true;
  // How long a send has waited for the access network so far, and how long until its next try; 0 before the first.
  std::uint32_t m_accessWaitedMs = 0;
  std::uint32_t m_accessRetryMs = 0;
  bool m_isResponsePending = false;
  bool m_isResponseNew = false;
  bool m_isResendAfterSwitch = false;
  bool m_keepsNoTransaction = false;
  bool m_isCallIdRegistered = false;
  bool m_isFinalTimerNotified = false;
  bool m_keepsDialogAlive = false;
  bool m_isMidDialog = false;
  bool m_isSessionRefresh = false;
  bool m_hasPrivacy = false;
  bool m_isOnOldSa = false;
};

namespace vesk {

struct CloseAndRelease {
  void operator()(SipConnection* connection) const { connection->closeAndRelease(); }
};

// Owns a connection until it is reset or destroyed, which closes it.
template <class Connection>
using OpenConnection = std::unique_ptr<Connection, CloseAndRelease>;

}  // namespace vesk
