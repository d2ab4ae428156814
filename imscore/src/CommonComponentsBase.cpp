// The listeners, the checks that all services share, and the processor's identifiers.

#include "imscore/inc/CommonComponentsBase.h"

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/RzImsCommonData.h"
#include "imscore/inc/RegEventNotifyProcessor.h"
#include "imscore/sipcore/inc/SipCommonComponentsBase.h"
#include "imscore/sipcore/inc/SipRequestProcessor.h"
#include "platform/KelIdentity.h"

namespace {

bool namesRestoration(const XmlAlternativeService& service) {
  // Both elements must be present before they are read. The match is exact, so "Restoration" with
  // a capital letter would not count.
  if (!service.type || !service.action) {
    IMS_ERROR(
        "CommonComponentsBase::ValidateXMLForRegRestoration| RZ_SIP_RESTORATION_STR/RZ_SIP_INITIAL_REGISTRATION_STR "
        "not present|");
    return false;
  }
  IMS_TRACE("CommonComponentsBase::ValidateXMLForRegRestoration|type=%s|", *service.type);
  IMS_TRACE("CommonComponentsBase::ValidateXMLForRegRestoration|action=%s|", *service.action);
  return *service.type == "restoration" && *service.action == "initial-registration";
}

}  // namespace

CommonComponentsBase::CommonComponentsBase(SipRequestProcessor* processor) : m_pSipRequestProcessor(processor) {}

CommonComponentsBase::~CommonComponentsBase() = default;

void CommonComponentsBase::wrap(SipCommonComponentsBase* service) { m_pSipCommonComponent = service; }

bool CommonComponentsBase::adopt(SipCommonComponentsBase* service, const char* operation) {
  if (!service) IMS_SERIOUS("%s | new failure", operation);
  // A null service is wrapped too, so that after a failed allocation the methods here find no
  // service instead of working on the previous one.
  wrap(service);
  return service != nullptr;
}

bool CommonComponentsBase::isSetupUri(const char* uri, const char* operation) {
  // Looks only for an empty URI, not at its syntax, and leaves the last error code untouched.
  if (!vesk::viewOf(uri).empty()) return true;
  IMS_SERIOUS("%s | Invalid parameter to Open", operation);
  return false;
}

void CommonComponentsBase::closeWrapped() {
  // Cleared before the close, so that an error recorded while closing remains readable.
  SetLastErrorCode(kErrNone);
  if (wrapped()) wrapped()->Close();
}

vesk::ServiceType CommonComponentsBase::GetObjectType() const {
  return wrapped() ? wrapped()->GetObjectType() : vesk::kNoService;
}

// Listeners and errors.

void CommonComponentsBase::SetResponseListener(ResponseListener* listener) {
  // Null does not remove a listener: the earlier one stays in place, and only the error code tells
  // of the refusal. SetRequestListener works the same way.
  if (listener) m_pResponseListener = listener;
  SetLastErrorCode(listener ? kErrNone : kErrInvalidArgument);
}

void CommonComponentsBase::SetRequestListener(RequestListener* listener) {
  if (listener) m_pRequestListener = listener;
  SetLastErrorCode(listener ? kErrNone : kErrInvalidArgument);
}

void CommonComponentsBase::passOn(SipCommonComponentsBase& source, rzErrorCodes code, const char* operation) {
  // With a listener, the response is left for it to read. Without one, nobody would collect it, so
  // the newest child connection is removed here and the error code is set.
  if (m_pResponseListener) return m_pResponseListener->NotifyResponse(this, code);

  IMS_TRACE("%s | Removing the Notified Response Last Child Connection", operation);
  source.DeleteTailChildConnection();
  SetLastErrorCode(kErrGeneral);
}

VESK_EXCEPTION_CODES CommonComponentsBase::GetLastErrorCode() {
  // The code lives in the wrapped service. With none wrapped, SetLastErrorCode stores nothing and
  // this method answers kErrGeneral, whatever was set before.
  if (wrapped()) return wrapped()->GetLastErrorCode();
  IMS_ERROR("CommonComponentsBase::GetLastErrorCode | m_pSipCommonComponent is NULL");
  return kErrGeneral;
}

void CommonComponentsBase::SetLastErrorCode(VESK_EXCEPTION_CODES code) {
  if (wrapped()) wrapped()->SetLastErrorCode(code);
}

int CommonComponentsBase::fail(VESK_EXCEPTION_CODES code) {
  SetLastErrorCode(code);
  return vesk::kRequestFailed;
}

// The progress of a REFER.

void CommonComponentsBase::SetReferNotifyBody(const char* body) {
  // Null keeps the previous body and sets an error code. SetSubscriptionStateHeader also keeps its
  // old value, but only logs the null.
  if (body) {
    m_pReferNotifyBody = body;
  } else {
    IMS_ERROR("CommonComponentsBase::SetReferNotifyBody | input parameter is null");
    SetLastErrorCode(kErrInvalidArgument);
  }
}

void CommonComponentsBase::SetSubscriptionStateHeader(const char* value) {
  if (value) {
    m_pSubscriptionState = value;
  } else {
    IMS_ERROR("CommonComponentsBase::SetSubscriptionStateHeader | Input parameter is null");
  }
}

// The registration.

