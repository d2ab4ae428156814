// What the registration manager says, and the status operation that each text calls.

#include <cstring>

#include "base/Log.h"
#include "base/Retire.h"
#include "base/Text.h"
#include "regmanager/RegisterServiceMonitor.h"

using vesk::readLeadingNumber;
using vesk::splitOnce;

namespace {

using M = RegisterServiceMonitor;

enum Match { kExact, kPrefix };

// The request that a text answers.
enum Answers { kNothing, kRegistration, kQos, kEmergency };

constexpr uint32_t kForbidden = 403;
constexpr size_t kMostCodeCharacters = 9;

uint32_t lengthOf(std::string_view text) { return static_cast<uint32_t>(text.size()); }

}  // namespace

struct RegisterServiceMonitor::StatusText {
  std::string_view text;
  Match match;
  void (RegisterServiceMonitor::*handle)(const Received&);
  uint32_t number = 0;
  Answers answers = kNothing;
};

struct RegisterServiceMonitor::Received {
  uint32_t number;        // the row's
  std::string_view rest;  // what follows the row's text, with a NUL behind it

  eRzRegistrationFailure reason() const { return static_cast<eRzRegistrationFailure>(number); }
  uint32_t codeAfterHash() const {
    return readLeadingNumber(splitOnce(rest, '#').after.substr(0, kMostCodeCharacters));
  }
  uint32_t availabilityFlag() const { return rest.starts_with('0') ? 0 : 1; }
};

