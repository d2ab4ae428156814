// A notifier's life, its ports and its routing criteria.

#include "sip/inc/stack/SipConnectionNotifier.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "base/BoundedCopy.h"
#include "base/ConfigGroup.h"
#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "platform/KelIdentity.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/transaction/SipServerConnection.h"

using namespace vesk;

namespace {

void takePort(std::uint16_t& port, std::uint16_t offered, const char* name) {
  if (offered == 0) return;
  port = offered;
  SIP_TRACE("SipConnectionNotifier::UpdateSharedConfigPorts | %s port: %d", name, port);
}

}  // namespace

SipConnectionNotifier::SipConnectionNotifier() : SipConnection(kServerSideConnection) {
  SIP_TRACE("SipConnectionNotifier::SipConnectionNotifier | this: %x", this);
  if (!config()) {
    SIP_SERIOUS("SipConnectionNotifier::SipConnectionNotifier() | m_pMirelConfig is NULL");
    VeskSetLastErrorCode(kErrNoMemory);
  }

  const auto sipGroup = readConfigGroup<KelSipGroup>();
  if (!sipGroup) {
    IMS_SERIOUS("SipConnectionNotifier::SipConnectionNotifier  FATAL error cannot recover");
    VeskSetLastErrorCode(kErrGeneral);
    return;
  }
  m_ports.ueServer = sipGroup->localPort;
  if (config()) m_ports.pcscfServer = config()->GetSipOutBoundProxyPort(GetMirelConfigId());
  loadSystemIdentity();
}

SipConnectionNotifier::~SipConnectionNotifier() {
  SIP_TRACE("SipConnectionNotifier::~SipConnectionNotifier | this = %x", this);
  const CallScope scope;
  handOverConnections();
  tearDown();
}

void SipConnectionNotifier::onRetiring() {
  handOverConnections();
  tearDown();
}

void SipConnectionNotifier::handOverConnections() {
  if (isTornDown()) return;
  if (VeskSipLib* stack = VeskSipLib_SO::Instance()) {
    stack->rzSipUpdateNotifierInClientConnList(this, m_isDummy ? nullptr : stack->rzSipGetDummyNotfier());
    stack->rzSipRemoveNotifier(this);
  } else {
    SIP_SERIOUS("SipConnectionNotifier::~SipConnectionNotifier::pVeskSipLib is Null");
  }
  rzSipCleanAllNodes();
  close();
}

void SipConnectionNotifier::close() {
  SIP_TRACE(" SipConnectionNotifier::close()");
  leaveDispatcher();
  m_knownIdentities.clear();
  SipConnection::close();
}

void SipConnectionNotifier::setListener(SipServerConnectionListener* listener) {
  m_serverListener = ListenerRef(listener);
  VeskSetLastErrorCode(kErrNone);
}

void SipConnectionNotifier::rzSipSetSessionTerminateTimeout(unsigned short seconds) {
  if (seconds != 0) m_sessionTerminateTimeout = seconds;
}

// --- Registration and data connection ---

int SipConnectionNotifier::SetRegistrationMode(RzeRegistrationMode mode) {
  m_registrationMode = mode;
  if (mode != RZE_IMS) return 1;

  SIP_TRACE("SipConnectionNotifier::SetRegistrationMode | Setting the secure ports");
  KelSharedRegConfig record{};
  if (!rzKelGetSharedRegConfig(&record, GetMirelConfigId())) {
    SIP_SERIOUS("SipConnectionNotifier::UpdateSharedConfigServerPorts::Failed to Get Shared Config");
    return 0;
  }
  takeSecurePorts(record);
  if (record.ueClientPort != 0) {
    SIP_TRACE("SipConnectionNotifier::UpdateSharedConfigServerPorts | Update with the secure ports");
    m_ports.ueClient = record.ueClientPort;
  }
  return 1;
}

