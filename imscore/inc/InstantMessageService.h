#pragma once

#include <memory>

#include "imscore/inc/CommonComponentsBase.h"

class RequestProcessor;
class SipInstantMessageService;

// Sends page-mode messages (RFC 3428) to one target, one at a time. The component owns it.
//
// Order of calls: construct, SetResponseListener, Open; for each message InstantMessageEx, SetHeader("Content-Type"),
// InstantMessageExSend; Close, delete.
//
// The listener gets
//   kCcMessageOk        200 or 202
//   kCcMessageFailed    any other outcome, a time-out included
//   CC_REG_RESTORATION  a 504 that asks for a new registration
//   kCcOtherResponse    a 401 or 407. After an AKA challenge the service sends the message again by itself, once
//                       the SIM has answered. After an MD5 challenge the component does, and the service adds the
//                       credentials.
//   CC_GENERIC_CLEANUP  the last transaction is over
class VESK_API InstantMessageService : public CommonComponentsBase {
 public:
  explicit InstantMessageService(RequestProcessor* processor);
  ~InstantMessageService() override;

  // `uri` is "private-id?target"; see CommonComponentsBase. 0, or a VESK_EXCEPTION_CODES value.
  virtual int Open(const char* uri);
  void Close();

  // 0 ready; 1 failed, as when the device is not registered or the previous message has no outcome yet.
  int InstantMessageEx();
  // 0 sent, 1 failed, 114 not registered.
  int InstantMessageExSend(const char* body, unsigned int length);

  // Called by the SIP core service.
  void NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) override;

 private:
  bool wantsResend(rzErrorCodes code) const;
  bool resend();

  std::unique_ptr<SipInstantMessageService> m_pSipInstantMessageService;
};
