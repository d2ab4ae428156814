#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Export.h"
#include "base/FlatMap.h"
#include "base/Memory.h"
#include "base/Weak.h"
#include "framework/inc/mirelConfig/MirelTypes.h"
#include "platform/KelNet.h"
#include "sip/inc/connection/SipGenericStackEventQueue.h"
#include "sip/inc/connection/SipListeners.h"
#include "sip/inc/syntax/SipConnParams.h"
#include "sip/inc/syntax/VeskExceptionCodes.h"

class Connector;
class VeskSipLib;

struct rzSipConnectorInitParams {
  const char* uri = nullptr;  // at most 512 characters
  // The others matter for a listening URI only.
  std::uint8_t priority = 0;
  RZ_SIP_MIREL_ID configId = kMirelNormal;
  std::uint32_t pdpId = 0;
  RzDcmProfile* dcmProfile = nullptr;
};

class VESK_API SipConnectorEventListener : public vesk::Listening<SipConnectorEventListener> {
 public:
  virtual ~SipConnectorEventListener() = default;

  // An event is waiting: read it with getConnectorEvent.
  virtual void notifyConnectorEvent(Connector* connector) = 0;
};

// The answer of the service that hands out dedicated ports.
enum eGETPORT_MSG : std::int32_t { kGetPortSuccess = 0, kGetPortFailure = 1 };

struct RzCSPorts {
  std::uint16_t clientPort = 0;
  std::uint16_t serverPort = 0;  // the notifier uses this one in both roles
};

// Opens SIP endpoints by their URI. A listening URI (`sip:5060`, `sip:*;type="..."`, or `sip:` to ask for dedicated
// ports) gives a SipConnectionNotifier; the sip, sips or tel URI of a peer gives a SipClientConnection.
class VESK_API Connector : public vesk::Watchable {
 public:
  VESK_TRACKED(kSip);

  enum ConnectionType : int { kClientUri = 0, kServerUri = 1, kInvalidUri = 2 };

  // The context of rzDedicatedPortsCallback. Whoever asks for the ports makes it with `new`; the callback deletes it.
  struct PortRequest {
    VESK_TRACKED(kSip);

    vesk::Weak<Connector> connector;
    vesk::Weak<SipConnectionNotifier> notifier;
  };

  Connector();
  // Closes the client connections that are still open.
  ~Connector();

  // A notifier belongs to the caller. A client connection stays with the connector until close(). Requests of
  // `routingMethod`, if one is given, are routed to the notifier. Null on failure, with the last error
  //   kErrInvalidArgument       for a malformed URI, or one with more than 99 characters of parameters,
  //   kErrUnsupportedScheme, kErrUnsupportedTransport or kErrTooLong,
  //   kErrGeneral               when there are ten notifiers already,
  //   kErrNoMemory              also when the library is not running.
  SipConnection* open(const rzSipConnectorInitParams* params, const char* routingMethod);
  // Takes a URI apart into `params`.
  ConnectionType rzSipDetermineConnectionType(const char* uri, rzSipConnParams* params);
  // The URI of the last open().
  const char* connectionUri() const { return m_connectionUri.c_str(); }

  SipClientConnection* newClientConn();
  // Takes over a connection that was made elsewhere.
  void addClientConn(SipClientConnection* connection);
  // Closes one of the connector's connections, which goes once its transactions have ended. Others are left alone.
  void close(SipClientConnection* connection);
  // Deletes the connector's connections, abandoning their transactions.
  void rzCleanClientConnList();
  void rzSipPrintLinkList() const;

  // The events are those about dedicated ports. Null also drops the ones that have not been read.
  void setConnectorEventListener(SipConnectorEventListener* listener);
  void QueueEventAndNotify(VESK_SIP_GENERIC_STACK_EVENT event);
  // Takes the oldest event; kNoStackEvent when there is none.
  VESK_SIP_GENERIC_STACK_EVENT getConnectorEvent();

  static void rzDedicatedPortsCallback(eGETPORT_MSG result, const RzCSPorts* ports, void* context);
  void rzProcessDedicatedPortsCallback(const RzCSPorts* ports, SipConnectionNotifier* notifier);

  void VeskSetLastErrorCode(VESK_EXCEPTION_CODES code) { m_lastError = code; }
  VESK_EXCEPTION_CODES rzSipGetLastErrorCode() const { return m_lastError; }
  // The application's view: kErrNoMemory reads as kErrGeneral.
  VESK_EXCEPTION_CODES GetLastErrorCode() const { return m_lastError == kErrNoMemory ? kErrGeneral : m_lastError; }

  static int rzSipInitVeskSip() { return 0; }

 private:
  struct OpenClient {
    std::uint64_t serial = 0;
    vesk::Weak<SipClientConnection> connection;  // null when it was ended behind the connector's back
  };

  SipConnection* fail(VESK_EXCEPTION_CODES code, const char* reason);
  SipConnection* openNotifier(VeskSipLib& stack, const rzSipConnParams& uri, const rzSipConnectorInitParams& params,
                              const char* routingMethod);
  SipConnection* openClient(VeskSipLib& stack, const rzSipConnParams& uri);
  // Null when the connection is not the connector's, or is gone.
  SipClientConnection* take(SipClientConnection* connection);
  // The connections as they were handed over, the oldest first, also those that are gone.
  std::vector<SipClientConnection*> inOrder() const;

  std::string m_connectionUri;
  vesk::FlatMap<SipClientConnection*, OpenClient> m_clients;
  std::uint64_t m_nextSerial = 0;
  vesk::StackEvents<SipConnectorEventListener> m_events;
  VESK_EXCEPTION_CODES m_lastError = kErrNone;
};
