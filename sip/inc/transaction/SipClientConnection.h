#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/transaction/CancelProgress.h"
#include "sip/inc/transaction/ClientCredentials.h"
#include "sip/inc/transaction/ResponseLists.h"

class SipHeader;
struct SipConnectionList;
struct rzCredentialsStruct;

// The client side of one request. An object of this class plays one of these roles:
//  - The main connection sends the request. Whoever opened it owns it until close().
//  - A child carries one received response to the listener. It waits in its main connection's queue until receive()
//    moves the response into the main connection.
//  - A fork is the child that brought the first response of one dialog of an INVITE. It stays, with that dialog, and
//    receive() shows it the dialog's later responses; the ACK for a 2xx is made from it.
//  - A CANCEL connection is the main connection of a CANCEL, but belongs to the connection of its INVITE.
// Children and forks belong to their main connection: hold them in a vesk::Weak.
//
// The usual order: setListener, initRequest, headers and body, send. Then in notifyResponse(child): receive(0), read
// the main connection, and for a 2xx to INVITE initAck and send on the child's parent, unless isRefusedAnswer(). The
// stack acknowledges every other final response itself, and ends the 2xx that it refuses. The listener may close or
// delete the main connection.
//
// Operations without a result report through the last error.
class VESK_API SipClientConnection : public SipConnection {
 public:
  explicit SipClientConnection(RZ_SIP_CONNECTION_CATEGORY category);
  ~SipClientConnection() override;

  // --- Links ---

  void setListener(SipConnectionListener* listener);
  // Clears the listener from every connection of the stack.
  void rzSipClearConnListener(SipConnectionListener* listener);

  // The connection that sent the request: this one, unless it is a child or a fork. Null when that is gone.
  SipClientConnection* mainConnection() { return m_main ? m_main->get() : this; }
  // The connection whose dialog a child's response belongs to: a fork, or else the main connection. Any connection but
  // a child is its own parent. Null when the parent is gone.
  SipClientConnection* parentConnection() { return m_parent ? m_parent->get() : this; }
  void rzSipSetMainClientConn(SipClientConnection* main);
  void rzSipSetParentClientConn(SipClientConnection* parent);

  // The application's number for the call, which goes on to its dialogs.
  void SetAppCallId(unsigned int id) { m_appCallId = id; }
  std::uint32_t appCallId() const { return m_appCallId; }
  // The Privacy value for the CANCEL, the ACK and the dialogs of this request; null when there is none.
  void rzSetPrivacyHeader(const char* value);
  const char* privacy() const { return nullIfEmpty(m_privacy); }

  // --- The request ---

  // Replaces all headers by those of a new request, and starts resolving the next hop. Without a notifier the request
  // is anonymous and has no Contact. A request that could not be set up cannot be sent.
  void initRequest(const char* method, SipConnectionNotifier* notifier) override;
  virtual void rzSipInitRequest(const char* method, SipConnectionNotifier* notifier);

  // Whether the listener has been told how the request ended; a new request has not ended. Whoever tells it marks it.
  bool isEndReported() const { return m_isEndReported; }
  void markEndReported() { m_isEndReported = true; }

  // Takes a URI, or what the angle brackets of a name-addr enclose. 0 set; 1 refused, which leaves no Request-URI.
  int rzSipSetRequestURI(const char* uri);
  // The application's form: a bare URI, of which a SIP URI loses its parameters.
  void setRequestURI(const char* uri);
  bool hasApplicationRequestUri() const { return m_hasApplicationRequestUri; }
  // 1 when the text may be the Request-URI of this request's method.
  int rzSipValidateRequestUri(const char* uri);
  // 1 for a method that the stack knows, and for the empty text.
  static int rzSipValidateMethod(const char* method);

  // These need a session timer, and an interval of at least its Min-SE.

  // 1 set, 0 refused.
  int setSessionExpiresHeader(unsigned short seconds);
  // Also sends the request again, as a new transaction. 1 sent (or waiting for its next hop), 0 refused or not sent.
  int setSessionExpires(unsigned short seconds);
  void rzSipStartStandAloneSessionTimer();

  // Adds Security-Verify to a request of a method that names a protected service on behalf of `sender` in IMS
  // registration mode, and to any request in operation mode 7. `sender` is null for an anonymous request.
  void addSecurityVerify(const SipConnectionNotifier* sender, bool isProtectedMethod);
  // INVITE, PUBLISH, UPDATE, INFO, REGISTER, SUBSCRIBE, MESSAGE, OPTIONS, REFER and BYE.
  bool hasProtectedMethod() const;

