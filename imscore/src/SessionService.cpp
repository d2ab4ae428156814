// A session's life, its accessors, its identity and its INVITE.

#include "imscore/inc/SessionService.h"

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "framework/mirel/RzImsCommonData.h"
#include "imscore/inc/RequestProcessor.h"
#include "imscore/sipcore/inc/SipSessionService.h"
#include "imscore/src/SessionEvents.h"
#include "platform/KelIdentity.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/inc/transaction/SipClientConnection.h"

using vesk::kRequestFailed;
using vesk::kRequestOk;
using vesk::viewOf;

namespace {

constexpr std::string_view kAnonymous = "sip:Anonymous@Anonymous.invalid";
constexpr std::size_t kNetworkCodeDigits = 3;

// 3GPP TS 23.003, 13.4B. Nothing without a SIM.
std::optional<std::string> identityFromImsi() {
  KelImsi imsi;
  rzKelGetIMSI(&imsi);
  if (!imsi.pIMSI[0] || !imsi.pMNC[0] || !imsi.pMCC[0]) return std::nullopt;

  IMS_TRACE("SessionService::SetPPreferredId, Kalon mode UICC present");
  std::string identity = std::string("sip:") + imsi.pIMSI;
  identity.append("@ims.mnc").append(viewOf(imsi.pMNC).substr(0, kNetworkCodeDigits));
  identity.append(".mcc").append(viewOf(imsi.pMCC).substr(0, kNetworkCodeDigits));
  return identity + ".3gppnetwork.org";
}

std::optional<std::string> identityFromImei(RzDcmProfile* profile, bool isIpV6) {
  IMS_TRACE("SS::SetPPreferredId, Non-Kalon mode or UICC absent");
  IMS_TRACE("SessionService::SetPPreferredId| call type - emergency; user id - anonmyous");
  IMS_TRACE("SessionService::SetPPreferredId| Setting P-Pref-Id to form - <sip:IMEI@addr>");
  const vesk::Text imei(SipFormatIMEInumber(rzKelGetDeviceIMEI()));
  if (!imei) {
    IMS_ERROR("SessionService::SetPPreferredId | Invalid IMEI number - not setting P-Pref-Identity");
    return std::nullopt;
  }

  char address[kKelAddressTextSize] = {};
  if (rzKelGetLocalHost(address, profile) == kKelIpUnknown) {
    IMS_ERROR("SessionService::SetPPreferredId | Unknown IP type");
    IMS_TRACE("SessionService::SetPPreferredId| invalid p-preferred identity");
    return std::nullopt;
  }
  return std::string("sip:") + imei.get() + (isIpV6 ? "@[" : "@") + address + (isIpV6 ? "]" : "");
}

}  // namespace

SessionService::SessionService(RequestProcessor* processor) : SessionParty(processor, "SessionService") {
  IMS_TRACE("SessionService::SessionService | this %x", this);
  if (!processor) return;
  createHolder(this).SetQoSMode(kQoSNone);
  if (!createSipSession()) IMS_SERIOUS("SessionService::SessionService | new failure");
}

SessionService::~SessionService() {
  const vesk::CallScope scope;
  IMS_TRACE("SessionService::~SessionService | Deleting this %x", this);
  markRetired();
  revokeHandles();
  vesk::removeSessionListeners(this);
  if (processor()) processor()->RemoveSessServFromList(this);
  ResetSessionRefreshSS();
  abandonReInvite();
  releaseDialogs();
  m_pSipSessionService.reset();
  if (sessionHolder()) IMS_TRACE("SessionService::~SessionService| Before deleting m_pSessionHolder");
}

bool SessionService::createSipSession() {
  m_pSipSessionService = vesk::make<SipSessionService>(processor());
  wrap(sipSession());
  return sipSession() != nullptr;
}