// The first row that matches holds.
const M::StatusText M::kStatusTexts[] = {
    {"Whoo hooo!", kExact, &M::onStatus, kRegRegistered, kRegistration},
    {"WLAN Registered", kExact, &M::onStatus, kRegWlanRegistered, kRegistration},
    {"Gen. Reg Handle", kPrefix, &M::HandleGenericHandler, 0, kRegistration},
    {"Who ho", kExact, &M::onStatus, kRegWhoHo, kRegistration},
    {"Workin' on it", kExact, &M::onStatus, kRegInProgress, kRegistration},
    {"WLAN Registering", kExact, &M::onStatus, kRegWlanRegistering, kRegistration},
    {"Re-Reg Workin' on it", kExact, &M::onStatus, kRegReregistering, kRegistration},
    {"WLAN Re-Reg Workin' on it", kExact, &M::onStatus, kRegWlanReregistering, kRegistration},
    {"Not Registered", kExact, &M::onStatus, kRegNotRegistered, kRegistration},
    {"WLAN Not registered", kExact, &M::onStatus, kRegWlanNotRegistered, kRegistration},
    {"Deregistering", kExact, &M::onStatus, kRegDeregistering, kRegistration},
    {"WLAN Deregistering", kExact, &M::onStatus, kRegWlanDeregistering, kRegistration},
    {"Deregistered", kExact, &M::onStatus, kRegDeregistered, kRegistration},
    {"WLAN Deregistered", kExact, &M::onStatus, kRegWlanDeregistered, kRegistration},
    {"RegMgr PDP Activated", kExact, &M::onStatus, kRegPdpActivated},
    {"PowerDownStarted", kExact, &M::onStatus, kRegPowerDownStarted, kRegistration},
    {"PowerUpInd", kExact, &M::onStatus, kRegPowerUp, kRegistration},
    {"PDP DEACTIVATED", kExact, &M::onStatus, kRegPdpDeactivated, kRegistration},
    {"PDP-Deactivating", kPrefix, &M::onStatus, kRegPdpDeactivating, kRegistration},
    {"RegMgr Dereg wait - UnPublish Indication", kExact, &M::onStatus, kRegWaitingForUnpublish, kRegistration},

    {"RegMgr failure - network dereg", kExact, &M::onFailure, kRegFailureNetworkDeregistration},
    {"RegMgr failure - network", kPrefix, &M::onNetworkFailure, kRegFailureNetwork},
    {"RegMgr failure - no response", kExact, &M::onFailure, kRegFailureNoResponse},
    {"RegMgr failure - 4xx response:", kPrefix, &M::onRejected, kRegFailure4xx},
    {"RegMgr failure - IP Change", kExact, &M::onFailure, kRegFailureIpChange},
    {"RegMgr failure - QoS", kExact, &M::onFailure, kRegFailureQos},
    {"RegMgr failure - attempts stopped", kExact, &M::onFailure, kRegFailureAttemptsStopped},
    {"Card available", kExact, &M::onCard, 1},
    {"Card not available", kExact, &M::onCard, 0},
    {"Partial deregister:", kPrefix, &M::onPartialDeregistration, kRegFailurePartialDeregistration},
    {"WLAN Partial deregister:", kPrefix, &M::onPartialDeregistration, kRegFailureWlanPartialDeregistration},
    {"RegMgr failure - Invite No Response", kExact, &M::onFailure, kRegFailureInviteNoResponse, kRegistration},

    {"SIP QoS available", kExact, &M::onQos, kQosAvailable, kQos},
    {"SIP QoS suspended", kExact, &M::onQos, kQosSuspended, kQos},
    {"SIP QoS unavailable", kExact, &M::onQos, kQosUnavailable, kQos},
    {"SIP QoS performing", kExact, &M::onQos, kQosPerforming, kQos},
    {"SIP QoS Released", kExact, &M::onQos, kQosReleased, kQos},
    {"Oops yet to find", kExact, &M::onQos, kQosUndetermined, kQos},

    {"Service Available On WLAN", kPrefix, &M::onAvailableOnWlan},
    {"Service Available", kPrefix, &M::onAvailable},
    {"Service UnAvailable Permanent On WLAN", kPrefix, &M::onUnavailableOnWlanWithCode, kRegFailurePermanent},
    {"Service UnAvailable Permanent", kPrefix, &M::SendServiceUnavailable, kRegFailurePermanent},
    {"Service UnAvailable Display On WLAN", kPrefix, &M::onUnavailableOnWlanWithCode, kRegFailureDisplay},
    {"Service UnAvail Perm FT Allowed", kPrefix, &M::SendServiceUnavailable, kRegFailurePermanentFtAllowed},
    {"Service UnAvailable Display", kPrefix, &M::SendServiceUnavailable, kRegFailureDisplay},
    {"Service UnAvailable Temporary On WLAN", kPrefix, &M::onUnavailableOnWlanWithCode, kRegFailureTemporary},
    {"Service UnAvailable Temporary", kPrefix, &M::SendServiceUnavailable, kRegFailureTemporary},
    {"Service UnAvailable ISIM Refresh", kPrefix, &M::SendServiceUnavailable, kRegFailureIsimRefresh},
    {"Re-Registration failure", kPrefix, &M::onFailureWithCode, kRegFailureReregistration},
    {"Active Call Clean Up", kPrefix, &M::onFailure, kRegFailureActiveCallCleanUp},
    {"RegMgr failure - final timer expiry", kExact, &M::onFailure, kRegFailureFinalTimer},
    {"Service UnAvailable PDPFailure On WLAN", kPrefix, &M::onUnavailableOnWlan, kRegFailurePdp},
    {"Service UnAvailable PDPFailure", kPrefix, &M::SendServiceUnavailable, kRegFailurePdp},
    {"Service UnAvailable Delay Req On WLAN", kPrefix, &M::onUnavailableOnWlan, kRegFailureDelayRequested},
    {"Service UnAvailable Delay Req", kPrefix, &M::SendServiceUnavailable, kRegFailureDelayRequested},
    {"Service UnAvailable Wait for APCS Indication", kPrefix, &M::onWaitingForApcs, kRegFailureWaitingForApcs},
    {"Settings Changed", kExact, &M::onUpdate, kTaskSettingsChanged},
    {"Apcs Success", kExact, &M::onUpdate, kTaskApcsSuccess},
    {"Apcs Fail", kExact, &M::onUpdate, kTaskApcsFail},

    {"Emer Not Registered", kExact, &M::onEmergency, kEmergencyNotRegistered, kEmergency},
    {"Emer Registering", kExact, &M::onEmergency, kEmergencyRegistering, kEmergency},
    {"Emer Registered", kExact, &M::onEmergency, kEmergencyRegistered, kEmergency},
    {"Emer Limited Registered", kExact, &M::onEmergency, kEmergencyLimitedRegistered, kEmergency},
    {"Emer Reregistering", kExact, &M::onEmergency, kEmergencyReregistering, kEmergency},
    {"Emer Not Registered, Retry Possible", kPrefix, &M::onEmergency, kEmergencyRetryPossible, kEmergency},
    {"Emer Not Registered - System Scan required", kPrefix, &M::onEmergency, kEmergencyScanRequired, kEmergency},
};

