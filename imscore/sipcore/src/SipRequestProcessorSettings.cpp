// The endpoint's settings, nearly all of which its notifier keeps.

#include "base/Log.h"
#include "imscore/sipcore/inc/DialogService.h"
#include "imscore/sipcore/inc/SipRequestProcessor.h"
#include "sip/inc/stack/SipConnectionNotifier.h"

void SipRequestProcessor::SetLastErrorCode(VESK_EXCEPTION_CODES code) {
  if (notifier()) {
    notifier()->VeskSetLastErrorCode(code);
  } else {
    m_lastError = code;
  }
}

VESK_EXCEPTION_CODES SipRequestProcessor::GetLastErrorCode() const {
  return notifier() ? notifier()->rzSipGetLastErrorCode() : m_lastError;
}

SipConnectionNotifier* SipRequestProcessor::notifierOrLog(const char* operation) const {
  if (!notifier()) IMS_ERROR("SipRequestProcessor::%s::m_pSipConectionNotifier is RZ_NULL", operation);
  return notifier();
}

SipConnectionNotifier* SipRequestProcessor::notifierFor(const char* operation) {
  if (!notifierOrLog(operation)) SetLastErrorCode(kErrGeneral);
  return notifier();
}

SipConnectionNotifier* SipRequestProcessor::notifierToSet(const char* operation, bool hasInput) {
  if (!notifierFor(operation)) return nullptr;
  if (hasInput) return notifier();
  IMS_ERROR("SipRequestProcessor::%s | Input parameter is NULL", operation);
  SetLastErrorCode(kErrInvalidArgument);
  return nullptr;
}

// The session timer.

int SipRequestProcessor::EnableSessionTimer(const rzSessionTimerConfigParams* settings) {
  if (!settings) {
    IMS_ERROR("SipRequestProcessor::EnableSessionTimer | Input parameter is NULL");
    return 0;
  }
  const auto accepted = vesk::checkSessionTimerSettings("SipRequestProcessor", *settings);
  if (!accepted) return 0;
  if (!notifier()) {
    IMS_ERROR("SipRequestProcessor::EnableSessionTimer | m_pSipConectionNotifier is NULL");
    return 0;
  }
  m_timerSettings = accepted;
  notifier()->rzSipSetSessionTimerEnable(1);
  notifier()->rzSipSetSessionTerminateTimeout(accepted->m_nSessionTerminateTimeout);
  IMS_TRACE("SipConnection EnableSessionTimer ::Enabling Session timer for  notifier %x", notifier());
  return 1;
}

void SipRequestProcessor::DisableSessionTimer() {
  IMS_TRACE("SipRequestProcessor::DisableSessionTimer()");
  m_timerSettings.reset();
}

// Configuration.

int SipRequestProcessor::SetConfigurationParams(RzStructAppConfigParams* params) {
  return notifierToSet("SetConfigurationParams", params != nullptr) ? notifier()->SetConfigurationParams(params) : 0;
}

int SipRequestProcessor::SetRegistrationMode(RzeRegistrationMode mode) {
  if (notifierFor("SetRegistrationMode") && notifier()->SetRegistrationMode(mode)) return 1;
  SetLastErrorCode(kErrGeneral);
  return 0;
}

RzeRegistrationMode SipRequestProcessor::GetRegistrationMode() {
  return notifierFor("GetRegistrationMode") ? notifier()->GetRegistrationMode() : RZE_IMS;
}

void SipRequestProcessor::SetConfigCalledFlag(int called) {
  if (notifierOrLog("SetConfigCalledFlag")) notifier()->SetConfigCalledFlag(called);
}

int SipRequestProcessor::GetConfigCalledFlag() {
  return notifierOrLog("GetConfigCalledFlag") ? notifier()->GetConfigCalledFlag() : 0;
}

void SipRequestProcessor::ReSetConfigParams() {
  if (notifierOrLog("ReSetConfigParams")) notifier()->ReSetConfigParams();
}

void SipRequestProcessor::UpdateAppCapability(RZ_APP_CAPABILITY* capability) {
  if (notifier() && capability) {
    notifier()->UpdateAppCapability(capability);
  } else {
    IMS_ERROR("SipRequestProcessor::UpdateAppCapability NULL input/m_pSipConectionNotifier");
  }
}