  // --- ACK and CANCEL ---

  // Turns this connection into the ACK for the final response that it shows, or for one of the given status. Send it
  // afterwards. Last error 8 for a request other than INVITE; an ACK that could not be made cannot be sent.
  void initAck();
  void initAck(int status);

  // Sends a CANCEL for this INVITE and returns its connection, which stays this connection's. Null with last error 8
  // for another method, 9 after a 2xx, and 1 otherwise: then the CANCEL either waits for the first provisional
  // response, or could not be sent, or is not needed. The last is so when the INVITE has not left the device; the
  // listener then gets 487 before this call returns.
  SipClientConnection* initCancel();
  void rzSipSetCancelState(RZ_CANCEL_STATES state) { m_cancel.setState(state); }
  RZ_CANCEL_STATES cancelState() const { return m_cancel.state(); }

  // --- Credentials ---

  // Answers a Digest challenge. The value becomes Authorization when this connection shows a 401 and
  // Proxy-Authorization when it shows a 407; it is also kept in the configuration, as far as it fits there.
  void setCredentials(rzCredentialsStruct* credentials);
  // The whole value that the last such call made; null when it failed.
  const char* latestCredentials() const { return nullIfEmpty(m_credentials.latestValue()); }
  // Sets `value` byte for byte as the header that answers a challenge of that status, and keeps it for the ACK of an
  // INVITE. A status other than 401 and 407 sets no header.
  void setCredentialsHeader(int challengeStatus, std::string_view value);
  // Only computes the digest response. The caller frees `*response` with __free.
  void setCredentials(const char* challenge, const char* userName, const char* password, const char* clientNonce,
                      const char* digestUri, const char* nonceCount, const char* method, const char* entityBody,
                      const char* extraA2, char** response);
  // Answers a challenge of the IMS_GPRS_SCHEMA scheme.
  void setTokenCredentials(const char* challenge, const char* userName, const char* method);
  // Keeps a copy as the credentials of this INVITE.
  void rzSipSetInviteAuth(SipHeader* authorization);

  // User name and password by realm, for rzBuildAndSend.
  void setCredentials(const char* userName, const char* password, const char* realm);
  // Three arrays that end at the same null entry.
  void setCredentials(const char* const* passwords, const char* const* userNames, const char* const* realms);
  // 1 added or replaced, 0 for a null argument.
  int rzSipAddCredentialsToList(const char* userName, const char* password, const char* realm);
  const vesk::RealmCredentials* rzSipGetCredentialsForMatchingRealm(const char* realm) const;
  void rzSipDeleteAllAuthCredentials();
  // Sends the request again with the answer to the challenge of a 401 or 407.
  void rzBuildAndSend(const char* challenge, short status);

  // --- Receiving, on the main connection ---

  // Moves the oldest waiting response into this connection and into its fork. 1 when there was one. It never waits:
  // a timeout other than 0 is refused.
  int receive(unsigned int timeout);
  // The same for the newest response.
  int rzSipReceiveLastConnection();
  // The same for the given one. Returns the response's dialog, or null.
  SipDialog* rzSipReceive(SipClientConnection* child);
  // Drop a waiting response; the second does so only for the newest one. A fork goes with the response that founded it.
  void rzSipDeleteChildConnection(SipClientConnection* child);
  void rzSipDeleteTailChildConnection(SipClientConnection* child);

  std::size_t forkCount() const { return m_forks.size(); }
  SipClientConnection* rzSipGetForkedConnByDialogId(SipConnection* message);
  // The id of the first forked dialog in which a REFER has arrived, or null.
  const char* getReferredDialogID();

  // --- For the stack: a response's way in. Unless said otherwise 1 means done, and 0 not. ---

  // 1 when the response is a reliable provisional one that is repeated or out of order, and must be dropped.
  int CheckFor1xxRetransmission(SipClientConnection* response);
  // Queues a child that holds the response, founding a dialog if need be. Null when the response is refused. The child
  // takes the response's headers: `response` is there to be dropped once this returns.
  SipClientConnection* CreateAndInitNewChildConnection(SipClientConnection* response);
  // An empty connection of the category that the response needs. The caller owns it.
  SipClientConnection* CreateNewChildConnection(SipClientConnection* response);

