#pragma once

#include <memory>

#include "imscore/inc/CommonComponentsBase.h"

class RequestProcessor;
class SipPublishService;

// One publication of event state (RFC 3903). It refreshes the publication in time, and answers 401, 407 and 423 by
// itself. The component owns it.
//
// Order of calls: construct, SetResponseListener, Open; PublishEx, SetHeader("Event"), PublishExSend, and the same
// again to modify the state; UnPublish; Close, delete. After a removal or a 412, publishing anew takes Close and Open.
//
// The listener gets kCcPublishOk, kCcPublishFailed, kCcPublishTagUnknown (412), kCcPublishRefreshFailed,
// kCcUnpublishOk, kCcUnpublishFailed, and CC_GENERIC_CLEANUP once the removal is over.
class VESK_API PublishService : public CommonComponentsBase {
 public:
  explicit PublishService(RequestProcessor* processor);
  ~PublishService() override;

  // `uri` is "private-id?target"; see CommonComponentsBase. 0, or a VESK_EXCEPTION_CODES value.
  virtual int Open(const char* uri);
  void Close();

  // All give 0 for done and 1 for failed. An Ex operation fails when the device is not registered; an ExSend operation
  // then gives 114. `contentLength` is a decimal text; without a body the request refreshes the publication.
  int PublishEx();
  int PublishExSend(const char* contentType, const char* body, const char* contentLength);
  int UnPublishEx();
  int UnPublishExSend();

  // Both steps in one, with the headers that have been set since Open.
  int Publish(const char* contentType, const char* body, const char* contentLength);
  int UnPublish();

  // Called by the SIP core service.
  void NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) override;

 private:
  bool hasCore(const char* complaint) const;

  std::unique_ptr<SipPublishService> m_pSipPublishService;
};