const RegisterServiceMonitor::StatusText* RegisterServiceMonitor::findStatusText(std::string_view text) {
  for (const StatusText& row : kStatusTexts) {
    if (row.match == kExact ? text == row.text : text.starts_with(row.text)) return &row;
  }
  return nullptr;
}

void RegisterServiceMonitor::handleIPCMessage(NetConnProfile* /*profile*/, KelnetNetAddr* sender, void* message,
                                              void* userData) {
  REG_TRACE("RegisterServiceMonitor::handleIPCMessage");
  if (!message || !sender || !userData) {
    return REG_ERROR("RegisterServiceMonitor::handleIPCMessage: user data/remote addr/maf message NULL");
  }
  const vesk::CallScope scope;
  static_cast<RegisterServiceMonitor*>(userData)->ProcessIPCMessage(*sender, message);
}

void RegisterServiceMonitor::ProcessIPCMessage(const KelnetNetAddr& sender, const void* message) {
  if (!m_pConnProfile.isFromPeer(&sender)) {
    return REG_ERROR("RegisterServiceMonitor::ProcessIPCMessage: foreign sender, port %d", sender.port);
  }
  REG_TRACE("RegisterServiceMonitor::RegisterServiceMonitorreg m_istatus %d m_iQosstatus %d", m_istatus,
            qosStateNumber());
  const auto text = vesk::ManagerLink::textOf(message);
  if (!text) return REG_TRACE("RegisterServiceMonitor::ProcessIPCMessage: buff size is not present");
  REG_TRACE("RegisterServiceMonitor::ProcessIPCMessage: %s", *text);
  REG_TRACE("RegisterServiceMonitor::ProcessIPCMessage: from port %d", sender.port);

  const StatusText* row = findStatusText(*text);
  if (!row) return;
  const bool wanted = m_istatus != Request::kNone || m_iQosstatus != Request::kNone ||
                      (row->answers == kEmergency && m_iEmerStatus != Request::kNone);
  if (!wanted) return;

  // First, so that the status operation finds the request over and can open the next one.
  markAnswered(*row);
  (this->*row->handle)({row->number, std::string_view(*text).substr(row->text.size())});
}

void RegisterServiceMonitor::markAnswered(const StatusText& row) {
  const auto answer = [](Request& request, MafTimer& timer) {
    if (!awaitsAnswer(request)) return;
    timer.StopTimer();
    request = request == Request::kSubscribing ? Request::kSubscribed : Request::kNone;
  };
  if (row.answers == kRegistration) answer(m_istatus, *this);
  if (row.answers == kQos) answer(m_iQosstatus, *this);
  if (row.answers == kEmergency) answer(m_iEmerStatus, m_pEmergencyTimer);
}

void RegisterServiceMonitor::onStatus(const Received& received) { RegistrationStatus(received.number); }

