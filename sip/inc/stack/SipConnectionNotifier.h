#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Export.h"
#include "framework/coreutils/LoopbackLink.h"
#include "framework/inc/mirelConfig/MirelTypes.h"
#include "platform/KelConfig.h"
#include "platform/KelNet.h"
#include "sip/inc/connection/DispatcherRecords.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/stack/ConnectionIndex.h"
#include "sip/inc/stack/NotifierTypes.h"
#include "sip/inc/syntax/SipServerURI.h"

class SipServerConnection;
class VeskSipLib;

// The form of the URI that a notifier was opened with.
using RZ_SIP_SERVERURI_TYPE = SipServerURI::Mode;

// An application's listening endpoint: its identity and ports, its registration with the dispatcher, and the requests
// that it has received. Connector::open makes one, and the caller deletes it, which it may do from inside any listener.
// The connections that are still in use then pass to the stack's dummy notifier.
//
// Texts that are returned belong to the notifier and are empty when not set. Setters cut a text that is too long for
// its field, and ignore null.
class VESK_API SipConnectionNotifier : public SipConnection {
 public:
  SipConnectionNotifier();
  ~SipConnectionNotifier() override;

  // Leaves the dispatcher for good. The notifier keeps its connections until it is deleted.
  void close() override;

  // --- Receiving requests ---

  void setListener(SipServerConnectionListener* listener);
  SipServerConnectionListener* serverListener() const { return m_serverListener.get(); }
  // Inside notifyRequest the request being announced, at other times the newest one; null when there is none. Whoever
  // takes a request answers it and ends with closeAndRelease.
  SipServerConnection* acceptAndOpen();

  // --- The user's identity ---

  // Takes the fields that are not empty and are acceptable. 1, or 0 for null.
  int SetConfigurationParams(const RzStructAppConfigParams* params);
  // Forgets the whole identity.
  void ReSetConfigurationParams() { m_user = {}; }
  // Forgets what a registration has established: home domain, public and private identity, and P-Associated-URI.
  void ReSetConfigParams();
  // Once the application has chosen the public identity (1), P-Associated-URI no longer replaces it.
  void SetConfigCalledFlag(int isSet) { m_isPublicIdChosen = isSet != 0; }
  int GetConfigCalledFlag() const { return m_isPublicIdChosen ? 1 : 0; }

  // Of a name-addr it keeps the URI.
  void SetSipPublicUserId(const char* identity);
  void SetSipPrivateUserId(const char* identity);
  void SetSipHomeDomainAddress(const char* domain);
  void SetSipDisplayName(const char* name);

  // These four fill in what is missing, as the registration mode says. The first is null without a configuration store.
  const char* GetSipPublicUserId();
  const char* GetSipPrivateUserId();
  const char* GetSipHomeDomainAddress();
  const char* GetSipRealm();
  const char* GetSipDisplayName() const { return m_user.displayName.bytes; }
  const char* GetSipUserName() const { return m_user.userName.bytes; }
  const char* GetRegistrar() const { return m_user.registrar.bytes; }
  // The password may hold any bytes: read it with its length.
  const char* GetSipUserPassword() const { return m_user.password.bytes; }
  unsigned char GetSipUserPasswdLength() const { return m_user.passwordLength; }

  // --- Registration and data connection ---

  // 1, or 0 when RZE_IMS cannot read its secure ports.
  int SetRegistrationMode(RzeRegistrationMode mode);
  RzeRegistrationMode GetRegistrationMode() const { return m_registrationMode; }
  void SetMirelConfigId(RZ_SIP_MIREL_ID id);
  RZ_SIP_MIREL_ID GetMirelConfigId() const { return static_cast<RZ_SIP_MIREL_ID>(m_app.configId); }
  void SetDCMProfileId(RzDcmProfile* profile);
  RzDcmProfile* dcmProfile() const { return m_dcmProfile; }
  void SetPDPID(unsigned int id);
  std::uint32_t pdpId() const { return m_app.pdpId; }
  // kKelIpV4, kKelIpV6 or kKelIpUnknown.
  std::uint32_t GetIPAdressType() const;
  const char* getLocalAddress();

  // --- Ports ---

