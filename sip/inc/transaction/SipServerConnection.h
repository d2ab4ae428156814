#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/Export.h"
#include "base/Retire.h"
#include "sip/inc/connection/SipConnection.h"

class SipClientConnection;

namespace vesk {
class StackRegistry;
}

// One received request, and the responses to it. A response is built on the same object: initResponse keeps those of
// the request's headers that a response repeats, the caller adds a phrase, headers and a body, and send() sends it.
//
// The connection is in its notifier's list until it is closed. Whoever has accepted it ends with closeAndRelease. A
// request that is closed without a final response is abandoned, and goes when the peer has given up on it. One that is
// still listed when both its notifier and the library have gone is deleted.
class VESK_API SipServerConnection : public SipConnection {
 public:
  SipServerConnection();
  explicit SipServerConnection(SipConnectionNotifier* owner);
  ~SipServerConnection() override;

  // The same, with its companion inside the connection's own allocation: for a request that keeps the companion to its
  // end, as an INVITE does, and an ACK, which has no transaction to linger for. Null when there is no memory. With it
  // come `headerRoom` bytes for the received headers, which the connection keeps as long as itself: see headerRoom().
  // Behind them come `bodyRoom` bytes for the received body and its NUL, where there is room for the headers.
  static std::unique_ptr<SipServerConnection> makeWithCompanionInside(SipConnectionNotifier* owner,
                                                                      std::size_t headerRoom = 0,
                                                                      std::size_t bodyRoom = 0);
  // The same for any other request, which lets its companion go while it lingers: the room for the headers comes behind
  // the companion, in the companion's allocation, and the header store takes that allocation over when the companion
  // goes.
  static std::unique_ptr<SipServerConnection> makeWithRoomBehindCompanion(SipConnectionNotifier* owner,
                                                                          std::size_t headerRoom);
  // That room, as HeaderStore::receive takes it; empty for a connection made otherwise.
  std::span<std::byte> headerRoom();

  void close() override;

  // --- Answering ---

  // Starts a response. A code outside 100 to 699 changes nothing but the last error, which is kErrInvalidArgument then.
  void initResponse(int statusCode) override;
  // The same for a response that the stack sends by itself.
  virtual void rzSipInitResponse(int statusCode);
  // Whether the last initResponse has put the device's Contact into the response, as it does for an INVITE that keeps
  // its transaction.
  bool hasOwnContact() const { return m_hasOwnContact; }
  // Replaces the phrase that initResponse has chosen. 0, or 1 for null or a phrase with a line break.
  int setReasonPhrase(const char* phrase);

  // Ends a request that nobody else will attend to: answers it, unless it is an ACK or has its final response, and
  // releases it. Do not use the connection afterwards.
  void refuse(int statusCode, const char* failureLog = "SipServerConnection::refuse | Sip Send FAIL");
  // The same for an INVITE or UPDATE that its dialog does not allow now. False when the dialog allows it.
  bool refuseIfCrossing(const char* failureLog);
  // Sends the response that has been built and releases the connection.
  void sendAndRelease(const char* failureLog);
  bool hasFinalResponse() const;

  // --- About the request ---

  // The id of the dialog when a REFER has arrived in it, else null.
  const char* getReferredDialogID();
  // Numbers the dialog, which is made if need be, for the packet log.
  void SetAppCallId(unsigned int id);
  // The message in a message/sipfrag body, or null. It belongs to this connection, whose close ends it.
  SipClientConnection* GetSipFragClientConn() const { return m_sipFrag.get(); }
  void rzSipSetSipFragClientConn(SipClientConnection* fragment);

  void rzSipSetResponseListener(SipConnectionListener* responder) { storeListener(responder); }
  void rzSipSetRequestNotified() { m_isRequestNotified = true; }
  bool isRequestNotified() const { return m_isRequestNotified; }
  // A mark; the argument is not read.
  void rzSipSetProcessedByApp(int /*isProcessed*/) { m_isProcessedByApp = true; }
  bool isProcessedByApp() const { return m_isProcessedByApp; }
  // What the request counts for in the notifier that lists it: the key of its source address, and its weight.
  void setHeldShare(std::size_t sourceKey, std::size_t weight) {
    m_sourceKey = sourceKey;
    m_heldWeight = weight;
  }
  std::size_t sourceKey() const { return m_sourceKey; }
  std::size_t heldWeight() const { return m_heldWeight; }

  // --- What the stack does for each method before the listener hears of the request ---
  //
  // `invite` and `subscription` are the connections that the request relates to. Where there is a result, 1 means that
  // the request goes on to the listener. A request that these operations refuse is answered and released.

  virtual void rzSipProcessInviteRequest(int transactionId);
  virtual int rzSipProcessByeRequest(SipConnection* invite);
  virtual void rzSipProcessAckRequest(int transactionId, SipServerConnection* invite);
  virtual int rzSipProcessCancelRequest(SipServerConnection* invite);
  virtual int rzSipProcessNotifyRequest(SipClientConnection* subscription);
  virtual void rzSipProcessMessageRequest(int /*transactionId*/) {}
  virtual void rzSipProcessReferRequest();
  virtual void rzSipProcessSubscribeRequest();

  // For an application that answers BYE and CANCEL itself. They drop the request's body, and the second refuses a
  // CANCEL that does not fit `invite`.
  virtual void rzSipProcessByeRequest();
  virtual void rzSipProcessCancelRequest(int transactionId, SipServerConnection* invite);

  // On an INVITE: whether an ACK can mean anything now. It cannot before the final response, or a second time.
  bool awaitsAck() const;
  // On an INVITE: stops repeating the provisional response that the PRACK acknowledges.
  void ProcessPRACKRequest(SipServerConnection* prack);

 private:
  friend class vesk::StackRegistry;

  SipServerConnection(SipConnectionNotifier* owner, void* companionRoom, std::size_t headerRoomBehindCompanion = 0);

  void shed() override;
  void finishClose() override;
  void unlink() override;

  void keepRequestHeaders(int statusCode);
  void requireAcknowledgement();
  void addOwnHeaders(int statusCode);
  void prepareTransaction(int statusCode);
  RzSipTransaction* ownTransaction();
  int answer(int statusCode, const char* failureLog);

  void repeatInviteResponse();
  bool openInviteDialog();
  int processByeAsCallee(SipConnection& invite, SipDialog& dialog);
  int processByeAsCaller(SipDialog* dialog);
  bool fitsCancelledInvite(SipServerConnection& invite, const SipDialog& dialog);
  void adoptNotifyDialog(SipClientConnection& subscription);

  vesk::Owned<SipClientConnection> m_sipFrag;
  int m_inviteTransactionId = -1;
  std::size_t m_sourceKey = 0;
  std::size_t m_heldWeight = 0;
  bool m_isRequestNotified = false;
  bool m_isProcessedByApp = false;
  bool m_hasOwnContact = false;
  bool m_isHeaderRoomBehindCompanion = false;
  // Closed while it goes with the call: the stack counts it among its closed connections without listing it.
  bool m_isCountedAmongClosed = false;
  std::uint32_t m_headerRoomBytes = 0;
};