void RegisterServiceMonitor::HandleGenericHandler(const Received& received) {
  const char* position = std::strstr(received.rest.data(), "PDP_SUCCESS_STATUS");
  if (!position) return;
  PdpSuccessStatus status;
  for (uint32_t& number : status.numbers) position = ParseString(position, "#", number);
  GenericIndication(kIndicationPdpSuccess, &status);
}

void RegisterServiceMonitor::onFailure(const Received& received) { RegistrationFailure(received.reason(), 0); }

void RegisterServiceMonitor::onNetworkFailure(const Received& received) {
  REG_TRACE("ProcessIPCMessage status code %d", received.codeAfterHash());
  RegistrationFailure(received.reason(), received.codeAfterHash());
}

void RegisterServiceMonitor::onFailureWithCode(const Received& received) {
  REG_TRACE("handleMessage status code %d", received.codeAfterHash());
  RegistrationFailure(received.reason(), received.codeAfterHash());
}

void RegisterServiceMonitor::onRejected(const Received& received) {
  const auto [codeText, explanation, isExplained] = splitOnce(received.rest, "##");
  const uint32_t code = readLeadingNumber(codeText);
  const vesk::Weak self(this);
  RegistrationFailure(received.reason(), code);
  if (self && code == kForbidden && isExplained) {
    RegistrationFailureText(received.reason(), code, explanation.data(), lengthOf(explanation));
  }
}

void RegisterServiceMonitor::onCard(const Received& received) { CardStatus(received.number); }

void RegisterServiceMonitor::onPartialDeregistration(const Received& received) {
  m_pDeregisteredUri = received.rest;
  RegistrationFailure(received.reason(), 0);
}

void RegisterServiceMonitor::onQos(const Received& received) { SipQoSStatus(received.number); }

void RegisterServiceMonitor::onAvailable(const Received& received) {
  const auto list = splitOnce(received.rest, "##");
  if (list.found) ServiceAvailable(received.availabilityFlag(), list.after.data(), lengthOf(list.after));
}

void RegisterServiceMonitor::onAvailableOnWlan(const Received& received) {
  const auto list = splitOnce(received.rest, "##");
  if (list.found) ServiceAvailableOnWLAN(received.availabilityFlag(), list.after.data(), lengthOf(list.after));
}

// The text goes on with "#code#detail".
void RegisterServiceMonitor::SendServiceUnavailable(const Received& received) {
  REG_TRACE("RegisterServiceMonitor::handleMessage status code Failure Reason %d", received.number);
  const auto pieces = splitOnce(splitOnce(received.rest, '#').after, '#');
  const uint32_t code = readLeadingNumber(pieces.before);
  const std::string detail(splitOnce(vesk::trimLeft(pieces.after, "#"), '#').before);
  REG_TRACE("RegisterServiceMonitor::handleMessage status code:: %d ", code);
  ServiceUnavailable(received.reason(), code, detail.empty() ? nullptr : detail.c_str(), lengthOf(detail));
}

void RegisterServiceMonitor::onWaitingForApcs(const Received& received) {
  REG_TRACE("handleMessage status code %d", received.codeAfterHash());
  ServiceUnavailable(received.reason(), received.codeAfterHash(), nullptr, 0);
}

void RegisterServiceMonitor::onUnavailableOnWlan(const Received& received) {
  ServiceUnavailableOnWLAN(received.reason(), 0, nullptr, 0);
}

void RegisterServiceMonitor::onUnavailableOnWlanWithCode(const Received& received) {
  REG_TRACE("RegisterServiceMonitor::handleMessage status code %d", received.codeAfterHash());
  ServiceUnavailableOnWLAN(received.reason(), received.codeAfterHash(), nullptr, 0);
}

void RegisterServiceMonitor::onUpdate(const Received& received) {
  GenericUpdate(static_cast<eGenericTaskEvent>(received.number));
}

void RegisterServiceMonitor::onEmergency(const Received& received) { EmergencyRegistrationStatus(received.number); }
