#include "sip/inc/stack/Connector.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/inc/transaction/SipClientConnection.h"

using namespace vesk;

namespace {

constexpr std::size_t kMaxUriLength = 512;

// An application with several feature tags joins them with "%3B". Sorted, they are the same identity in any order.
std::string identityOf(std::string_view appId) {
  constexpr std::string_view kEscapedSemicolon = "%3B";
  std::string identity(appId);
  if (!contains(appId, kEscapedSemicolon)) return identity;
  for (std::size_t at = 0; (at = identity.find(kEscapedSemicolon, at)) != std::string::npos;) {
    identity.replace(at, kEscapedSemicolon.size(), ";");
  }
  char* items = identity.data();
  rzSortCommaSepStrings(&items);
  identity.resize(std::strlen(identity.c_str()));
  return identity;
}

void usePort(SipConnectionNotifier& notifier, unsigned short port) {
  notifier.rzSipSetPortNum(port);
  notifier.SetUEClientPort(port);
  notifier.SetUEServerPort(port);
}

void configure(SipConnectionNotifier& notifier, const rzSipConnParams& uri, const rzSipConnectorInitParams& params) {
  notifier.rzSipSetAppType(uri.serverUriMode);
  notifier.rzSipSetAppIdentity(identityOf(uri.appId).c_str());
  notifier.setGenericHeaderBasedRoutingValue(uri.headerParameter);
  if (uri.serverUriMode == SipServerURI::kShared) {
    notifier.rzSipSetPortNum(notifier.GetUEServerPort());
  } else {
    usePort(notifier, uri.port);
    notifier.rzSipSetContactLocalPort(uri.port);
  }
  notifier.rzSipSetAppPriority(params.priority);
  notifier.SetMirelConfigId(params.configId);
  notifier.SetDCMProfileId(params.dcmProfile);
  notifier.SetPDPID(params.pdpId);
}

bool hasFreeNotifierSlot(VeskSipLib& stack) {
  for (std::uint32_t slot = 0; slot < kMaxNotifiers; ++slot) {
    if (!stack.rzSipFindNotifierFromIndex(slot)) return true;
  }
  return false;
}

// An emergency service URN (RFC 5031) comes as the user of a SIP URI, where its colons have been escaped. Nothing for
// any other target, which is the remote address as it stands.
std::optional<std::string> emergencyAddressOf(std::string_view target) {
  constexpr std::string_view kEscapedSos = "urn%3Aservice%3Asos";
  if (!contains(target, kEscapedSos)) return std::nullopt;

  std::string address = "sip:urn:service:sos";
  for (const std::string_view service : {".police", ".ambulance", ".fire", ".marine", ".mountain"}) {
    if (!contains(target, std::string(kEscapedSos).append(service))) continue;
    address.append(service);
    break;
  }
  const TextHalves realm = splitOnce(target, '@');
  if (!realm.found) SIP_TRACE("Connector::open - Realm part of URI is empty");
  return realm.found ? address.append("@").append(realm.after) : address;
}

}  // namespace

Connector::Connector() {
  SIP_TRACE("Connector::Connector | Enter this = %x", this);
  if (!VeskSipLib_SO::Instance()) {
    SIP_SERIOUS("Connector::Connector | pVeskSipLib is NULL");
    m_lastError = kErrNoMemory;
  }
}

Connector::~Connector() {
  SIP_TRACE("Connector::~Connector | this = %x", this);
  const CallScope scope;
  while (m_clients.size() > 0) {
    for (SipClientConnection* client : inOrder()) close(client);
  }
}

SipConnection* Connector::fail(VESK_EXCEPTION_CODES code, const char* reason) {
  SIP_TRACE(reason);
  m_lastError = code;
  return nullptr;
}

