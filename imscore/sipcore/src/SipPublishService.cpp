// The publication's state, and sending.

#include "imscore/sipcore/inc/SipPublishService.h"

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/syntax/KeywordTable.h"
#include "sip/inc/transaction/SipClientConnection.h"

using vesk::kRequestFailed;
using vesk::kRequestOk;

namespace {

constexpr vesk::AuthPolicy kAuthPolicy{.service = "SipPublishService",
                                       .algorithms = vesk::AuthPolicy::Algorithms::kPasswordOnly,
                                       .scheme = vesk::AuthPolicy::Scheme::kSharedMd5};

bool hasEvent(const char* sender, const SipClientConnection& request) {
  if (!request.hasHeader("Event")) IMS_ERROR("%s| Event Header is not set", sender);
  return request.hasHeader("Event");
}

}  // namespace

SipPublishService::SipPublishService(SipRequestProcessor* processor)
    : SipCommonComponentsBase(processor, vesk::kPublishService, kAuthPolicy), MafTimer(0, 0) {
  if (!processor) {
    IMS_ERROR("SipPublishService::SipPublishService | NULL parameter passed");
  } else if (!notifier()) {
    IMS_ERROR("SipPublishService::SipPublishService | m_pSipConectionNotifier is NULL");
  }
}

int SipPublishService::Open(const char* uri, rzCCConnType type) { return openAfresh(uri, type); }

void SipPublishService::Close() {
  SipCommonComponentsBase::Close();
  StopTimer();
  m_state = kNoPublication;
  m_request.restart();
  m_request.body().clear();
  m_entityTag.clear();
  m_isRepublishing = false;
  m_isUnpublishDone = false;
}

// Publishing, refreshing and modifying.

int SipPublishService::PublishEx() {
  const vesk::CallScope scope;
  if (!startRequest(CC_GET_STR(CC_METHOD_PUBLISH))) {
    IMS_TRACE("SipPublishService::PublishEx | ERROR Client Connection NULL");
    return kRequestFailed;
  }
  m_request.restart();
  SetLastErrorCode(kErrNone);
  return kRequestOk;
}

int SipPublishService::PublishExSend(const char* contentType, const char* body, const char* length) {
  constexpr const char* kSender = "SipPublishService::PublishExSend";
  const vesk::CallScope scope;
  SipClientConnection* request = mainConnection();
  if (!request) {
    IMS_TRACE("SipPublishService::PublishExSend | ERROR Client Connection NULL");
    return kRequestFailed;
  }
  nameEntityTag();
  AttachAdditionalHeaders(request);
  if (!hasEvent(kSender, *request) || !takeDocument(*request, contentType, body, length)) return kRequestFailed;

  ePresenceEvent kind = kNoPublication;
  if (!rzValidateAndChangePublicationState(&kind)) {
    IMS_ERROR("SipPublishService::PublishExSend |  rzValidateAndChangePublicationState returns fail");
    SetLastErrorCode(kErrGeneral);
    return kRequestFailed;
  }
  if (!addCredentials(kSender, *request, m_request)) return kRequestFailed;

  const int result = sendAs(kind, *request);
  if (result != kRequestOk) IMS_ERROR("SipPublishService::PublishExSend| Failure in send");
  return result;
}

bool SipPublishService::takeDocument(SipClientConnection& request, const char* contentType, const char* body,
                                     const char* length) {
  std::string_view document;
  if (contentType && body && length) {
    const unsigned int size = vesk::readDecimal(vesk::leadingDigits(vesk::trimLeft(length))).value_or(0);
    if (size == 0 || request.setHeader("Content-Type", contentType) != 0) {
      IMS_ERROR("SipPublishService::PublishExSend | Failure in populating Body structure");
      SetLastErrorCode(kErrGeneral);
      return false;
    }
    document = {body, size};
  }
  return takeBody("SipPublishService::PublishExSend", request, m_request.body(), document);
}

int SipPublishService::Publish(const char* contentType, const char* body, const char* length) {
  return PublishEx() == kRequestOk ? PublishExSend(contentType, body, length) : kRequestFailed;
}

void SipPublishService::TimerEventCallback() {
  const vesk::CallScope scope;
  IMS_TRACE("SipPublishService::TimerEventCallback | triggering republish");
  m_isRepublishing = true;
  if (Publish(nullptr, nullptr, nullptr) == kRequestOk) return;

  IMS_ERROR("SipPublishService::TimerEventCallback | Failed in sending a Publish after Timer fire");
  m_isRepublishing = false;
  report(kCcPublishRefreshFailed);
}

// Removing.

int SipPublishService::UnPublishEx() {
  const vesk::CallScope scope;
  IMS_TRACE("SipPublishService::UnPublishEx | Forming Un-Publish message");
  m_request.body().clear();
  SipClientConnection* request = startRequest(CC_GET_STR(CC_METHOD_PUBLISH));
  if (!request) {
    IMS_TRACE("SipPublishService::UnPublishEx | ClientConnection is NULL");
    return kRequestFailed;
  }
  m_request.restart();
  nameEntityTag();
  if (!addCredentials("SipPublishService::UnPublishEx", *request, m_request)) return kRequestFailed;
  SetLastErrorCode(kErrNone);
  return kRequestOk;
}