int SessionService::Open(const char* uri) {
  IMS_TRACE("SessionService::Open | Start this %x", this);
  if (viewOf(uri).empty()) {
    IMS_ERROR("SessionService::Open | Invalid parameter to Open");
    return kErrInvalidArgument;
  }
  if (!processor()) return kErrGeneral;

  processor()->AddSessServToList(this);
  if (!sipSession() && !createSipSession()) {
    IMS_SERIOUS("SessionService::Open | new failure");
    return kErrNoMemory;
  }
  sipSession()->SetResponseListener(this);
  sipSession()->SetRequestListener(this);
  return sipSession()->Open(uri, kCcClientConnection);
}

void SessionService::Close() {
  const vesk::CallScope scope;
  IMS_TRACE("SessionService::Close | this %x", this);
  SetReferChildSessionService();
  SetReferParentObject(nullptr);
  ResetSessionRefreshSS();
  abandonReInvite();
  releaseDialogs();
  m_acknowledged.clear();
  if (sipSession()) sipSession()->Close();
}

void SessionService::SetAsReinviteSessionRefresh(SessionParty& parent) { m_pParent = &parent; }

void SessionService::SetReferParentObject(CommonComponentsBase* parent) {
  if (referParent()) referParent()->SetReferChildSessionService();
  m_pReferParentObject = parent;
  if (parent) becomeReferChildOf(*parent);
}

CommonComponentsBase* SessionService::referParent() const {
  CommonComponentsBase* parent = m_pReferParentObject.get();
  return parent && parent->referChild() == this ? parent : nullptr;
}

void SessionService::AddSipSessionListener(SipListener* listener) {
  SetLastErrorCode(listener ? kErrNone : kErrInvalidArgument);
  if (listener) vesk::addSessionListener(this, *listener);
}

void SessionService::RemoveSessionListener(SipListener* listener) {
  SetLastErrorCode(listener ? kErrNone : kErrInvalidArgument);
  if (listener) vesk::removeSessionListener(this, *listener);
}

// The SIP core's session, unless `operation`, which includes the class, has to be refused.
SipSessionService* SessionService::coreFor(const char* operation, Gate gate, const char* dialogId) {
  if (!sipSession()) {
    IMS_ERROR("%s | m_pSipSessionService NULL", operation);
    return nullptr;
  }
  if (gate == Gate::kNone) return sipSession();

  if (!processor()) {
    IMS_SERIOUS("%s ||  m_pRequestProcessor is  NULL", operation);
  } else if ((gate == Gate::kUnlessEmergency && processor()->configId() != kMirelNormal) ||
             passesRegistrationGate(operation)) {
    return sipSession();
  }
  SetLastErrorCode(kErrGeneral, dialogId);
  return nullptr;
}

// The INVITE.

int SessionService::Invite(const char* body, const char* contentLength, int /*unused*/) {
  IMS_TRACE("SessionService::Invite | this %x", this);
  if (!sipSession()) {
    IMS_ERROR("SessionService::Invite | m_pSipSessionService is NULL");
    return kRequestFailed;
  }
  SipSessionService* core = coreFor("SessionService::Invite", Gate::kAlways);
  if (!core) return kRequestFailed;

  // Headers are refused until the request has been started.
  if (const int result = core->InviteEx(); result != kRequestOk) return result;
  m_acknowledged.clear();
  preferIdentity("SessionService::Invite", nullptr);
  SetLastErrorCode(kErrNone);
  return sendInvite(body, contentLength);
}

int SessionService::InviteEx() {
  constexpr const char* kOperation = "SessionService::InviteEx";
  IMS_TRACE("SessionService::InviteEx | this %x", this);
  SipSessionService* core = coreFor(kOperation, Gate::kUnlessEmergency);
  if (!core || !hasCommonData(kOperation)) return kRequestFailed;
  if (!processor()->hasRoomForSession()) {
    IMS_SERIOUS("SessionService::InviteEx ||  StateStruct not empty");
    return fail(kErrGeneral);
  }
  if (core->InviteEx() != kRequestOk) return kRequestFailed;

  m_acknowledged.clear();
  if (hasSecurityVerify()) {
    SetHeader("Proxy-Require", "sec-agree");
    SetHeader("Require", "sec-agree");
  }
  if (!SetPPreferredId()) IMS_TRACE("SessionService::InviteEx| SetPPreferredId() Failure");
  AddHeader("Allow", "INVITE, ACK, CANCEL, BYE, UPDATE, PRACK, MESSAGE");
  SetLastErrorCode(kErrNone);
  return kRequestOk;
}

