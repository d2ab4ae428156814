#pragma once

#include <string>

#include "imscore/sipcore/inc/SipCommonComponentsBase.h"
#include "sip/inc/syntax/KeywordTable.h"

// Sends page-mode messages (RFC 3428), one at a time and all with one Call-ID.
//
// It reports kCcMessageOk, kCcMessageFailed, CC_REG_RESTORATION and CC_GENERIC_CLEANUP. It does not answer a challenge
// by itself but reports kCcOtherResponse, and for AKA later kCcAkaReady or kCcAkaRefused. The listener then sends the
// kept body again, and that MESSAGE gets the credentials.
class VESK_API SipInstantMessageService : public SipCommonComponentsBase {
 public:
  explicit SipInstantMessageService(SipRequestProcessor* processor);

  int Open(const char* uri, rzCCConnType type) override;
  void Close() override;

  // 0 ready, 1 failed, 2 while the previous MESSAGE has no final response.
  int InstantMessageEx();
  // 0 sent, 1 failed, 114 not registered. A body needs its Content-Type set first.
  int InstantMessageExSend(const char* content, unsigned int length);

  // The body of a MESSAGE that was challenged.
  const rzMessageBodyInfo* keptBody() const { return &m_request.body(); }
  static const char* GetMessageBodyContentType(const rzMessageBodyInfo* record);
  static const char* GetMessageBodyContent(const rzMessageBodyInfo* record);
  static unsigned int GetMessageBodyContentLength(const rzMessageBodyInfo* record);
  // Announces that the next InstantMessageExSend is given the kept body, which it then need not copy.
  void ReuseMessageContent() { m_request.body().markForReuse(); }
  // Why kCcAkaRefused was reported, until the MESSAGE has been sent again.
  vesk::AkaState akaState() const { return m_request.akaState(); }

  void notifyResponse(SipClientConnection* response) override;

 private:
  bool completeMessage(SipClientConnection& request, std::string_view content);
  rzErrorCodes outcomeOf(SipClientConnection& request, int status);
  rzErrorCodes takeChallenge(SipClientConnection& response);
  void onTransactionEnded(SipClientConnection& request);
  void rzSipHandleAKAAuth(vesk::KeptRequest& request, vesk::SimOutcome outcome) override;

  // One MESSAGE at a time: set while one has been sent and has no final response.
  CC_STR_ID m_requestInProgress = CC_METHOD_NONE;
  vesk::KeptRequest m_request{authenticator()};
  std::string m_callId;
};
