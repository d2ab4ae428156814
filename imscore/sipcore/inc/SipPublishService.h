#pragma once

#include <cstdint>
#include <string>

#include "framework/maf/MafTimer.h"
#include "imscore/sipcore/inc/SipCommonComponentsBase.h"

// The kind of a PUBLISH (RFC 3903, 4.1).
enum ePresenceEvent : std::int32_t {
  RZE_INVALID_PUBLICATION = -1,
  kNoPublication = 0,
  kInitialPublication = 1,
  kRefreshPublication = 2,
  kModifyPublication = 3,
  kRemovePublication = 4,
};

// One publication of event state (RFC 3903): publishes it, refreshes it in time, modifies it and removes it. It answers
// 401, 407 and 423 by itself. After a removal or a 412, publishing anew takes Close and Open.
//
// It reports the PUBLISH codes of rzErrorCodes, and CC_GENERIC_CLEANUP once the removal is over.
class VESK_API SipPublishService : public SipCommonComponentsBase, public MafTimer {
 public:
  VESK_TRACKED(kIms);

  explicit SipPublishService(SipRequestProcessor* processor);

  int Open(const char* uri, rzCCConnType type) override;
  void Close() override;

  // All give 0 for done and 1 for failed; those that send give 114 when the device is not registered. A PUBLISH needs
  // an Event header. `length` is a decimal text; without a body the request refreshes the publication.
  int PublishEx();
  int PublishExSend(const char* contentType, const char* body, const char* length);
  int Publish(const char* contentType, const char* body, const char* length);
  int UnPublishEx();
  int UnPublishExSend();

  // Whether the request that is being built fits the publication (1 or 0), and what kind it is.
  int rzValidateAndChangePublicationState(ePresenceEvent* next);
  int rzValidateInitialPublication();
  ePresenceEvent rzSipGetNextState();
  // The request's Expires, or -1.
  int rzSipGetExpiresTimer();
  // What a 2xx has to bring: 1 when it is usable and has been applied, else 0.
  int rzValidateAndStoreSipIfMatchHeader(SipClientConnection* response);
  int rzValidateExpiresAndStartTimer(SipClientConnection* response);

  void notifyResponse(SipClientConnection* response) override;
  // Sends the refresh.
  void TimerEventCallback() override;

 private:
  bool takeDocument(SipClientConnection& request, const char* contentType, const char* body, const char* length);
  void nameEntityTag();
  void keepExpires(const char* seconds);
  int sendAs(ePresenceEvent kind, SipClientConnection& request);
  bool isOvertaken(SipClientConnection& response) const;
  void onTransactionEnded(SipClientConnection& request);
  rzErrorCodes outcomeOf(SipClientConnection& response, int status);
  rzErrorCodes acceptSuccess(SipClientConnection& response);
  bool prepareRetry(SipClientConnection& response, int status);
  bool resend();
  rzErrorCodes failureCode() const;

  ePresenceEvent m_state = kNoPublication;
  vesk::KeptRequest m_request{authenticator()};
  std::string m_callId;
  std::string m_entityTag;
  std::uint32_t m_lastCSeq = 0;
  bool m_isRepublishing = false;   // from a timed refresh until its outcome
  bool m_isUnpublishDone = false;  // a removal got its answer: its clean-up is told
};