void SipConnectionNotifier::SetMirelConfigId(RZ_SIP_MIREL_ID id) {
  SIP_TRACE("SipConnectionNotifier::SetMirelConfigId | this = %x eMirelIndex = %x", this, id);
  changeApp().configId = static_cast<std::uint16_t>(id);
}

void SipConnectionNotifier::SetDCMProfileId(RzDcmProfile* profile) {
  SIP_TRACE("SipConnectionNotifier::SetDCMProfileId | this = %x DCMProfile = %x", this, profile);
  m_dcmProfile = profile;
  changeApp().dcmProfile = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(profile));
}

void SipConnectionNotifier::SetPDPID(unsigned int id) {
  SIP_TRACE("SipConnectionNotifier::SetPDPID | this = %x PDPID = %x", this, id);
  changeApp().pdpId = id;
}

std::uint32_t SipConnectionNotifier::GetIPAdressType() const { return GetIPTypeFromPDPID(m_app.pdpId); }

const char* SipConnectionNotifier::getLocalAddress() {
  m_localAddress[0] = '\0';
  MirelConfig* store = MirelConfig_SO::Instance();
  if (!store) {
    SIP_SERIOUS("SipConnectionNotifier::getLocalAddress() | pMirelConfig is NULL");
    VeskSetLastErrorCode(kErrNullArgument);
  } else if (!store->GetLocalHostIPAddress(m_localAddress, GetMirelConfigId(), m_dcmProfile)) {
    SIP_ERROR("SipConnectionNotifier::getLocalAddress | Unknown IP type");
  }
  return m_localAddress;
}

// --- Ports ---

unsigned short SipConnectionNotifier::getLocalPort() {
  if (const MirelConfig* store = MirelConfig_SO::Instance()) return store->localSipPort();
  SIP_SERIOUS("SipConnectionNotifier::getLocalPort() | pMirelConfig is NULL");
  VeskSetLastErrorCode(kErrNoMemory);
  return 1;
}

void SipConnectionNotifier::SetPCSCFServerPort(unsigned short port) {
  m_ports.pcscfServer = port;
  if (MirelConfig* store = MirelConfig_SO::Instance()) {
    store->SetSipOutBoundProxyPort(port, GetMirelConfigId());
  } else {
    SIP_SERIOUS("SipConnectionNotifier::SetPCSCFServerPort | pMirelConfig is NULL");
  }
}

unsigned short SipConnectionNotifier::GetPCSCFServerPort() const {
  if (!MirelConfig_SO::Instance()) {
    SIP_SERIOUS("SipConnectionNotifier::GetPCSCFServerPort | pMirelConfig is NULL");
    return 0;
  }
  SIP_TRACE("SipConnectionNotifier::GetPCSCFServerPort | m_iPCSCFServerPort: %d", m_ports.pcscfServer);
  return m_ports.pcscfServer;
}

void SipConnectionNotifier::UpdateSharedConfigServerPorts() {
  KelSharedRegConfig record{};
  if (rzKelGetSharedRegConfig(&record, GetMirelConfigId())) {
    takeSecurePorts(record);
  } else {
    SIP_SERIOUS("Failed to Get Shared Config");
  }
}

void SipConnectionNotifier::takeSecurePorts(const KelSharedRegConfig& record) {
  if (record.ueServerPort != 0 && record.pcscfServerPort != 0 && record.ueClientPort != 0) {
    m_ports.ueServer = record.ueServerPort;
    m_ports.pcscfServer = record.pcscfServerPort;
    m_ports.ueClient = record.ueClientPort;
    SIP_TRACE(
        "SipConnectionNotifier::UpdateSharedConfigPorts | UE server port: %d, PCSCF server port: %d, UE client port: "
        "%d",
        m_ports.ueServer, m_ports.pcscfServer, m_ports.ueClient);
  }
  takePort(m_ports.pcscfClient, record.pcscfClientPort, "PCSCF client");
  takePort(m_ports.oldSaUeClient, record.oldSaUeClientPort, "Old SA UE client");
  takePort(m_ports.oldSaPcscfClient, record.oldSaPcscfClientPort, "Old SA PCSCF client");
}