  // The configured SIP port.
  unsigned short getLocalPort();
  void SetUEServerPort(unsigned short port) { m_ports.ueServer = port; }
  unsigned short GetUEServerPort() const { return m_ports.ueServer; }
  void SetUEClientPort(unsigned short port) { m_ports.ueClient = port; }
  unsigned short GetUEClientPort() const { return m_ports.ueClient; }
  // Also becomes the registration's outbound proxy port.
  void SetPCSCFServerPort(unsigned short port);
  unsigned short GetPCSCFServerPort() const;
  unsigned short pcscfClientPort() const { return m_ports.pcscfClient; }
  unsigned short oldSaUeClientPort() const { return m_ports.oldSaUeClient; }
  unsigned short oldSaPcscfClientPort() const { return m_ports.oldSaPcscfClient; }
  // Takes the ports of the security associations (3GPP TS 33.203) from the registration's shared record.
  void UpdateSharedConfigServerPorts();

  // --- Settings for the notifier's connections ---

  void rzSipSetSessionTimerEnable(int isEnabled) { m_isSessionTimerEnabled = isEnabled != 0; }
  bool isSessionTimerEnabled() const { return m_isSessionTimerEnabled; }
  // In seconds; 0 is ignored.
  void rzSipSetSessionTerminateTimeout(unsigned short seconds);
  unsigned short sessionTerminateTimeout() const { return m_sessionTerminateTimeout; }
  // The application's extra headers, of which the first ten count.
  void setAppSpecificHeaders(std::vector<vesk::AppSpecificHeader> headers) { m_appHeaders = std::move(headers); }
  std::span<const vesk::AppSpecificHeader> appSpecificHeaders() const { return m_appHeaders; }

  // --- What the dispatcher routes by. It learns of a change with the next registration. ---

  void rzSipSetAppType(RZ_SIP_SERVERURI_TYPE type) { m_uriType = type; }
  RZ_SIP_SERVERURI_TYPE GetConnectionNotifierType() const { return m_uriType; }
  void rzSipSetAppIdentity(const char* identity);
  const char* rzGetAppIdentity() const { return m_app.appIdentity; }
  // Whether `text` contains one of the first five identities that were set.
  bool IsAppIdPresent(const char* text) const;
  void rzSipSetAppPriority(const unsigned char& priority) { changeApp().priority = priority; }
  // 1, or 0 for null.
  int SetMethodBasedRouting(const char* routedMethod);
  // Takes "Name:value", with or without quotes around it.
  void setGenericHeaderBasedRoutingValue(const char* text);
  void rzSipSetCNIndexInDispAppInfo(unsigned int index) { changeApp().notifierIndex = index; }
  void rzSipSetMafAttrs() {
    if (m_app.attribute != vesk::kRecordAttribute) changeApp().attribute = vesk::kRecordAttribute;
  }
  void rzSipSetPortNum(int port) override { changeApp().port = static_cast<std::uint16_t>(port); }
  void rzSipSetRemoteAddress(const char* address) override;
  // A listening URI's other parameters have no effect.
  void rzSipSetParamNameVal(const char* parameters) override;
  void rzSipSetDispAppInfo(const AppInformation_t* app);
  // Whoever holds the block may change it at any time, so from now on every record copies it whole.
  AppInformation_t* rzSipGetDispAppInfo() {
    m_isAppHandedOut = true;
    return &m_app;
  }
  // The block as the library reads it, and a number that changes whenever it may have changed but for its Call-ID: no
  // two blocks that differ elsewhere have the same number, in this notifier or another. 0 once the block has been
  // handed out.
  const AppInformation_t& dispatcherApp() const { return m_app; }
  std::uint64_t dispatcherAppVersion() const { return m_isAppHandedOut ? 0 : m_appVersion; }
  // Whether each byte of the block's remote address is 0, as it is until one is set; false once the block has been
  // handed out.
  bool isDispatcherRemoteAddressBlank() const { return !m_isAppHandedOut && m_isRemoteAddressBlank; }
  // The Call-ID of the next routing record, which changes with every call: it leaves the version as it is and counts
  // its own changes instead.
  void setDispatcherCallId(std::string_view callId);
  std::uint64_t dispatcherCallIdChanges() const { return m_callIdChanges; }

  // --- The dispatcher ---