RZ_SIP_MIREL_ID CommonComponentsBase::configIdOrNormal() const {
  // Falls back to a usable configuration, so that registration queries work without a processor.
  // GetMirelConfigId answers kMirelIdCount in that case, which lies outside the valid ids, so the
  // two cannot be exchanged.
  return sipProcessor() ? sipProcessor()->configId() : kMirelNormal;
}

int CommonComponentsBase::GetSipRegistrationStatus() {
  if (wrapped()) return wrapped()->GetSipRegistrationStatus(configIdOrNormal());
  IMS_TRACE("CommonComponentsBase::GetSipRegistrationStatus | m_pSipCommonComponent is NULL");
  return kRegistrationUnknown;
}

void CommonComponentsBase::SetSipRegistrationStatus(int status) {
  if (wrapped()) return wrapped()->SetSipRegistrationStatus(status, configIdOrNormal());
  IMS_TRACE("CommonComponentsBase::SetSipRegistrationStatus | m_pSipCommonComponent is NULL");
}

bool CommonComponentsBase::passesRegistrationGate(const char* operation) {
  // Only a definite "not registered" blocks the send. An unknown status, which is also the answer
  // when no service is wrapped, passes.
  if (GetSipRegistrationStatus() != kUeNotRegistered) return true;
  IMS_ERROR("%s | Not registered. Will not send", operation);
  SetLastErrorCode(kErrGeneral);
  return false;
}

bool CommonComponentsBase::hasCommonData(const char* operation) {
  if (RzImsCommonData_SO::Instance()) return true;
  IMS_SERIOUS("%s | Critical member NULL", operation);
  SetLastErrorCode(kErrNoMemory);
  return false;
}

void CommonComponentsBase::requireSecAgreeIfVerified(const char* dialogId) {
  RzImsCommonData* data = RzImsCommonData_SO::Instance();
  // The header value is looked up for the processor's configuration. When it is absent or empty,
  // the request goes out without the two sec-agree headers.
  if (data && !vesk::viewOf(data->RzImsGetSecurityVerify(configIdOrNormal())).empty()) requireSecAgree(dialogId);
}

void CommonComponentsBase::requireSecAgree(const char* dialogId) {
  // Require addresses the far end and Proxy-Require the proxies on the way, so the option has to
  // stand in both.
  for (const char* header : {"Require", "Proxy-Require"}) SetHeader(header, "sec-agree", dialogId);
}

bool CommonComponentsBase::confirmsRestoration(SipCommonComponentsBase& source) {
  const unsigned int length = source.GetContentLen(vesk::kActiveResponse, nullptr);
  std::string body(length, '\0');
  // The length passed has room for the terminating null, which the string's own buffer provides.
  // For a body of 300 bytes, 301 is passed and exactly 300 must come back; a shorter read counts
  // as no confirmation. An empty body fails before anything is read.
  return length != 0 && source.GetContent(body.data(), length + 1, vesk::kActiveResponse, nullptr) == length &&
         ValidateXMLForRegRestoration(body.c_str());
}

rzErrorCodes CommonComponentsBase::restorationOrFailure(SipCommonComponentsBase& source, rzErrorCodes code) {
  // The condition groups as (other code or confirmed) ? code : failure. Any other code therefore
  // passes through without its body being read, and a restoration code survives only if the XML
  // bears it out.
  return code != CC_REG_RESTORATION || confirmsRestoration(source) ? code : source.failureBehindRestoration();
}

unsigned int CommonComponentsBase::ValidateXMLForRegRestoration(const char* body) {
  if (!body) {
    IMS_ERROR("CommonComponentsBase::ValidateXMLForRegRestoration | Input parameter NULL");
    return 0;
  }
  RegEventNotifyProcessor parser;
  parser.ParseRegRestoreNotifyXmlBody(body);
  // A body without an alternative service is invalid. The pointer is tested first, as
  // namesRestoration takes a reference. The result comes back as 1 or 0.
  const bool isValid = parser.alternativeService() && namesRestoration(*parser.alternativeService());
  IMS_TRACE("CommonComponentsBase::ValidateXMLForRegRestoration | bRetVal = %d", isValid);
  return isValid;
}

// The processor's identifiers.

RzDcmProfile* CommonComponentsBase::GetDCMProfileId() {
  if (sipProcessor()) return sipProcessor()->dcmProfile();
  SIGCOMP_SERIOUS("CommonComponentsBase::GetDCMProfileId | !!! SRP NULL !!!");
  return nullptr;
}

RZ_SIP_MIREL_ID CommonComponentsBase::GetMirelConfigId() {
  if (sipProcessor()) return sipProcessor()->configId();
  // The id returned here is a mark for "no processor" and must not be used as an index.
  SIGCOMP_SERIOUS("CommonComponentsBase::GetMirelConfigId | !!! SRP NULL, Return RZ_SIP_MAX_CONFIG !!!");
  return kMirelIdCount;
}

std::uint32_t CommonComponentsBase::GetPDPID() {
  if (sipProcessor()) return sipProcessor()->pdpId();
  SIGCOMP_SERIOUS("CommonComponentsBase::GetPDPID | !!! SRP NULL !!!");
  return 0;
}

// Derived from the PDP id alone, so without a processor the type is looked up for id 0.
std::uint32_t CommonComponentsBase::GetIPAdressType() { return GetIPTypeFromPDPID(GetPDPID()); }