SipConnection* Connector::open(const rzSipConnectorInitParams* params, const char* routingMethod) {
  if (!params) return fail(kErrInvalidArgument, "Connector::open | IN Param is NULL ");
  const std::string_view text = viewOf(params->uri);
  if (text.empty()) return fail(kErrInvalidArgument, "Connector::open | invalid in put parameters");
  if (text.size() > kMaxUriLength) return fail(kErrTooLong, "Connector::open | input Parameter too long");
  SIP_TRACE("Connector::open | Enter MirelIndex = %d DCMProfile=%x", params->configId, params->dcmProfile);
  m_connectionUri = text;

  VeskSipLib* stack = VeskSipLib_SO::Instance();
  if (!stack || !MirelConfig_SO::Instance()) {
    SIP_SERIOUS(stack ? "Connector::open : mirelconfig is NULL" : "Connector::open | pVeskSipLib is NULL");
    m_lastError = kErrNoMemory;
    return nullptr;
  }

  rzSipConnParams uri;
  const ConnectionType type = rzSipDetermineConnectionType(m_connectionUri.c_str(), &uri);
  if (uri.uriKind == rzSipConnParams::UriKind::kOther) {
    SIP_ERROR("Connector::open | uri scheme not supported");
    m_lastError = kErrUnsupportedScheme;
    return nullptr;
  }
  if (type == kServerUri) return openNotifier(*stack, uri, *params, routingMethod);
  // A request must not go to a URI that has lost some of its parameters.
  if (m_lastError != kErrNone) return fail(kErrInvalidArgument, "Connector::open - Illegal Argument Exception");
  return openClient(*stack, uri);
}

SipConnection* Connector::openNotifier(VeskSipLib& stack, const rzSipConnParams& uri,
                                       const rzSipConnectorInitParams& params, const char* routingMethod) {
  if (uri.serverUriMode == SipServerURI::kWithoutPort) {
    SIP_TRACE("sipConnector::Open | Calling rzDedicatedPortsCallback");
    const Weak self(this);
    QueueEventAndNotify(kDedicatedPortsRequestedEvent);
    if (!self) return nullptr;
  }
  if (!hasFreeNotifierSlot(stack)) {
    SIP_ERROR("VeskSipActiveObj::rzSipAddNotifier::MAX NOTIFIERS REACHED ");
    m_lastError = kErrGeneral;
    return nullptr;
  }
  auto notifier = make<SipConnectionNotifier>();
  if (!notifier) {
    SIP_SERIOUS("sipConnector::Open | Malloc failed");
    m_lastError = kErrNoMemory;
    return nullptr;
  }

  configure(*notifier, uri, params);
  if (routingMethod) notifier->SetMethodBasedRouting(routingMethod);
  stack.rzSipAddNotifier(notifier.get());
  notifier->rzSipSetCNIndexInDispAppInfo(stack.rzSipFindNotifierIndex(notifier.get()) + 1);
  notifier->rzSipInitAndRegisterWithDispatcher();
  m_lastError = kErrNone;
  return notifier.release();
}

SipConnection* Connector::openClient(VeskSipLib& stack, const rzSipConnParams& uri) {
  if (uri.transport == rzSipConnParams::Transport::kOther) {
    SIP_ERROR("Connector::open | Unsupported transport mode");
    m_lastError = kErrUnsupportedTransport;
    return nullptr;
  }
  SipClientConnection* client = newClientConn();
  if (!client) return nullptr;

  client->setTransportType(static_cast<rzTransportCodes>(uri.transport));
  const std::optional<std::string> emergency = emergencyAddressOf(uri.uri);
  client->rzSipSetRemoteAddress(emergency ? emergency->c_str() : uri.uri);
  client->rzSipSetPortNum(uri.port);
  client->rzSipSetRemotePort(uri.port);
  if (uri.parameters[0] != '\0') client->rzSipSetParamNameVal(uri.parameters);
  stack.rzSipAddSipClientConnection(client);
  return client;
}

// --- The client connections ---

SipClientConnection* Connector::newClientConn() {
  SIP_TRACE("Connector::newClientConn | Enter. this = %x", this);
  SipClientConnection* client = make<SipClientConnection>(kRequestSender).release();
  if (!client) {
    SIP_SERIOUS("Connector::newClientConn | new failure");
    m_lastError = kErrNoMemory;
    return nullptr;
  }
  addClientConn(client);
  SIP_TRACE("Connector::newClientConnn : %x", client);
  rzSipPrintLinkList();
  return client;
}

void Connector::addClientConn(SipClientConnection* connection) {
  if (!connection) {
    SIP_ERROR("Connector::addClientConn | Input parameter null - return");
    return;
  }
  SIP_TRACE("Connector::addClientConn | connection = %x, connector = %x", connection, this);
  take(connection);
  m_clients[connection] = {m_nextSerial++, connection};
}

SipClientConnection* Connector::take(SipClientConnection* connection) {
  const OpenClient* open = m_clients.find(connection);
  if (!open) return nullptr;
  SipClientConnection* alive = open->connection.get();
  m_clients.erase(connection);
  return alive;
}

