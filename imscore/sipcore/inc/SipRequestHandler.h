#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "framework/maf/MafTimer.h"
#include "imscore/sipcore/inc/DialogService.h"

class SipServerConnection;

namespace vesk {

// The head of one allocation that holds a SipRequestHandler and, behind it, what a component builds on it (such as a
// RequestHandler and the event that brings that), which would otherwise take one allocation each. They end apart: the
// block is freed when the last has.
class HandlerBlock {
 public:
  void join() { ++m_users; }
  // Once the user that lay in the `size` bytes at `part` is destroyed.
  void leave(void* part, std::size_t size);

  // Destroys `object`, which lies in the `size` bytes of `block` that it was given, or stands on its own in memory of
  // its class where `block` is null: the body of a destroying delete of a class whose objects may lie in a block.
  template <typename T>
  static void destroy(T* object, HandlerBlock* block, std::size_t size) {
    object->~T();
    if (block) {
      block->leave(object, size);
    } else {
      T::operator delete(static_cast<void*>(object));
    }
  }

 private:
  unsigned m_users = 1;
};

}  // namespace vesk

// One received request: answers it, repeats a 2xx to INVITE until the ACK, and sends requests in its dialog. A request
// other than INVITE that the component keeps unanswered too long is answered for it (vesk::answerHeld).
//
// A handler belongs to the request processor that lists it, or else to itself. Close ends it either way, and nobody
// else deletes it. The accessors work on the received request until the handler sends one of its own, and from then on
// on the dialog's latest connection.
class VESK_API SipRequestHandler : public vesk::DialogService,
                                   public MafTimer,
                                   public SipDialogEventListener,
                                   public SipConnectionEventListener {
 public:
  VESK_TRACKED(kIms);

  SipRequestHandler();
  // Takes the request over. Either argument may be null.
  SipRequestHandler(SipRequestProcessor* processor, SipServerConnection* request);
  ~SipRequestHandler() override;
  // The same, with `roomSize` bytes of room behind it in its block for what a component builds on it; 0 makes a handler
  // on its own. Null without memory.
  static std::unique_ptr<SipRequestHandler> make(SipRequestProcessor* processor, SipServerConnection* request,
                                                 std::size_t roomSize);
  // A handler in a block frees only its part of it.
  static void operator delete(SipRequestHandler* handler, std::destroying_delete_t);

  // A piece of the room behind the handler for an object of `size` bytes, which leaves `block` once destroyed. Null
  // when what is left is too small.
  struct Room {
    void* place = nullptr;
    vesk::HandlerBlock* block = nullptr;
  };
  Room takeRoom(std::size_t size);
  // What an object of `size` bytes takes of the room, which keeps each piece at the strictest alignment.
  static constexpr std::size_t roomFor(std::size_t size) {
    return (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
  }

  // Closes the request and the requests sent, and ends the handler: do not use it afterwards.
  void Close() override;

  // --- The received request ---

  SipServerConnection* serverConnection() const { return m_pSipServerConnection.get(); }
  SipConnection* getConnection() override;
  const char* GetRcvdReqestUri();
  const char* getRemoteContactValue() override;
  const char* GetDialogID() override;
  // An RZ_SIP_DIALOG_STATES value; -1 also without a dialog.
  int sipGetDialogState();
  // The status in a message/sipfrag body, or -1.
  int GetSipFragStatusCode();
  // Whether the request is a re-INVITE or belongs to one. The setter does not read its argument.
  bool isReInviteSession() const { return m_bIsReInviteSession; }
  void SetIsReInviteSession(int /*isReInvite*/) { m_bIsReInviteSession = true; }
  void SetAppCallId(unsigned int id);

  // --- Answering: initResponse, the setters, RzSendMessage ---

  void initResponse(int status);
  void setReasonPhrase(const char* phrase);
  const char* GenerateContactHeader();
  // Sets the Contact of the response that initResponse has just begun, as SetHeader does: the one that initResponse
  // built, or else a new one.
  void adoptResponseContact();
  // 1 sent, 0 not.
  int RzSendMessage();
  // Whether the stack has answered the request itself, the component having kept it too long; true once only.
  bool takeAnswerForComponent() { return std::exchange(m_isAnsweredForComponent, false); }

  // --- Requests in the dialog ---

  // 1 ready, 0 failed. In a dialog that has ended it gives 1, and SendByeMessage sends nothing.
  int InitByeMessage();
  // False when the BYE could not go. In a dialog that has ended there is nothing to send, and that is true.
  bool SendByeMessage();
  // 0 done, 1 failed; the senders give 114 when the device is not registered. A body needs its Content-Type set first.
  int ReferEx(const char* referTo);
  int ReferExSend(const char* content, unsigned int length);
  int Refer(const char* referTo, const char* content, unsigned int length);
  int InfoEx();
  int InfoExSend(const char* content, unsigned int length);
  int UpdateEx();
  int UpdateExSend(const char* content, unsigned int length);
  int GenericMessageEx(const char* method);
  int GenericMessageExSend(const char* content, unsigned int length);

  // --- Accessors that differ from the base's ---

  const char* GetHeader(const char* name, int which, const char* dialogId) override;
  SipMultipartMessageBody** GetMultiPartContent(const char* dialogId, int which, unsigned char* buffer,
                                                unsigned int size) override;
  void SetHeader(const char* name, const char* value, const char* dialogId) override;
  void AddHeader(const char* name, const char* value, const char* dialogId) override;
  void RemoveHeader(const char* name, const char* dialogId) override;
  void RemoveHeaderAllValues(const char* name, const char* dialogId) override;
  Outputstream* OpenContentOutputStream() override;
  // The dialog also keeps the body of an INVITE, UPDATE or PRACK transaction, for a later session refresh.
  void setMessageBody(const char* body);
  void setMessageBody(const char* body, unsigned int length);
  void setLocalPort(unsigned short port) override;
  void SetLastErrorCode(VESK_EXCEPTION_CODES code, SipConnection* connection = nullptr) override;

  // --- Session timer ---

  bool SetNewSessionExpiresAndResend() override;
  // The Session-Expires of the received request, which its 2xx echoes; null when it had none.
  const char* receivedSessionExpires() const;
  void rzSipSetReceivedSessionExpiresHeader(const char* value);
  // The peer has no session timers, and this side refreshes alone. The setter does not read its argument.
  bool hasStandAloneTimer() const { return m_bIsStandAloneTimer; }
  void rzSipSetIsStandAloneTimer(int /*isStandAlone*/) { m_bIsStandAloneTimer = true; }

  // --- Called by the stack ---

  void notifyRequest(SipConnectionNotifier* notifier) override;
  void notifyResponse(SipClientConnection* response) override;
  void notifyDialogEvent(SipDialog* dialog) override;
  void notifyConnectionEvent(SipConnection* connection) override;
  // One step of the 2xx retransmission (RFC 3261, 13.3.1.4); for another request, the deadline of its answer.
  void TimerEventCallback() override;

  // What the request processor files the handler under. It outlasts the connection, so it is only ever compared.
  const void* requestKey() const { return m_requestKey; }

 private:
  // SipRequestHandler.cpp
  void onRetired() override;
  void release();
  void armAnswerDeadline(const SipServerConnection& request);
  SipDialog* dialog() const;
  SipConnection* getLatestConnectionFromDialog(int which) const;
  SipConnection* selectConnection(const char* dialogId, int which) override;
  void noteMissingConnection() override;
  SipConnection* connectionForHeader(const char* operation, bool hasInput);
  SipClientConnection* currentRequest(const char* dialogId) override;
  SipConnection* timerConnection(const char* dialogId) override;
  SipDialog* settingsDialog() override { return dialog(); }

  // SipRequestHandlerAnswer.cpp
  bool hasLiveDialog() const;
  bool isAnswered(const SipServerConnection& request);
  bool prepareAnswer(SipServerConnection& request, int status);
  void startRetransmitting(const MirelConfig& config);
  void startStep(std::uint32_t milliseconds);
  bool scheduleNextRetransmission(const MirelConfig& config);
  void retransmit2xx(SipServerConnection& request);
  static void recordFailure(const SipConnection& message, int status);

  // SipRequestHandlerRequests.cpp
  SipClientConnection* prepare(const char* operation, const char* method);
  void passOnLocalPort();
  std::optional<int> complete(const vesk::InDialogRule& rule, std::string_view content);
  int send(const vesk::InDialogRule& rule, const char* content, unsigned int length);

  // SipRequestHandlerResponses.cpp
  bool involvesSessionTimer(SipClientConnection& request);
  rzErrorCodes applySessionTimer(SipClientConnection& request);
  std::optional<rzErrorCodes> outcomeOf(SipClientConnection& request, int status, rzErrorCodes fallback);
  std::optional<rzErrorCodes> outcomeOfTimeout(SipClientConnection& request);
  void tell(SipClientConnection& response, rzErrorCodes code);
  std::optional<rzErrorCodes> answerChallenge(SipClientConnection& connection);
  std::optional<rzErrorCodes> raiseInterval(SipClientConnection& connection);
  void rzSipHandleAKAAuth(vesk::KeptRequest& challenged, vesk::SimOutcome outcome) override;

  vesk::HandlerBlock* m_block = nullptr;
  std::span<std::byte> m_room;
  vesk::Weak<SipServerConnection> m_pSipServerConnection;
  const void* const m_requestKey;
  bool m_bIsReInviteSession = false;
  bool m_isAnsweredForComponent = false;

  // The 2xx that is being repeated, and its schedule in milliseconds.
  rzMessageBodyInfo m_pStructCommonMsgBody;
  std::uint32_t m_nRetransInterval = 0;
  std::uint32_t m_nRetransElapsed = 0;

  std::optional<std::string> m_pReceivedSessionExpires;
  bool m_bIsStandAloneTimer = false;
};
