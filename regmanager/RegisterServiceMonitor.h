#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Export.h"
#include "base/Memory.h"
#include "base/Weak.h"
#include "framework/coreutils/ManagerLink.h"
#include "framework/maf/MafTimer.h"
#include "framework/osih/networkBaseHandler.h"
#include "regmanager/RegistrationTypes.h"
#include "regmanager/RetrySchedule.h"

class RegisterServiceMonitor;

// Repeats the subscription to the emergency registration's status.
class VESK_API RegSrvEmergencyTimer : public MafTimer {
 public:
  explicit RegSrvEmergencyTimer(RegisterServiceMonitor* monitor) : MafTimer(0, 0), m_pMonitor(monitor) {}

  // 1 when started; 0 for no delay, a timer that runs, or the platform's refusal.
  int StartTimer(uint32_t ms, int id);
  void TimerEventCallback() override;

 private:
  RegisterServiceMonitor* m_pMonitor;
};

// The client of the device's registration manager. A component derives from it, calls its commands and overrides its
// status operations. These are called only while a request or subscription is open; their texts and records are valid
// during the call, and they may issue commands or delete the monitor. Each command gives 1 when it was posted, else 0.
// The manager is task 7 and answers on loopback port 2289; the monitor listens on IPC port 8.
class VESK_API RegisterServiceMonitor : public networkBaseHandler, public MafTimer, public vesk::Watchable {
 public:
  VESK_TRACKED(kRegistration);

  RegisterServiceMonitor();
  ~RegisterServiceMonitor() override;

  // Status. The numbers are those of RegistrationTypes.h.
  virtual void RegistrationStatus(uint32_t status) = 0;
  virtual void RegistrationFailure(eRzRegistrationFailure /*reason*/, uint32_t /*code*/) {}
  virtual void CardStatus(uint32_t /*available*/) {}
  virtual int GenericIndication(uint32_t /*kind*/, PdpSuccessStatus* /*status*/) { return 1; }
  virtual void RegistrationFailureText(eRzRegistrationFailure /*reason*/, uint32_t /*code*/, const char* /*text*/,
                                       uint32_t /*length*/) {}
  // By default, changed settings reload the configuration store.
  virtual void GenericUpdate(eGenericTaskEvent event);
  virtual void ServiceAvailable(uint32_t /*flag*/, const char* /*list*/, uint32_t /*length*/) {}
  virtual void ServiceAvailableOnWLAN(uint32_t /*flag*/, const char* /*list*/, uint32_t /*length*/) {}
  virtual void ServiceUnavailable(eRzRegistrationFailure /*reason*/, uint32_t /*code*/, const char* /*text*/,
                                  uint32_t /*length*/) {}
  virtual void ServiceUnavailableOnWLAN(eRzRegistrationFailure /*reason*/, uint32_t /*code*/, const char* /*text*/,
                                        uint32_t /*length*/) {}
  virtual void EmergencyRegistrationStatus(uint32_t /*status*/) {}
  virtual void SipQoSStatus(uint32_t status) = 0;

  // Plain commands.
  int Register(int onCall);
  int SetSipMsgHeader(const char* name, const char* value);
  int Deregister(int local, int waitForCallEnd);
  int DeregisterPowerDown() { return post("Power down!"); }
  int StartEmergencyRegistration(eDCM_RAT rat);
  int ActiveCallStatus(int status);
  int EmergencyCallEnded() { return post("Emergency Call ended"); }
  int DoReRegistration() { return post("Do reregistration"); }
  int CancelReRegistration() { return post("Cancel reregistration"); }
  int StartReRegistration() { return post("Start reregistration"); }
  int StartSipQoSReservation() { return post("Reserve SIP QoS if available"); }
  int CloseSipQoSReservation() { return post("Close SIP QoS if reserved"); }
  // `count` must not be 0.
  int AddService(const char* service, uint16_t count, eRz_IMS_Reg_Type_Mask mask);
  int RemoveService(const char* service, uint16_t count, eRz_IMS_Reg_Type_Mask mask);
  int RegisterRestoration(uint16_t value);
  int MethodResponse(const char* method, uint16_t code, eRz_IMS_Reg_Method_Type type);
  int sendMafMessage(const char* text, uint16_t length) { return text && post({text, length}); }