  // Opens the link to the dispatcher and registers the current identity.
  void rzSipInitAndRegisterWithDispatcher();
  void rzSipInitServerConnProfile();
  NetConnProfile* rzSipGetDispConnProfile() { return m_dispatcherLink.profile(); }
  bool isDispatcher(const KelnetNetAddr* sender) const { return m_dispatcherLink.isFromPeer(sender); }
  // Registers one more identity, which the caller has just set. Ten are remembered for deregistration.
  void rzSipRegisterWithDispatcher(const char* featureTag);
  // Null deregisters all.
  void rzSipDeRegisterWithDispatcher(const char* featureTag);
  // An empty place in the list holds nothing. A closed notifier has no list, which reads as a list without places.
  std::span<const std::optional<vesk::RegisteredApp>> registeredApps() const;
  // The first feature tag has to be a registered identity. Both tags are escaped in place.
  void UpdateAppCapability(RZ_APP_CAPABILITY* capability);
  // 1 when sent.
  int rzSipSendPendingTransCount(unsigned short count);
  // 1 when a received request has a transaction on the port, else 0.
  int rzSipFetchPendingTransCount(unsigned short ueClientPort) const;

  // --- The list of received requests ---

  // The list owns a connection until that is closed. False for null.
  bool rzSipAddServerConn(SipServerConnection* connection);
  SipServerConnection* rzSipCreateServerConnAndAddToList();
  void rzSipRemoveServerConnection(SipServerConnection* connection);
  bool rzSipIsServerConnPresent(const SipServerConnection* connection) const;
  // The received requests that it holds, refused ones included: those that wait for their answer, and those whose
  // transaction still absorbs repetitions. Beyond this many, a new request is turned away. One that lingers for its
  // repeats keeps about 3 KB, the dispatcher's copy of its answer included.
  static constexpr std::size_t kMostHeldRequests = 10240;
  // An INVITE counts for two: its transaction waits for the ACK of its answer and keeps the request whole, about 7 KB.
  static constexpr std::size_t kHeldWeightOfInvite = 2;
  // While other source addresses hold requests too, one holds at most this share of them, so that one peer's flood
  // leaves room for other callers.
  static constexpr std::size_t kSourcesSharingHeldRequests = 4;
  // Once they are all taken, an address that holds no more than a 64th of them still gets in, until an eighth more
  // are held.
  static constexpr std::size_t kPartsOfTableForALightSource = 64;
  static constexpr std::size_t kPartsOfTableInReserve = 8;
  // A lower bound than the default, so that a test can fill the table with a few requests.
  void limitHeldRequests(std::size_t most) { m_mostHeldRequests = most; }
  // Whether the listed request is one more than the notifier holds, or than its source may hold.
  bool isBeyondHeldRequests(const SipServerConnection& request) const;
  // Files a listed connection under the Call-ID that it has now, and gives the list's copy of it; null when the
  // connection is not listed.
  const vesk::SharedText* refile(SipServerConnection& connection);
  SipServerConnection* rzSipGetAnyServerConn() const { return m_requests.oldest(); }
  // The listed requests of one Call-ID, the oldest first; the view ends with the next change of the list.
  using RequestsOfCall = vesk::ConnectionIndex<SipServerConnection>::CallMembers;
  RequestsOfCall requestsOfCall(std::string_view callId) const { return m_requests.withCallId(callId); }
  int rzSipGetServerCountByCallId(const char* wanted) const;
  SipServerConnection* rzSipGetSipServerConnByTimerId(int timerId) const;
  // Moves the listed connections to `other`. With null they have no notifier, and become the caller's.
  void rzSipUpdateNotifierInServerConnList(SipConnectionNotifier* other);
  void rzSipTerminateAllServerConnTransactions();
  void rzSipClearListenerPointer(SipConnectionListener* gone);
  void ClearDialogPointerInConns(SipDialog* dialog);
  // Empties the list into that of the dummy notifier. Without one to take them, the connections are deleted.
  void rzSipCleanAllNodes();
  // Deletes the listed connections.
  void rzSipCleanAllServerConnections();
  void rzSipPrintLinkList() const;

  // --- For the stack ---

  void markAsDummy() { m_isDummy = true; }
  bool isDummy() const { return m_isDummy; }