std::vector<SipClientConnection*> Connector::inOrder() const {
  std::vector<std::pair<std::uint64_t, SipClientConnection*>> bySerial;
  bySerial.reserve(m_clients.size());
  m_clients.forEach(
      [&bySerial](SipClientConnection* key, const OpenClient& open) { bySerial.emplace_back(open.serial, key); });
  std::sort(bySerial.begin(), bySerial.end());
  std::vector<SipClientConnection*> clients;
  clients.reserve(bySerial.size());
  for (const auto& entry : bySerial) clients.push_back(entry.second);
  return clients;
}

void Connector::close(SipClientConnection* connection) {
  SIP_TRACE("Connector::close | Enter. this = %x", this);
  SipClientConnection* own = take(connection);
  if (!own) return;
  SIP_TRACE("Removed from List Client Conn = %x", own);
  rzSipPrintLinkList();
  const CallScope scope;
  own->closeAndRelease();
  if (own->isRetired()) SIP_TRACE("Connector::close | Deleting the client connection %x", own);
}

void Connector::rzCleanClientConnList() {
  SIP_TRACE("Connector::rzCleanClientConnList | Enter. this = %x", this);
  const CallScope scope;
  while (m_clients.size() > 0) {
    for (SipClientConnection* client : inOrder()) {
      if (SipClientConnection* own = take(client)) own->retire();
    }
  }
}

void Connector::rzSipPrintLinkList() const {
  if (!vesk::isLogged(kKelLogTrace)) return;
  SIP_TRACE("\n ********* Connector::rzSipPrintLinkList - BEGIN *********\n");
  const std::vector<SipClientConnection*> clients = inOrder();
  SIP_TRACE("m_pHead = %x", clients.empty() ? nullptr : clients.front());
  for (const SipClientConnection* client : clients) SIP_TRACE("%x->", client);
  SIP_TRACE("\n ********* Connector::rzSipPrintLinkList - END *********\n");
}

// --- Events and dedicated ports ---

void Connector::setConnectorEventListener(SipConnectorEventListener* listener) { m_events.setListener(listener); }

void Connector::QueueEventAndNotify(VESK_SIP_GENERIC_STACK_EVENT event) {
  const CallScope scope;
  SipConnectorEventListener* listener = m_events.listener();
  if (!listener) return;
  if (m_events.queue()->enQueue(event)) {
    listener->notifyConnectorEvent(this);
  } else {
    SIP_ERROR("Connector::QueueEventAndNotify | Not notifying app, Enqueue Error");
  }
}

VESK_SIP_GENERIC_STACK_EVENT Connector::getConnectorEvent() {
  if (m_events.queue()) return m_events.queue()->deQueue();
  SIP_ERROR("Connector::getConnectorEvent | There is no event queue");
  return kNoStackEvent;
}

void Connector::rzDedicatedPortsCallback(eGETPORT_MSG result, const RzCSPorts* ports, void* context) {
  SIP_TRACE("Connector::rzDedicatedPortsCallback | Enter");
  const std::unique_ptr<PortRequest> request(static_cast<PortRequest*>(context));
  if (!request) {
    SIP_SERIOUS("Connector::rzDedicatedPortsCallback| NULL parameter recieved");
    return;
  }
  if (result != kGetPortSuccess) {
    SIP_ERROR("Connector::rzDedicatedPortsCallback | Get Port Failed");
  } else if (request->connector) {
    request->connector->rzProcessDedicatedPortsCallback(ports, request->notifier.get());
  }
  SIP_TRACE("Connector::rzDedicatedPortsCallback | Exit");
}

void Connector::rzProcessDedicatedPortsCallback(const RzCSPorts* ports, SipConnectionNotifier* notifier) {
  SIP_TRACE("Connector::rzProcessDedicatedPortsCallback | Enter");
  if (!ports || ports->serverPort == 0) {
    SIP_ERROR("Connector::rzProcessDedicatedPortsCallback | Failed to obtain Ports");
    QueueEventAndNotify(kDedicatedPortsFailedEvent);
  } else if (!MirelConfig_SO::Instance()) {
    SIP_SERIOUS("Connector::rzProcessDedicatedPortsCallback : mirelconfig is NULL");
    m_lastError = kErrNoMemory;
    QueueEventAndNotify(kDedicatedPortsFailedEvent);
  } else if (notifier) {
    usePort(*notifier, ports->serverPort);
    QueueEventAndNotify(kDedicatedPortsReadyEvent);
  }
  SIP_TRACE("Connector::rzProcessDedicatedPortsCallback | Exit");
}
