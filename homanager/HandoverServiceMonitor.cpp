/*
 * Opens an IPC port on construction, posts text commands to the handover manager and turns its
 * terminate texts into a virtual call. Commands share one posting step, which gives 0 while the
 * port is not open, so a failed open needs no other handling. Incoming texts go from the static
 * callback to the object, which checks the sender before it reads the text.
 */
#include "homanager/HandoverServiceMonitor.h"

#include <cstring>

#include "base/Log.h"
#include "base/Retire.h"
#include "base/Text.h"

namespace {

constexpr vesk::ManagerLink::Manager kHandoverManager{.task = 17, .loopbackPort = 2295, .clientIpcPort = 16};
constexpr const char* kTerminate = "HOSMTerminate";

}  // namespace

HandoverServiceMonitor::HandoverServiceMonitor() : MafTimer(0, 0), m_pConnProfile(kHandoverManager) {
  // The callback casts its user data straight back to this class, so the pointer handed over for
  // it must be of this type, not one of the two bases.
  if (m_pConnProfile.open(this, handleIPCMessage, this)) {
    HO_TRACE("HandoverServiceMonitor ipc port called");
  } else {
    HO_SERIOUS("HandoverServiceMonitor:NetOpen failed");
  }
}

HandoverServiceMonitor::~HandoverServiceMonitor() {
  if (m_pConnProfile.isOpen() && !m_pConnProfile.deregisterPort()) {
    HO_ERROR("~HandoverServiceMonitor | rzKelDeRegNetIPCPort returned RZ_FALSE");
  }
}

int HandoverServiceMonitor::SubscribeEvent(uint32_t event) {
  HO_TRACE("HandoverServiceMonitor::SubscribeEvent %d", event);
  return post("HOSMSubscribe");
}

int HandoverServiceMonitor::UnsubscribeEvent() { return post("HOSMUnsubscribe"); }

int HandoverServiceMonitor::SetServiceStatus(ServiceStatusInfo info) {
  const auto status = info.text();
  // The NUL counts in the payload's length. Type 1, 12 with status 5 posts "HOSMService#1#12#@5@"
  // and the NUL; a number out of range posts nothing and gives 0.
  return status && post("HOSMService" + *status + '\0');
}

int HandoverServiceMonitor::sendMafMessage(const char* text, uint16_t length) { return text && post({text, length}); }

int HandoverServiceMonitor::post(std::string_view payload) {
  if (!m_pConnProfile.isOpen() || !m_pConnProfile.post(payload)) return 0;
  IMS_TRACE("sendMafMessage send the maf data dest id %d remote port %d", kHandoverManager.task,
            kHandoverManager.loopbackPort);
  return 1;
}

IMSServiceType HandoverServiceMonitor::ParseTerminateIndication(const char* text) {
  // Reading starts at the marker, so a '#' ahead of it is not taken for a number's delimiter.
  return IMSServiceType(text ? std::strstr(text, kTerminate) : nullptr);
}

const char* HandoverServiceMonitor::ParseString(const char* text, const char* delimiter, uint32_t& out) {
  return vesk::readDelimitedNumber(text, delimiter, out);
}

void HandoverServiceMonitor::handleIPCMessage(NetConnProfile* /*profile*/, KelnetNetAddr* sender, void* message,
                                              void* userData) {
  HO_TRACE("handleIPCMessage");
  if (!message || !sender || !userData) return HO_ERROR("handleIPCMessage: user data/remote addr/maf message NULL");
  // The scope spans the whole member call, in which the object may be deleted.
  const vesk::CallScope scope;
  static_cast<HandoverServiceMonitor*>(userData)->ProcessIPCMessage(*sender, message);
}

void HandoverServiceMonitor::ProcessIPCMessage(const KelnetNetAddr& sender, const void* message) {
  if (!m_pConnProfile.isFromPeer(&sender)) return HO_ERROR("ProcessIPCMessage: foreign sender, port %d", sender.port);
  const auto text = vesk::ManagerLink::textOf(message);
  if (!text) return HO_ERROR("ProcessIPCMessage: buff size is not present");
  HO_TRACE("ProcessIPCMessage: [%s]", *text);
  HO_TRACE("ProcessIPCMessage: from port %d", sender.port);

  if (!vesk::contains(*text, kTerminate)) return HO_TRACE("ProcessIPCMessage: Unexpected IPC message : [%s]", *text);
  // This must stay the last step: the component may delete the monitor in it, so no member may be
  // touched afterwards.
  TerminateIndication(ParseTerminateIndication(text->c_str()));
}