int SessionService::InviteExSend(const char* body, const char* contentLength, int /*unused*/) {
  if (viewOf(body).empty()) return InviteExSend();
  return sipSession() ? sendInvite(body, contentLength) : kRequestFailed;
}

int SessionService::InviteExSend() {
  IMS_TRACE("SessionService::InviteExSend | this %x", this);
  if (!sipSession()) {
    IMS_ERROR("SessionService::InviteExSend | m_pSipSessionService is NULL");
    return kRequestFailed;
  }
  SetHeader("Supported", "100rel");
  return sendInvite(nullptr, nullptr);
}

int SessionService::sendInvite(const char* body, const char* contentLength) {
  const int result = sipSession()->InviteExSend(body, contentLength);
  const SipConnection* invite = sipSession()->mainConnection();
  m_inviteContentType = invite ? invite->headerValue("Content-Type") : "";
  return result;
}

// Identity and privacy.

bool SessionService::hasSecurityVerify() {
  RzImsCommonData* data = RzImsCommonData_SO::Instance();
  return data && !viewOf(data->RzImsGetSecurityVerify(sipSession()->configId())).empty();
}

void SessionService::preferIdentity(const char* operation, const char* dialogId) {
  if (!SetPPreferredId(dialogId)) IMS_TRACE("%s | SetPPreferredId() Failure", operation);
}

std::optional<std::string> SessionService::emergencyIdentity() {
  MirelConfig* config = MirelConfig_SO::Instance();
  if (config && config->GetIMSOperationMode() == RZ_CONFIG_IMS_OPRT_KALON_MODE) {
    if (auto identity = identityFromImsi()) return identity;
  }
  return identityFromImei(GetDCMProfileId(), GetIPAdressType() == kKelIpV6);
}

int SessionService::SetPPreferredId(const char* dialogId) {
  IMS_TRACE("SessionService::SetPPreferredId, Enter");
  if (!processor() || !sipSession()) {
    IMS_SERIOUS("SessionService::SetPPreferredId ||  m_pRequestProcessor is  NULL");
    SetLastErrorCode(kErrGeneral, dialogId);
    return 0;
  }
  std::string identity(viewOf(processor()->GetSipPublicUserId()));
  if (identity.empty()) {
    IMS_ERROR("SessionService::SetPPreferredId ::GetSipPublicUserId is empty or NULL");
    SetLastErrorCode(kErrGeneral, dialogId);
    return 0;
  }

  IMS_TRACE("SessionService::SetPPreferredId, pTmpPublicUserId:%s", identity);
  if (processor()->configId() == kMirelEmergency && vesk::equalsIgnoreCase(identity, kAnonymous)) {
    identity = emergencyIdentity().value_or(identity);
  }
  if (!vesk::contains(identity, "<")) identity = "<" + identity + ">";
  IMS_TRACE("SS::SetPPreferredId:%s", identity);
  SetHeader("P-Preferred-Identity", identity.c_str(), dialogId);
  SetLastErrorCode(kErrNone, dialogId);
  return 1;
}

void SessionService::SetPrivacyOn(int on) {
  if (sipSession() && sipSession()->mainConnection()) sipSession()->mainConnection()->SetPrivacy(on);
}

// Accessors.

std::span<const CommonComponentsBase::AbsenceLog> SessionService::absenceLogs() const {
  static constexpr AbsenceLog kLogs[] = {
      {"Receive", AbsenceLog::kError, "SessionService::Receive | input m_pSipSessionService NULL"},
      {"GetStatusCode", AbsenceLog::kError, "SessionService::GetStatusCode | input m_pSipSessionService NULL"},
      {"GetReasonPhrase", AbsenceLog::kError, "SessionService::GetReasonPhrase | input m_pSipSessionService NULL"},
      {"GetMethod", AbsenceLog::kError, "SessionService::GetMethod | input m_pSipSessionService NULL"},
      {"GetHeaders", AbsenceLog::kError, "SessionService::GetHeaders | input m_pSipSessionService NULL"},
      {"GetContentLen", AbsenceLog::kError, "SessionService::GetContentLen | input m_pSipSessionService NULL"},
      {"GetContent", AbsenceLog::kError, "SessionService::GetContent | input m_pSipSessionService NULL"},
      {"GetResponseStartLine", AbsenceLog::kError,
       "SessionService::GetResponseStartLine| input m_pSipSessionService NULL"},
  };
  return kLogs;
}