int SipPublishService::UnPublishExSend() {
  const vesk::CallScope scope;
  SipClientConnection* request = mainConnection();
  if (!request) {
    IMS_TRACE("SipPublishService::UnPublishExSend | ClientConnection is NULL");
    return kRequestFailed;
  }
  // The additional headers get it only with the send: a refused removal must not turn the next PUBLISH into one.
  AttachAdditionalHeaders(request);
  request->replaceHeader("Expires", "0");
  m_request.body().putOn(*request);
  if (!hasEvent("SipPublishService::UnPublishExSend", *request)) return kRequestFailed;

  ePresenceEvent kind = kNoPublication;
  if (!rzValidateAndChangePublicationState(&kind)) {
    SetLastErrorCode(kErrGeneral);
    return kRequestFailed;
  }
  const int result = sendAs(kind, *request);
  if (result == kRequestOk) {
    keepExpires("0");
  } else {
    IMS_ERROR("SipPublishService::UnPublishExSend | send failed");
  }
  return result;
}

// The steps that all kinds share.

void SipPublishService::nameEntityTag() {
  if (m_entityTag.empty()) {
    IMS_TRACE("SipPublishService::PublishExSend | No SIP-If-Match value");
    return;
  }
  IMS_TRACE("SipPublishService::PublishExSend | SIP-If-Match: %s", m_entityTag);
  SetHeader(CC_GET_STR(CC_HDR_SIP_IF_MATCH), m_entityTag.c_str(), nullptr);
}

void SipPublishService::keepExpires(const char* seconds) {
  RemoveMultipleHeaderInAddArray("Expires");
  SetHeaderInAddArray("Expires", seconds);
}

int SipPublishService::sendAs(ePresenceEvent kind, SipClientConnection& request) {
  if (!m_callId.empty()) request.replaceTopValue("Call-ID", m_callId);
  m_callId = request.callId();

  const int result = vesk::resultOfSend(transmit(request));
  if (result != kRequestOk) return result;
  m_state = kind;
  m_lastCSeq = request.cseq().value_or(vesk::CSeq()).number;
  if (isTimerRunning() && kind != kRefreshPublication) {
    IMS_TRACE("SipPublishService::notifyResponse|  Stoping the Refresh Publish timer");
    StopTimer();
  }
  return kRequestOk;
}

// The state machine.

int SipPublishService::rzValidateAndChangePublicationState(ePresenceEvent* next) {
  if (!mainConnection() || !next) {
    IMS_ERROR("SipPublishService::rzValidateAndChangePublicationState | m_pSipClientConnection is null");
    return 0;
  }
  const bool mayBeInitial = m_state == kNoPublication || m_state == kInitialPublication;
  if (mayBeInitial && rzValidateInitialPublication()) {
    *next = kInitialPublication;
    return 1;
  }
  if (m_state == kNoPublication) {
    IMS_ERROR("SipPublishService::rzValidateAndChangePublicationState | rzValidateInitialPublication Failed");
    return 0;
  }

  *next = rzSipGetNextState();
  if (m_state == kRemovePublication && *next != kRemovePublication) {
    IMS_ERROR("SipPublishService::rzValidateAndChangePublicationState  | Invalid state");
    return 0;
  }
  if (*next == RZE_INVALID_PUBLICATION) {
    IMS_ERROR("SipPublishService::rzValidateAndChangePublicationState | rzSipGetNextState Returns Invalid");
  }
  return *next != RZE_INVALID_PUBLICATION;
}

int SipPublishService::rzValidateInitialPublication() {
  if (!m_entityTag.empty()) {
    IMS_ERROR("SipPublishService::rzValidateInitialPublication | The publication has an entity tag");
  } else if (m_request.body().empty()) {
    IMS_ERROR("SipPublishService::rzValidateInitialPublication | message body is not set");
  } else if (rzSipGetExpiresTimer() == 0) {
    IMS_ERROR("SipPublishService::rzValidateInitialPublication  | expires is set to Zero");
  } else {
    IMS_TRACE("SipPublishService::rzValidateInitialPublication  | initial publish request");
    return 1;
  }
  return 0;
}

ePresenceEvent SipPublishService::rzSipGetNextState() {
  if (m_entityTag.empty()) {
    IMS_ERROR("SipPublishService::rzSipValidateAndGetNextState | Sip-If-match Header is Null");
    return RZE_INVALID_PUBLICATION;
  }
  const bool expiresNow = rzSipGetExpiresTimer() == 0;
  if (m_request.body().empty()) return expiresNow ? kRemovePublication : kRefreshPublication;
  if (!expiresNow) return kModifyPublication;
  IMS_ERROR("SipPublishService::rzSipGetNextState | Invalid State");
  return RZE_INVALID_PUBLICATION;
}

int SipPublishService::rzSipGetExpiresTimer() {
  if (!mainConnection() || !mainConnection()->hasHeader("Expires")) return -1;
  return vesk::readDecimalSaturating<int>(vesk::leadingDigits(mainConnection()->headerValue("Expires"))).value_or(0);
}