  // The slot of a 2xx to an INVITE whose transaction has ended.
  static constexpr short kEndedTransaction = -1;

  // Moves the transaction and the dialog on and tells the listener. 1: the child was handed on; 0: it was not, and this
  // operation (unlike the six that it calls) drops it. Either way this connection and the child may be gone afterwards.
  int rzSipProcessIncomingResponse(short slot, SipClientConnection* child);
  int rzSipProcess1XXMessage(short slot, SipClientConnection* child);
  int rzSipProcess2XXMessage(short slot, SipClientConnection* child);
  int rzSipProcess3XXMessage(short slot, SipClientConnection* child);
  int rzSipProcess4XXMessage(short slot, SipClientConnection* child);
  int rzSipProcess5XXMessage(short slot, SipClientConnection* child);
  int rzSipProcess6XXMessage(short slot, SipClientConnection* child);
  // On a child: a 2xx to an INVITE that the stack has acknowledged and ended itself, and that tells the listener of the
  // INVITE's failure. Only a 200 is kept, and only while the INVITE is open or another fork's 200 has been kept.
  bool isRefusedAnswer() const { return m_isRefusedAnswer; }
  // Queues this connection itself, for a pseudo status that receive() is to show.
  void queueOwnStatus() { m_responses.pushBorrowed(*this); }

  // On the parent of a 300-699 response: acknowledges it from a copy of this connection.
  int CreateNewConnAndSendAck(int status, SipClientConnection* child);
  // The listener's ACK of the 2xx whose dialog it has, for the repeats of that 2xx.
  void keepAcceptedAck(std::string_view text);
  // A copy that can send where this connection sends. The caller owns it. Null when there are no headers.
  SipClientConnection* CreateDuplicateClientConnection();
  // Copies the status line, headers, body and Privacy value.
  void rzSipCopyConnectionInfo(SipClientConnection* destination);
  // Keeps an ACK with the transaction of this connection's branch. The first one stays.
  int rzSipStoreACKInTransaction(const char* text, unsigned short length);
  // Makes the connection of a repeated final response ready to send that ACK again.
  void rzSipCopyConInfoAndBuff(SipClientConnection* response, short slot);

  void rzSipStartFinalRespWaitInForkedDialogs();
  // Termination spares the confirmed dialogs.
  void rzSipSetForkedDialogState(RZ_SIP_DIALOG_STATES state);
  // Unlists this connection and its forks from the stack, and drops the waiting responses.
  void rzSipRemoveAssociatedClientConnections();
  // The caller takes the fork over.
  void rzSipRemoveForkedClientConn(SipClientConnection* fork);
  void rzCleanForkingConnList();
  void rzSipPrintForkedConnList() const;

  // For lists that the caller keeps.
  static int rzSipAddClientConnInList(SipClientConnection* connection, SipConnectionList** head,
                                      SipConnectionList** tail);
  static int rzSipRemoveClientConnNodeInList(SipClientConnection* connection, SipConnectionList** head,
                                             SipConnectionList** tail);

  // Also when the close is deferred, the listener hears no more of the requests in the forks' dialogs.
  void close() override;

 protected:
  void shed() override;
  void finishClose() override;
  void unlink() override;
  bool outlastsTimerB(RzSipTransaction& invite) override;

 private:
  int operationMode() const;
  bool isReInvite() const { return rzSipGetReInviteConn() != 0; }
  void copyRoadTo(SipClientConnection& other) const;

  // SipClientConnectionRequest.cpp
  bool adoptNotifier(SipConnectionNotifier* notifier);
  bool buildRequestHeaders(SipConnectionNotifier* sender);
  void addImsHeaders(const SipConnectionNotifier* sender);
  VESK_EXCEPTION_CODES checkRequestUri(const std::string& uri);
  bool replaceSessionExpires(const char* operation, unsigned short seconds);

  // SipClientConnectionAck.cpp
  void setOwnHeader(const char* name, const char* logName, std::string_view value);
  std::string requestVia() const;
  void setAckVia(int status);
  bool routeAck(int status, const SipDialog* dialog);
  bool requireSecurityAgreement();
  void copyInviteContextTo(SipClientConnection& other) const;

