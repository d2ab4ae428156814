#pragma once

#include <cstdint>

#include "base/Export.h"
#include "base/Memory.h"
#include "framework/coreutils/ManagerLink.h"
#include "framework/maf/MafTimer.h"
#include "framework/osih/networkBaseHandler.h"
#include "homanager/ServiceStatusInfo.h"

// The client of the device's handover manager. A component derives from it, and may delete it from within
// TerminateIndication. Each command gives 1 when it was posted, else 0. The manager is task 17 and answers on loopback
// port 2295; the monitor listens on IPC port 16.
class VESK_API HandoverServiceMonitor : public MafTimer, public networkBaseHandler {
 public:
  VESK_TRACKED(kHandover);

  HandoverServiceMonitor();
  ~HandoverServiceMonitor() override;

  // The manager orders the service to end.
  virtual void TerminateIndication(IMSServiceType serviceType) = 0;

  // `event` is only logged.
  int SubscribeEvent(uint32_t event);
  int UnsubscribeEvent();
  int SetServiceStatus(ServiceStatusInfo info);
  int sendMafMessage(const char* text, uint16_t length);

  // Zeros when the text holds no terminate indication.
  static IMSServiceType ParseTerminateIndication(const char* text);

  // See vesk::readDelimitedNumber.
  static const char* ParseString(const char* text, const char* delimiter, uint32_t& out);

  // The platform's callback. Only the manager's own texts count.
  static void handleIPCMessage(NetConnProfile* profile, KelnetNetAddr* sender, void* message, void* userData);
  void handleMessage(void* /*profile*/, void* /*receiveDescriptor*/, unsigned short /*length*/) override {}

 private:
  int post(std::string_view payload);
  void ProcessIPCMessage(const KelnetNetAddr& sender, const void* message);

  vesk::ManagerLink m_pConnProfile;
};
