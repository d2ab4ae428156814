#include "regmanager/RegisterServiceMonitor.h"

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"

namespace {

constexpr vesk::ManagerLink::Manager kRegistrationManager{.task = 7, .loopbackPort = 2289, .clientIpcPort = 8};

constexpr uint32_t kAnswerWaitMs = 2000;
constexpr int kEmergencyRetryTimerId = 1;
constexpr int kEmergencyAnswerTimerId = 2;

constexpr std::string_view kSubscribeRegistration = "Subscribe reg status";
constexpr std::string_view kSubscribeQos = "Subscribe SIPQOS status";

// The commands that travel in a field of fixed size.
constexpr size_t kDeregisterAfterCallSize = 14;
constexpr size_t kEmergencyRegisterSize = 22;
constexpr size_t kActiveCallStatusSize = 28;
constexpr size_t kRestorationSize = 30;
constexpr size_t kMethodResponseSize = 46;

// The text, cut if need be, and NULs up to `size`.
std::string inField(std::string text, size_t size) {
  text.resize(size - 1);
  return text + '\0';
}

std::string firstTwoDigits(uint32_t number) { return std::to_string(number).substr(0, 2); }

}  // namespace

int RegSrvEmergencyTimer::StartTimer(uint32_t ms, int id) {
  if (ms == 0 || isTimerRunning()) {
    REG_TRACE("RegSrvEmergencyTimer::StartTimer - Timer already running");
    return 0;
  }
  if (MafTimer::StartTimer(ms) != 0) return 0;
  SetTimerID(id);
  REG_TRACE("RegSrvEmergencyTimer::StartTimer: iDelay:%d, ID:%d", ms, id);
  return 1;
}

void RegSrvEmergencyTimer::TimerEventCallback() {
  REG_TRACE("RegSrvEmergencyTimer: Timer fired");
  if (m_pMonitor) m_pMonitor->HandleEmergencyTimerEventCallback(GetTimerID());
}

RegisterServiceMonitor::RegisterServiceMonitor() : MafTimer(0, 0), m_pConnProfile(kRegistrationManager) {
  if (m_pConnProfile.open(this, handleIPCMessage, this)) {
    REG_TRACE("RegisterServiceMonitor::RegisterServiceMonitorreg ipc port called");
  } else {
    REG_SERIOUS("RegisterServiceMonitor::RegisterServiceMonitor:NetOpen failed");
  }
}

RegisterServiceMonitor::~RegisterServiceMonitor() {
  StopTimer();
  if (m_pConnProfile.isOpen() && !m_pConnProfile.deregisterPort()) {
    REG_ERROR("~RegisterServiceMonitor | rzKelDeRegNetIPCPort returned RZ_FALSE");
  }
}

int RegisterServiceMonitor::post(std::string_view payload) {
  IMS_TRACE("RegisterServiceMonitor::sendMafMessage");
  if (!m_pConnProfile.isOpen()) {
    IMS_SERIOUS("RegisterServiceMonitor::sendMafMessage: new failed or conn profile not present");
    return 0;
  }
  if (!m_pConnProfile.post(payload)) return 0;
  IMS_TRACE("RegisterServiceMonitor::sendMafMessage send the maf data dest id %d remote port %d",
            kRegistrationManager.task, kRegistrationManager.loopbackPort);
  return 1;
}

int RegisterServiceMonitor::Register(int onCall) { return post(onCall ? "Register on call" : "Register always"); }

int RegisterServiceMonitor::SetSipMsgHeader(const char* name, const char* value) {
  return name && value && post(std::string("Set SIP Msg Header:") + name + ":" + value + '\0');
}

int RegisterServiceMonitor::Deregister(int local, int waitForCallEnd) {
  if (waitForCallEnd == 1) return post(inField("Deregister#1", kDeregisterAfterCallSize));
  return post(local == 1 ? "Local Deregister" : "Deregister");
}

int RegisterServiceMonitor::StartEmergencyRegistration(eDCM_RAT rat) {
  return post(inField("Emergency Register" + firstTwoDigits(rat), kEmergencyRegisterSize));
}