  // SipClientConnectionCancel.cpp
  void cancelUnansweredInvite();
  void sendOwnCancel();
  void dropUnsentInvite();
  bool hasProvisionalResponse() const;
  SipClientConnection* sendWaitingCancel();
  void reportRefusedCancel();
  SipClientConnection* sendCancel();
  SipClientConnection* openCancelConnection();
  void fillCancel(SipClientConnection& cancel);

  // SipClientConnectionCredentials.cpp
  std::optional<std::string> answerFromRealmList(const char* challenge);
  void renewRequest(SipConnectionNotifier* sender);

  // SipClientConnectionChildren.cpp
  SipClientConnection* chooseParent(SipClientConnection& response);
  void describeChild(SipClientConnection& child, SipClientConnection& response);
  bool keepRequestText();
  bool foundFork(vesk::Owned<SipClientConnection> fork);
  bool openForkDialog(SipClientConnection& fork);
  void openTaglessDialog(SipClientConnection& child);
  void renewFork(SipClientConnection& fork);
  void copySessionTimerTo(SipDialog& dialog);
  void settleForks(int status, SipClientConnection& parent);
  void showResponse(SipClientConnection& child);
  // rzSipCopyConnectionInfo that hands the headers over rather than copying them; this connection is left without.
  void handOverResponse(SipClientConnection& destination);
  void copyResponseTexts(SipClientConnection& destination) const;

  // SipClientConnectionResponses.cpp
  RzSipTransaction* addressedTransaction(const char* handler, short slot, SipClientConnection* child) const;
  int handOn(SipClientConnection& child);
  int failRequest(RzSipTransaction& transaction, SipClientConnection& child);
  bool enterEarlyDialog(SipClientConnection& child);
  bool releaseWaitingCancel(int status);

  // SipClientConnectionAnswers.cpp
  int processLate2xx(SipClientConnection& child);
  int processInvite2xx(RzSipTransaction& invite, SipClientConnection& child);
  void absorbRepeats(RzSipTransaction& invite);
  void awaitRepeatsOfAcceptedAnswer();
  int takeAnswer(SipClientConnection& child, SipDialog& dialog, bool isInviteOpen);
  bool keepsAnswer(SipClientConnection& child, SipDialog& dialog, bool isInviteOpen) const;
  void refuseAnswer(SipClientConnection& child, SipDialog& dialog);
  std::uint64_t repeatsOfAnswerLastMs() const;
  void endUnwantedAnswer(SipClientConnection& response);
  static void confirmDialog(SipDialog& dialog, SipClientConnection& child);
  bool agreeOnSessionTimer(SipDialog& dialog, SipClientConnection& child) const;
  int processNonInvite2xx(RzSipTransaction& transaction, SipClientConnection& child);
  void confirmSubscription(SipClientConnection& child);
  void takeNextNonce(const SipClientConnection& child);
  RzSipTransaction* takeFailure(const char* handler, short slot, SipClientConnection* child);
  bool failureEndsDialog(const SipDialog& dialog, int status) const;
  void acknowledgeFailure(SipClientConnection& child);
  int reportFailure(const char* handler, SipClientConnection& child, bool isSilent);
  bool prepareForRetry(SipClientConnection& child);
  bool learnChallenge(const SipClientConnection& child, const char* header);

  // Without a value, the link is to this connection itself.
  std::optional<vesk::Weak<SipClientConnection>> m_main;
  std::optional<vesk::Weak<SipClientConnection>> m_parent;

  vesk::ResponseQueue m_responses;
  vesk::ForkList m_forks;
  vesk::CancelProgress m_cancel;
  vesk::ClientCredentials m_credentials;
  std::string m_privacy;
  std::uint32_t m_appCallId = vesk::kNoAppCallId;
  bool m_hasApplicationRequestUri = false;
  bool m_isAnswerKept = false;       // on the parent of a 2xx to an INVITE: the listener has its dialog
  bool m_isAccepted = false;         // on the main connection: a 2xx to its INVITE has been kept
  std::uint64_t m_acceptedAtMs = 0;  // on the main connection: when the last 2xx that it kept came
  bool m_isEndReported = false;      // on the main connection: the listener has heard how its request ended
  bool m_isRefusedAnswer = false;    // on a child
  // On the parent of a 2xx to an INVITE: the listener's ACK of it, and the To tag of its dialog.
  std::string m_acceptedAck;
  std::string m_acceptedAckTag;
};