VESK_EXCEPTION_CODES SessionService::GetLastErrorCode(const char* dialogId) {
  if (sipSession()) return sipSession()->GetLastErrorCode(dialogId);
  IMS_ERROR("SessionService::GetLastErrorCode() :: m_pSipSessionService Not present");
  return kErrGeneral;
}

void SessionService::SetLastErrorCode(VESK_EXCEPTION_CODES code, const char* dialogId) {
  if (sipSession()) sipSession()->SetLastErrorCode(code, dialogId);
}

void SessionService::SetAppCallId(unsigned int id) {
  if (sipSession()) sipSession()->SetAppCallId(id);
}

void SessionService::SetHeaderAfterRetry(const char* name, const char* value, const char* dialogId) {
  if (sipSession()) sipSession()->SetHeaderAfterRetry(name, value, dialogId);
}

SipClientConnection* SessionService::getMatchingSipClientConn(const char* dialogId) {
  return sipSession() ? sipSession()->getMatchingSipClientConn(dialogId, vesk::kOwnMessage) : nullptr;
}

SipDialog* SessionService::ownedDialog(const char* dialogId) {
  SipClientConnection* connection = getMatchingSipClientConn(dialogId);
  return connection ? connection->getDialog() : nullptr;
}

const char* SessionService::getParameterValue(const char* headerName, const char* headerValue,
                                              const char* parameterName, const char* dialogId) {
  if (sipSession()) return sipSession()->getParameterValue(headerName, headerValue, parameterName, dialogId);
  IMS_ERROR("SessionService::getParameterValue | input m_pSipSessionService NULL");
  return nullptr;
}

int SessionService::SetParameter(const char* header, const char* headerValue, const char* name, const char* value,
                                 const char* dialogId) {
  if (header && name && value) return SessionParty::SetParameter(header, headerValue, name, value, dialogId);
  IMS_ERROR("SessionService::SetParameter | input parameters NULL");
  SetLastErrorCode(kErrInvalidArgument, dialogId);
  return 0;
}

int SessionService::GetNumBodyParts(const char* dialogId) {
  if (sipSession()) return sipSession()->GetNumBodyParts(dialogId);
  IMS_ERROR("SessionService::GetNumBodyParts | m_pSipSessionService Null");
  return 0;
}

int SessionService::ReleaseMultipart(const char* dialogId) {
  if (sipSession()) return sipSession()->ReleaseMultipart(dialogId);
  IMS_ERROR("SessionService::ReleaseMultipart | m_pSipSessionService Null");
  return 0;
}

int SessionService::SetPreamble(const char* text, const char* dialogId) {
  return sipSession() ? sipSession()->SetPreamble(text, dialogId) : 0;
}

int SessionService::Openboundary(const char* boundary, const char* dialogId) {
  return sipSession() ? sipSession()->Openboundary(boundary, dialogId) : 0;
}

int SessionService::SetMultipartMsgBodyHeaders(SipHeader** headers, const char* dialogId) {
  return sipSession() ? sipSession()->SetMultipartMsgBodyHeaders(headers, dialogId) : 0;
}

int SessionService::SetMultipartMsgbody(const unsigned char* data, unsigned int length, const char* dialogId) {
  return sipSession() ? sipSession()->SetMultipartMsgbody(data, length, dialogId) : 0;
}

int SessionService::Closeboundary(const char* boundary, const char* dialogId) {
  return sipSession() ? sipSession()->Closeboundary(boundary, dialogId) : 0;
}

int SessionService::SetEpilogue(const char* text, const char* dialogId) {
  return sipSession() ? sipSession()->SetEpilogue(text, dialogId) : 0;
}