// --- Routing criteria ---

void SipConnectionNotifier::rzSipSetAppIdentity(const char* identity) {
  if (!identity) {
    SIP_ERROR("SipConnection::rzSipSetAppIdentity : input parameter is null");
    return;
  }
  storeText(changeApp().appIdentity, identity);
  if (m_knownIdentities.size() < kMaxKnownIdentities) m_knownIdentities.emplace_back(m_app.appIdentity);
}

bool SipConnectionNotifier::IsAppIdPresent(const char* text) const {
  if (!text) {
    SIP_ERROR("SipConnectionNotifier::IsAppIdPresent | n_pAppID is NULL");
    return false;
  }
  for (const std::string& identity : m_knownIdentities) {
    SIP_TRACE("SipConnectionNotifier::IsAppIdPresent | AppID in SCN is: %s", identity);
    if (!contains(text, identity)) continue;
    SIP_TRACE("SipConnectionNotifier::IsAppIdPresent | AppID : %s exists", text);
    return true;
  }
  return false;
}

int SipConnectionNotifier::SetMethodBasedRouting(const char* routedMethod) {
  if (!routedMethod) {
    SIP_ERROR("SipConnection::SetMethodBasedRouting | input parameter null");
    return 0;
  }
  storeText(changeApp().routingMethod, routedMethod);
  return 1;
}

void SipConnectionNotifier::setGenericHeaderBasedRoutingValue(const char* text) {
  if (viewOf(text).empty()) {
    SIP_TRACE("SipConnection::setGenericHeaderBasedRoutingValue :: No generic Header criteria");
    return;
  }
  SIP_TRACE("SipConnectionNotifier::setGenericHeaderBasedRoutingValue |Enter");
  const TextHalves criterion = splitOnce(unquote(text), ':');
  if (!criterion.found) {
    SIP_ERROR("SipConnection::setGenericHeaderBasedRoutingValue :: INVALID GENERIC HEADER SYNTAX");
    return;
  }
  const SipHeader header(criterion.before, criterion.after);
  if (header.lastError() != kErrNone) {
    SIP_SERIOUS("SipConnectionNotifier::setGenericHeaderBasedRoutingValue :: Failed ");
    return;
  }
  AppInformation_t& app = changeApp();
  storeText(app.routingHeaderName, header.getName().view());
  storeText(app.routingHeaderValue, header.getValue().view());
}

void SipConnectionNotifier::rzSipSetRemoteAddress(const char* address) {
  if (viewOf(address).empty()) {
    SIP_ERROR("SipConnectionNotifier::rzSipSetRemoteAddress : input parameter is null");
    return;
  }
  storeText(changeApp().remoteAddress, address);
  m_isRemoteAddressBlank = false;
}

void SipConnectionNotifier::rzSipSetParamNameVal(const char* parameters) {
  if (!parameters) SIP_ERROR("SipConnectionNotifier::rzSipSetParamNameVal | input parameter is null");
}

void SipConnectionNotifier::setDispatcherCallId(std::string_view callId) {
  storeText(m_app.callId, callId);
  ++m_callIdChanges;
}

// A number is never taken twice, so that a record that holds a copy of a block of one version holds the block of any
// notifier that has that version, but for the Call-ID, whose changes each notifier counts.
std::uint64_t SipConnectionNotifier::takeAppVersion() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

AppInformation_t& SipConnectionNotifier::changeApp() {
  m_appVersion = takeAppVersion();
  return m_app;
}

void SipConnectionNotifier::rzSipSetDispAppInfo(const AppInformation_t* app) {
  if (!app) return;
  AppInformation_t& copy = changeApp();
  copy = *app;
  copy.appIdentity[sizeof copy.appIdentity - 1] = '\0';
  m_isRemoteAddressBlank =
      std::all_of(std::begin(copy.remoteAddress), std::end(copy.remoteAddress), [](char byte) { return byte == 0; });
}
