#pragma once

#include <optional>
#include <string>

#include "framework/maf/MafTimer.h"
#include "imscore/sipcore/inc/DialogOwner.h"
#include "imscore/sipcore/inc/MainRequest.h"
#include "imscore/sipcore/inc/SipCommonComponentsBase.h"

// One subscription (RFC 6665): subscribes, refreshes in time and unsubscribes. It answers 401, 407 and 423 by itself.
//
// The response listener gets the SUBSCRIBE codes of rzErrorCodes, CC_REG_RESTORATION, and CC_GENERIC_CLEANUP once a
// failed transaction is over. The request listener gets each NOTIFY, and closes its handler. What a NOTIFY says of the
// subscription's state is left to that listener.
class VESK_API SipSubscribeService : public SipCommonComponentsBase, public MafTimer {
 public:
  VESK_TRACKED(kIms);

  // With a dialog id, which is copied, the first SUBSCRIBE goes inside that dialog of the session object.
  SipSubscribeService(SipRequestProcessor* processor, const char* dialogId);

  int Open(const char* uri, rzCCConnType type) override;
  void Close() override;

  void SetSessionObject(vesk::DialogOwner* object) { m_sessionObject = vesk::ListenerRef(object); }
  // 1, the default: a NOTIFY has been answered 200 when the listener gets it.
  void SetSendFinalResponse(int sends) { m_answersNotify = sends == 1; }
  void SetHeader(const char* name, const char* value, const char* dialogId) override;

  // All give 0 for done and 1 for failed; those that send give 114 when the device is not registered. The event of the
  // first SubscribeEx is that of every later SUBSCRIBE.
  int SubscribeEx(const char* to, const char* event);
  int SubscribeExSend();
  int Subscribe(const char* to, const char* event);
  // `to` has to occur in the target that was given to Open.
  int ReSubscribe(const char* to);
  int UnSubscribeEx(const char* to, const char* event);
  int UnSubscribeExSend();
  int UnSubscribe(const char* to, const char* event);

  void StopReSubscribeTimer() { StopTimer(); }
  // For a SUBSCRIBE inside a session's dialog: keeps the To tag of `connection`. 1 done or not needed, 0 no tag.
  int StoreToTagForSubscribe(SipClientConnection* connection);
  // Sends the last request again, with the answers to its challenges. 1 sent, 0 not.
  int SendSubscribeWithAuth();

  void notifyResponse(SipClientConnection* response) override;
  void notifyRequest(SipConnectionNotifier* notifier) override;
  // Sends the refresh.
  void TimerEventCallback() override;

 private:
  // SipSubscribeService.cpp
  int refuse(VESK_EXCEPTION_CODES code);
  void forgetDialog();
  int joinSessionDialog();
  SipClientConnection* startSubscribe();
  bool nameDialog(SipClientConnection& request);
  int send(const char* sender, SipClientConnection& request);

  // SipSubscribeServiceResponses.cpp
  std::optional<rzErrorCodes> outcomeOf(SipClientConnection& response, int status);
  rzErrorCodes acceptSuccess(SipClientConnection& response);
  void scheduleRefresh(const SipClientConnection& response);
  std::optional<rzErrorCodes> answerChallenge(SipClientConnection& response);
  std::optional<rzErrorCodes> raiseExpires(const SipClientConnection& response);
  void onTransactionEnded(SipClientConnection& request);
  void rzSipHandleAKAAuth(vesk::KeptRequest& request, vesk::SimOutcome outcome) override;
  rzErrorCodes failureCode() const { return m_isUnsubscribing ? kCcUnsubscribeFailed : kCcSubscribeFailed; }
  void finish(rzErrorCodes code);

  std::string m_event;
  vesk::MainRequest m_request{authenticator()};
  bool m_isUnsubscribing = false;
  bool m_answersNotify = true;

  // The subscription's dialog, which the next SUBSCRIBE leaves for a new one while m_takesFreshCallId is set.
  std::string m_callId;
  std::string m_fromTag;
  std::string m_toTag;
  bool m_takesFreshCallId = true;

  // The id is kept until the first SUBSCRIBE has been sent. The dialog, while it lasts, numbers and routes them all.
  std::optional<std::string> m_sessionDialogId;
  vesk::ListenerRef<vesk::DialogOwner> m_sessionObject;
  vesk::Weak<SipDialog> m_sessionDialog;
};
