#pragma once

#include <memory>

#include "imscore/inc/CommonComponentsBase.h"

class RequestProcessor;
class SipOptionService;

// Asks one target for its capabilities with OPTIONS (RFC 3261, 11). It answers challenges by itself. The component
// owns it.
//
// Order of calls: construct, SetResponseListener, Open; for each request OptionEx, the setters, OptionExSend; Close,
// delete.
//
// The listener gets kCcOptionsOk for a 2xx and kCcOptionsFailed for any other outcome. After a final response it gets
// CC_GENERIC_CLEANUP too, once the wait for its repeats is over (RFC 3261, 17.1.2.2); an OPTIONS that got no final
// response, or could not leave, ends with kCcOptionsFailed alone.
class VESK_API OptionService : public CommonComponentsBase {
 public:
  explicit OptionService(RequestProcessor* processor);
  ~OptionService() override;

  // `uri` is "private-id?target"; see CommonComponentsBase. 0, or a VESK_EXCEPTION_CODES value.
  virtual int Open(const char* uri);
  void Close();

  // 0 ready; 1 failed, as when the device is not registered.
  int OptionEx();
  // 0 sent, 1 failed, 114 not registered.
  int OptionExSend();

  // Called by the SIP core service.
  void NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) override;

 private:
  std::unique_ptr<SipOptionService> m_pSipOptionService;
};
