#pragma once

#include <memory>

#include "imscore/inc/CommonComponentsBase.h"

class RequestProcessor;
class SipSubscribeService;

// One subscription to an event package (RFC 6665). It refreshes the subscription in time, and answers 401, 407 and 423
// by itself. The component owns it.
//
// Order of calls: construct, set both listeners, Open, Subscribe; UnSubscribe; Close, delete.
//
// The response listener gets kCcSubscribeOk, kCcSubscribeFailed, kCcUnsubscribeOk, kCcUnsubscribeFailed,
// CC_REG_RESTORATION, and CC_GENERIC_CLEANUP once a failed transaction is over. The request listener gets each NOTIFY
// as kCcNotifyReceived and closes its handler; what a NOTIFY says of the subscription's state is left to that listener.
class VESK_API SubscribeService : public CommonComponentsBase {
 public:
  // With a dialog id, which is copied, the first SUBSCRIBE goes inside that dialog of the session object.
  explicit SubscribeService(RequestProcessor* processor, const char* dialogId = nullptr);
  ~SubscribeService() override;

  // `uri` is "private-id?target"; see CommonComponentsBase. 0, or a VESK_EXCEPTION_CODES value.
  virtual int Open(const char* uri);
  // Ends the subscription on this side only, and forgets the registration-event listeners. The argument has no effect.
  void Close(int unused = 0);

  // The SessionService or RequestHandler that has the dialog. It is not owned, and may be deleted first.
  void SetSessionObject(CommonComponentsBase* object);
  // 1, the default: a NOTIFY has been answered 200 when the listener gets it. 0 leaves the answer to the listener.
  void SetSendFinalResponse(int sends);
  // Each stands in where the component has set no listener of that kind, and gets the SIP core objects themselves.
  // The second is not told of kCcSubscribeOk.
  void SetRegEventNotifyListener(IMSRequestListener* listener) { m_pRegEventNotifyListener = listener; }
  void SetRegEventSubResponseListener(IMSResponseListener* listener) { m_pRegEventSubResponseListener = listener; }

  // All give 0 for done and 1 for failed. An Ex operation fails when the device is not registered; an ExSend operation
  // then gives 114. The event of the first SUBSCRIBE is that of all.
  int SubscribeEx(const char* to, const char* event);
  int SubscribeExSend();
  int UnSubscribeEx(const char* to, const char* event);
  int UnSubscribeExSend();
  // Both steps in one.
  int Subscribe(const char* to, const char* event);
  int UnSubscribe(const char* to, const char* event);

  // Refreshes the subscription now. `to` has to occur in the target that was given to Open.
  int ReSubscribe(const char* to);
  // This pair sends nothing: it only has the next refresh ask for the security agreement.
  int ReSubscribeEx();
  int ReSubscribeExSend() { return vesk::kRequestOk; }
  void StopReSubscribeTimer();

  // With vesk::kActiveResponse it reads the response that is being reported.
  const char* GetHeader(const char* name, int which = vesk::kOwnMessage, const char* dialogId = nullptr) override;

  // Called by the SIP core service.
  void NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) override;
  void NotifyRequest(SipRequestHandler* handler, rzErrorCodes code) override;

 private:
  int addContact();

  std::unique_ptr<SipSubscribeService> m_pSipSubscribeService;
  IMSRequestListener* m_pRegEventNotifyListener = nullptr;
  IMSResponseListener* m_pRegEventSubResponseListener = nullptr;
};