int RegisterServiceMonitor::ActiveCallStatus(int status) {
  return post(inField("Active Call status" + std::to_string(status), kActiveCallStatusSize));
}

int RegisterServiceMonitor::AddService(const char* service, uint16_t count, eRz_IMS_Reg_Type_Mask mask) {
  if (mask & kRegTypeNonValidated) REG_TRACE("AddService nonvalidated request");
  return postServiceChange("Add", service, count, mask);
}

int RegisterServiceMonitor::RemoveService(const char* service, uint16_t count, eRz_IMS_Reg_Type_Mask mask) {
  return postServiceChange("Remove", service, count, mask);
}

int RegisterServiceMonitor::postServiceChange(std::string_view verb, const char* service, uint16_t count,
                                              eRz_IMS_Reg_Type_Mask mask) {
  if (!service || count == 0) return 0;
  std::string text(verb);
  text += mask & kRegTypeWlan ? " Service On WLAN" : " Service";
  text += mask & kRegTypeNonValidated ? '1' : '0';
  return post(text.append(service).append(2, '\0'));
}

int RegisterServiceMonitor::RegisterRestoration(uint16_t value) {
  return post(inField("Register Restoration" + std::to_string(value), kRestorationSize));
}

int RegisterServiceMonitor::MethodResponse(const char* method, uint16_t code, eRz_IMS_Reg_Method_Type type) {
  if (!method) return 0;
  const std::string text =
      std::string("Method Response:") + method + ":" + std::to_string(code) + ":" + firstTwoDigits(type);
  return post(inField(text, kMethodResponseSize));
}

bool RegisterServiceMonitor::postAndWait(std::string_view text, uint32_t ms) {
  return post(text) && StartTimer(ms) == 0;
}

bool RegisterServiceMonitor::open(Request& request, Request state, std::string_view text, uint32_t ms) {
  if (!postAndWait(text, ms)) return false;
  request = state;
  return true;
}

bool RegisterServiceMonitor::unsubscribe(Request& request, MafTimer& timer, std::string_view text) {
  if (!isSubscription(request)) return false;
  // Once a subscription has been answered, a running timer belongs to another request.
  if (awaitsAnswer(request)) timer.StopTimer();
  if (!post(text)) return false;
  request = Request::kNone;
  return true;
}

int RegisterServiceMonitor::CheckRegistrationStatus() {
  if (awaitsAnswer(m_iQosstatus) || m_istatus != Request::kNone) return 0;
  return open(m_istatus, Request::kChecking, "Gimme reg status", kAnswerWaitMs);
}

int RegisterServiceMonitor::SubscribeRegistrationStatus(uint32_t limitMs) {
  REG_TRACE("RegisterServiceMonitor::SubscribeRegistrationStatus %d", qosStateNumber());
  if (awaitsAnswer(m_iQosstatus) || m_istatus != Request::kNone) return 0;
  m_subscribeRetries = vesk::RetrySchedule(limitMs);
  return open(m_istatus, Request::kSubscribing, kSubscribeRegistration, m_subscribeRetries.nextDelay());
}

int RegisterServiceMonitor::UnsubscribeRegistrationStatus() {
  return unsubscribe(m_istatus, *this, "Unsubscribe reg status");
}

int RegisterServiceMonitor::CheckEmergencyRegistrationStatus() {
  if (m_iEmerStatus != Request::kNone || !post("Gimme emergency reg status") ||
      !m_pEmergencyTimer.StartTimer(kAnswerWaitMs, kEmergencyAnswerTimerId)) {
    return 0;
  }
  m_iEmerStatus = Request::kChecking;
  return 1;
}

int RegisterServiceMonitor::SubscribeEmergencyRegistrationStatus(uint32_t limitMs) {
  if (m_iEmerStatus != Request::kNone) return 0;
  m_emergencyRetries = vesk::RetrySchedule(limitMs);
  if (!postEmergencySubscription()) return 0;
  m_iEmerStatus = Request::kSubscribing;
  return 1;
}