unsigned int SipRequestProcessor::GetConnectionNotifierType() {
  return notifierOrLog("GetConnectionNotifierType") ? notifier()->GetConnectionNotifierType() : SipServerURI::kInvalid;
}

// Ports.

void SipRequestProcessor::SetUEServerPort(unsigned short port) {
  if (notifierToSet("SetUEServerPort", port != 0)) notifier()->SetUEServerPort(port);
}

void SipRequestProcessor::SetUEClientPort(unsigned short port) {
  if (notifierToSet("SetUEClientPort", port != 0)) notifier()->SetUEClientPort(port);
}

void SipRequestProcessor::SetPCSCFServerPort(unsigned short port) {
  if (notifierToSet("SetPCSCFServerPort", port != 0)) notifier()->SetPCSCFServerPort(port);
}

unsigned short SipRequestProcessor::GetUEServerPort() {
  return notifierFor("GetUEServerPort") ? notifier()->GetUEServerPort() : 0;
}

unsigned short SipRequestProcessor::GetPCSCFServerPort() {
  SetLastErrorCode(kErrNone);
  return notifierFor("GetPCSCFServerPort") ? notifier()->GetPCSCFServerPort() : 0;
}

void SipRequestProcessor::UpdateSharedConfigServerPorts() {
  if (notifierFor("UpdateSharedConfigServerPorts")) notifier()->UpdateSharedConfigServerPorts();
}

// Identities.

void SipRequestProcessor::SetSipHomeDomainAddress(const char* domain) {
  if (notifierToSet("SetSipHomeDomainAddress", domain != nullptr)) notifier()->SetSipHomeDomainAddress(domain);
}

void SipRequestProcessor::SetSipPrivateUserId(const char* id) {
  if (notifierToSet("SetSipPrivateUserId", id != nullptr)) notifier()->SetSipPrivateUserId(id);
}

void SipRequestProcessor::SetSipPublicUserId(const char* id) {
  if (notifierToSet("SetSipPublicUserId", id != nullptr)) notifier()->SetSipPublicUserId(id);
}

void SipRequestProcessor::SetSipDisplayName(const char* name) {
  if (notifierToSet("SetSipDisplayName", name != nullptr)) notifier()->SetSipDisplayName(name);
}

const char* SipRequestProcessor::GetSipHomeDomainAddress() {
  return notifierFor("GetSipHomeDomainAddress") ? notifier()->GetSipHomeDomainAddress() : nullptr;
}

const char* SipRequestProcessor::GetSipPrivateUserId() {
  return notifierFor("GetSipPrivateUserId") ? notifier()->GetSipPrivateUserId() : nullptr;
}

const char* SipRequestProcessor::GetSipPublicUserId() {
  if (!notifierFor("GetSipPublicUserId")) return nullptr;
  if (const char* id = notifier()->GetSipPublicUserId()) return id;
  IMS_ERROR("SipRequestProcessor::GetSipPublicUserId | The notifier has no public identity");
  SetLastErrorCode(kErrGeneral);
  return nullptr;
}

const char* SipRequestProcessor::GetSipDisplayName() {
  return notifierFor("GetSipDisplayName") ? notifier()->GetSipDisplayName() : nullptr;
}

const char* SipRequestProcessor::GetSipUserName() {
  return notifierFor("GetSipUserName") ? notifier()->GetSipUserName() : nullptr;
}

const char* SipRequestProcessor::GetSipRealm() {
  return notifierFor("GetSipRealm") ? notifier()->GetSipRealm() : nullptr;
}

const char* SipRequestProcessor::GetSipRegistrar() {
  return notifierFor("GetSipRegistrar") ? notifier()->GetRegistrar() : nullptr;
}

const char* SipRequestProcessor::GetSipUserPassword() {
  return notifierFor("GetSipUserPassword") ? notifier()->GetSipUserPassword() : nullptr;
}

unsigned char SipRequestProcessor::GetSipUserPasswdLength() {
  return notifierOrLog("GetSipUserPasswdLength") ? notifier()->GetSipUserPasswdLength() : 0;
}
