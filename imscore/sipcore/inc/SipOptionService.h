#pragma once

#include <string>

#include "imscore/sipcore/inc/SipCommonComponentsBase.h"

// Asks a peer for its capabilities with OPTIONS (RFC 3261, 11), and answers challenges by itself.
//
// It reports kCcOptionsOk for a 2xx and kCcOptionsFailed for any other outcome; after a final response, also
// CC_GENERIC_CLEANUP once the wait for its repeats is over (RFC 3261, 17.1.2.2).
class VESK_API SipOptionService : public SipCommonComponentsBase {
 public:
  explicit SipOptionService(SipRequestProcessor* processor);

  int Open(const char* uri, rzCCConnType type) override;
  void Close() override;

  // 0 ready, 1 failed. A body is given with setMessageBody, and needs a Content-Type.
  int OptionEx();
  // 0 sent, 1 failed, 114 not registered.
  int OptionExSend();

  void notifyResponse(SipClientConnection* response) override;

 private:
  rzErrorCodes outcomeOf(SipClientConnection& request, int status);
  bool answerChallenge(SipClientConnection& response);
  bool resend();
  void rzSipHandleAKAAuth(vesk::KeptRequest& request, vesk::SimOutcome outcome) override;
  void onTransactionEnded(SipClientConnection& request);
  void finish(rzErrorCodes code);

  vesk::KeptRequest m_request{authenticator()};
  std::string m_callId;
};