bool RegisterServiceMonitor::postEmergencySubscription() {
  return post("Subscribe emergency reg status") &&
         m_pEmergencyTimer.StartTimer(m_emergencyRetries.nextDelay(), kEmergencyRetryTimerId);
}

int RegisterServiceMonitor::UnsubscribeEmerRegistrationStatus() {
  return unsubscribe(m_iEmerStatus, m_pEmergencyTimer, "Unsubscribe emergency reg status");
}

int RegisterServiceMonitor::CheckSipQoSReservationStatus() {
  if (awaitsAnswer(m_istatus) || m_iQosstatus != Request::kNone) return 0;
  return open(m_iQosstatus, Request::kChecking, "Gimme SIP QoS Status", kAnswerWaitMs);
}

int RegisterServiceMonitor::SubscribeSipQoSReservationStatus() {
  if (awaitsAnswer(m_istatus) || m_iQosstatus != Request::kNone) return 0;
  return open(m_iQosstatus, Request::kSubscribing, kSubscribeQos, kAnswerWaitMs);
}

int RegisterServiceMonitor::UnSubscribeSipQoSReservationStatus() {
  return unsubscribe(m_iQosstatus, *this, "Unsubscribe SIPQOS status");
}

void RegisterServiceMonitor::TimerEventCallback() {
  StopTimer();
  if (awaitsAnswer(m_istatus)) return onRegistrationTimeout();
  if (awaitsAnswer(m_iQosstatus)) onQosTimeout();
}

void RegisterServiceMonitor::onRegistrationTimeout() {
  if (m_istatus == Request::kSubscribing && !m_subscribeRetries.isExhausted()) {
    REG_TRACE("RegisterServiceMonitor::SubscribeRegistrationStatus send maf message for reg status");
    if (postAndWait(kSubscribeRegistration, m_subscribeRetries.nextDelay())) return;
  }
  m_istatus = Request::kNone;
  RegistrationStatus(kRegNoAnswer);
}

void RegisterServiceMonitor::onQosTimeout() {
  if (m_iQosstatus == Request::kSubscribing && postAndWait(kSubscribeQos, vesk::RetrySchedule::kSlowDelayMs)) return;
  m_iQosstatus = Request::kNone;
  SipQoSStatus(kQosNoAnswer);
}

void RegisterServiceMonitor::HandleEmergencyTimerEventCallback(int id) {
  // No status number says that the manager did not answer: the check just ends, so that it may be asked again.
  if (id == kEmergencyAnswerTimerId && m_iEmerStatus == Request::kChecking) {
    REG_TRACE("RegisterServiceMonitor::CheckEmergencyRegistrationStatus no answer");
    m_iEmerStatus = Request::kNone;
    return;
  }
  if (id != kEmergencyRetryTimerId || m_iEmerStatus != Request::kSubscribing || m_emergencyRetries.isExhausted())
    return;
  REG_TRACE("SubscribeRegistrationStatus send maf message for emergency reg status");
  postEmergencySubscription();
}

void RegisterServiceMonitor::GenericUpdate(eGenericTaskEvent event) {
  if (event != kTaskSettingsChanged) return REG_TRACE("CRegisterManager::GenericUpdate|Unhandled event ");
  MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) return REG_ERROR("CRegisterManager::GenericUpdate|Settings changed , MIREL NULL");
  REG_TRACE("CRegisterManager::GenericUpdate|Settings changed ,Reading MirelConfig ");
  config->Init();
}

uint32_t RegisterServiceMonitor::GetServiceRatInfo() {
  if (!MirelConfig_SO::Instance()) REG_ERROR("CRegisterManager::GetServiceRatInfo|Settings changed , MIREL NULL");
  REG_TRACE("CRegisterManager::GetServiceRatInfo|returning %d ", 0);
  return 0;
}

const char* RegisterServiceMonitor::ParseString(const char* text, const char* delimiter, uint32_t& out) {
  return vesk::readDelimitedNumber(text, delimiter, out);
}