  // Opens the transaction of a listed request, does what its method calls for, and tells `listener` (when null, the
  // notifier's own) at most once. A request that fails on the way is answered and released. `matching` is the
  // connection that the request relates to, or null.
  void rzSipProcessIncomingRequest(SipServerConnection* request, SipServerConnectionListener* listener,
                                   SipConnection* matching);
  // Readies a response for sending, opening the transaction if need be. False when there is nowhere to send it.
  bool rzSipInitResponse(SipServerConnection* request, int statusCode);
  // The listed request of which `request` is a retransmission.
  SipServerConnection* rzSipFindExistingConnection(SipServerConnection* request) const;
  // The same among the listed requests of its call, which the caller has found.
  SipServerConnection* findExistingConnection(const SipServerConnection& request, RequestsOfCall call) const;
  // The connection that an ACK, CANCEL, PRACK or other request in a dialog relates to.
  SipConnection* rzSipFindMatchingServerConn(SipConnection* request) const;
  SipConnection* findMatchingServerConn(SipConnection& request, RequestsOfCall call) const;
  static bool rzSipCheckACKMacthingServerConn(SipConnection* invite, SipConnection* ack);
  // Whether the RAck names the last reliable provisional response to the INVITE (RFC 3262, section 3).
  bool rzSipValidatePrackRequest(const SipConnection* invite, const SipConnection* prack) const;

 private:
  // The block, for a change of it: it takes a new version.
  AppInformation_t& changeApp();
  static std::uint64_t takeAppVersion();

  static constexpr std::size_t kMaxRegisteredApps = 10;
  static constexpr std::size_t kMaxKnownIdentities = 5;
  static constexpr std::size_t kMaxPasswordLength = 60;
  static constexpr unsigned short kDefaultSessionTerminateTimeout = 32;

  using AppList = std::array<std::optional<vesk::RegisteredApp>, kMaxRegisteredApps>;

  // Fixed fields, so that a text that was handed out never dangles.
  struct User {
    KelText<100> publicId;
    KelText<100> privateId;
    KelText<60> displayName;
    KelText<60> homeDomain;
    KelText<100> registrar;
    KelText<100> userName;
    KelText<60> realm;
    KelText<kMaxPasswordLength + 1> password;
    std::uint8_t passwordLength;
  };

  struct Ports {
    std::uint16_t ueServer = 0;
    std::uint16_t ueClient = 0;
    std::uint16_t pcscfServer = 0;
    std::uint16_t pcscfClient = 0;
    std::uint16_t oldSaUeClient = 0;
    std::uint16_t oldSaPcscfClient = 0;
  };

  void onRetiring() override;
  void handOverConnections();
  void loadSystemIdentity();
  void takeSecurePorts(const KelSharedRegConfig& record);
  void takePassword(const RzStructAppConfigParams& params);
  bool asksPlatformForIdentity() const;

  VeskSipLib* stackForOpenLink(const char* operation);
  void rememberApp(const char* id);
  void leaveDispatcher();

  // Lists a connection whose held share is set.
  void list(SipServerConnection& connection);
  // This one's list being empty.
  void takeAllRequests(SipConnectionNotifier& previous);
  bool unlist(SipServerConnection* connection);
  SipConnection* matchListed(SipServerConnection& listed, SipConnection& request) const;
  void announce(SipServerConnection& request, SipServerConnectionListener* listener, SipConnection* matching);

  User m_user{};
  bool m_isPublicIdChosen = false;
  RzeRegistrationMode m_registrationMode = RZE_IMS;
  RzDcmProfile* m_dcmProfile = nullptr;
  char m_localAddress[kKelAddressTextSize] = {};
  Ports m_ports;
  bool m_isSessionTimerEnabled = true;
  unsigned short m_sessionTerminateTimeout = kDefaultSessionTerminateTimeout;
  std::vector<vesk::AppSpecificHeader> m_appHeaders;

  RZ_SIP_SERVERURI_TYPE m_uriType = SipServerURI::kInvalid;
  AppInformation_t m_app{};
  std::uint64_t m_appVersion = takeAppVersion();
  bool m_isAppHandedOut = false;
  // Kept by the two setters that write the remote address of the block.
  bool m_isRemoteAddressBlank = true;
  std::uint64_t m_callIdChanges = 0;
  std::vector<std::string> m_knownIdentities;
  std::optional<AppList> m_pAppIdListStruct = AppList();
  vesk::LoopbackLink m_dispatcherLink;
  bool m_isDummy = false;

  vesk::ListenerRef<SipServerConnectionListener> m_serverListener;
  vesk::ConnectionIndex<SipServerConnection> m_requests;
  // The weight of the listed requests, in all and from each source address by the key of the address.
  std::size_t m_heldWeight = 0;
  std::unordered_map<std::size_t, std::size_t> m_heldFromSource;
  std::size_t m_mostHeldRequests = kMostHeldRequests;
  SipServerConnection* m_currentRequest = nullptr;
};