  // Status requests. Of each kind one is open at a time, and a registration request and a QoS request cannot both wait
  // for their first answer. A check waits two seconds; a subscription is repeated until it is answered or, unless it is
  // 0, `limitMs` has passed. Then kRegNoAnswer or kQosNoAnswer is reported; an emergency check ends without a report,
  // and an emergency subscription waits for its first answer without repeating itself.
  int CheckRegistrationStatus();
  int SubscribeRegistrationStatus(uint32_t limitMs);
  int UnsubscribeRegistrationStatus();
  int CheckEmergencyRegistrationStatus();
  int SubscribeEmergencyRegistrationStatus(uint32_t limitMs);
  int UnsubscribeEmerRegistrationStatus();
  int CheckSipQoSReservationStatus();
  int SubscribeSipQoSReservationStatus();
  int UnSubscribeSipQoSReservationStatus();

  // What the last partial deregistration named; null before the first. The monitor owns it.
  const char* GetDeregisteredUri() const { return m_pDeregisteredUri ? m_pDeregisteredUri->c_str() : nullptr; }

  // Always 0.
  static uint32_t GetServiceRatInfo();

  // See vesk::readDelimitedNumber.
  static const char* ParseString(const char* text, const char* delimiter, uint32_t& out);

  // The platform's and the timers' callbacks. Only the manager's own texts count.
  static void handleIPCMessage(NetConnProfile* profile, KelnetNetAddr* sender, void* message, void* userData);
  void handleMessage(void* /*profile*/, void* /*receiveDescriptor*/, unsigned short /*length*/) override {}
  void TimerEventCallback() override;
  void HandleEmergencyTimerEventCallback(int id);

 private:
  enum class Request : uint32_t { kNone, kChecking, kSubscribing, kSubscribed };

  struct StatusText;
  struct Received;

  // Logs show the states of the QoS request from this number on.
  static constexpr uint32_t kFirstQosState = 10;

  static bool awaitsAnswer(Request request) {
    return request == Request::kChecking || request == Request::kSubscribing;
  }
  static bool isSubscription(Request request) { return request >= Request::kSubscribing; }
  uint32_t qosStateNumber() const { return kFirstQosState + static_cast<uint32_t>(m_iQosstatus); }

  // RegisterServiceMonitor.cpp: commands and timers.
  int post(std::string_view payload);
  int postServiceChange(std::string_view verb, const char* service, uint16_t count, eRz_IMS_Reg_Type_Mask mask);
  bool postAndWait(std::string_view text, uint32_t ms);
  bool open(Request& request, Request state, std::string_view text, uint32_t ms);
  bool unsubscribe(Request& request, MafTimer& timer, std::string_view text);
  bool postEmergencySubscription();
  void onRegistrationTimeout();
  void onQosTimeout();

  // StatusTexts.cpp: what the manager says.
  static const StatusText kStatusTexts[];
  static const StatusText* findStatusText(std::string_view text);
  void ProcessIPCMessage(const KelnetNetAddr& sender, const void* message);
  void markAnswered(const StatusText& row);
  void onStatus(const Received& received);
  void HandleGenericHandler(const Received& received);
  void onFailure(const Received& received);
  void onNetworkFailure(const Received& received);
  void onFailureWithCode(const Received& received);
  void onRejected(const Received& received);
  void onCard(const Received& received);
  void onPartialDeregistration(const Received& received);
  void onQos(const Received& received);
  void onAvailable(const Received& received);
  void onAvailableOnWlan(const Received& received);
  void SendServiceUnavailable(const Received& received);
  void onWaitingForApcs(const Received& received);
  void onUnavailableOnWlan(const Received& received);
  void onUnavailableOnWlanWithCode(const Received& received);
  void onUpdate(const Received& received);
  void onEmergency(const Received& received);

  Request m_istatus = Request::kNone;
  Request m_iQosstatus = Request::kNone;
  Request m_iEmerStatus = Request::kNone;
  vesk::RetrySchedule m_subscribeRetries;
  vesk::RetrySchedule m_emergencyRetries;
  std::optional<std::string> m_pDeregisteredUri;
  vesk::ManagerLink m_pConnProfile;
  RegSrvEmergencyTimer m_pEmergencyTimer{this};
};
