#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/Export.h"
#include "base/FlatMap.h"
#include "base/Memory.h"
#include "base/Retire.h"
#include "framework/inc/mirelConfig/MirelTypes.h"
#include "imscore/sipcore/inc/IMSListeners.h"
#include "platform/KelNet.h"
#include "sip/inc/connection/DispatcherRecords.h"
#include "sip/inc/connection/SipListeners.h"
#include "sip/inc/dialog/SessionTimerConfig.h"
#include "sip/inc/stack/NotifierTypes.h"
#include "sip/inc/syntax/VeskExceptionCodes.h"

class Connector;
class SipServerConnection;

// An application's endpoint. It listens for requests, wraps each in a SipRequestHandler and hands that to the request
// listener; the services that send requests are made with it.
//
// Order of calls: setRegistration, Open, SetRequestListener and the identities, the services' work, Close, delete. It
// owns its connector, its notifier and the handlers that it lists.
class VESK_API SipRequestProcessor : public SipServerConnectionListener, public vesk::Watchable {
 public:
  VESK_TRACKED(kIms);

  SipRequestProcessor();
  ~SipRequestProcessor() override;

  // The registration and the data connection that the endpoint uses. Optional, and only before Open: by default the
  // normal registration (kMirelNormal), PDP context 0 and no profile.
  void setRegistration(RZ_SIP_MIREL_ID configId, std::uint32_t pdpId, RzDcmProfile* profile);
  RZ_SIP_MIREL_ID configId() const { return m_eMirelConfigId; }
  std::uint32_t pdpId() const { return m_pdpId; }
  RzDcmProfile* dcmProfile() const { return m_dcmProfile; }

  // Listens on a server URI such as "sip:5060"; a further call adds an application identity to the same endpoint.
  // Give the task's SIP port: without a port, the choice is the dispatcher's; a port of 0, or a host, is refused with
  // kErrInvalidArgument. `methodRouting` may be null. 0 (kErrNone) once the endpoint is made, or another
  // VESK_EXCEPTION_CODES value. Whether the dispatcher could listen, the dispatcher reports.
  unsigned int Open(const char* uri, const unsigned char& priority, const char* methodRouting);
  // Withdraws one identity from the dispatcher, or all for null. The endpoint and its handlers stay.
  void Close(const char* featureTag);
  // 1 once Open has succeeded.
  int CheckConnection() const { return m_pSipConectionNotifier != nullptr; }
  // Both are null before Open.
  Connector* connector() const { return m_connector.get(); }
  SipConnectionNotifier* notifier() const { return m_pSipConectionNotifier.get(); }

  void SetLastErrorCode(VESK_EXCEPTION_CODES code);
  VESK_EXCEPTION_CODES GetLastErrorCode() const;

  // --- Requests ---

  void SetRequestListener(IMSRequestListener* listener) { m_pRequestListener = listener; }
  IMSRequestListener* requestListener() const { return m_pRequestListener; }
  void notifyRequest(SipConnectionNotifier* source) override;

  // Takes over a handler that was made elsewhere. 1, or 0 for null.
  int rzAddSipRequestHandler(SipRequestHandler* handler);
  // Ends a listed handler.
  void rzRemoveSipRequestHandler(SipRequestHandler* handler);
  // The handler of the request that this one refers to, such as the INVITE of an ACK, BYE or CANCEL; else null.
  SipRequestHandler* GetParentRequestHandler(SipRequestHandler* handler);

  // --- Session timer: the settings of every service that has none of its own ---

  // 1 enabled; 0 for null, an interval below 90 seconds, an unknown refresh method, or before Open.
  int EnableSessionTimer(const rzSessionTimerConfigParams* settings);
  void DisableSessionTimer();
  rzSessionTimerConfigParams* sessionTimerSettings() { return m_timerSettings ? &*m_timerSettings : nullptr; }

  // --- The notifier's settings. Before Open they fail with kErrGeneral, and give 0 or null ---

  // 1 done, 0 refused.
  int SetConfigurationParams(RzStructAppConfigParams* params);
  int SetRegistrationMode(RzeRegistrationMode mode);
  // RZE_IMS before Open.
  RzeRegistrationMode GetRegistrationMode();
  void SetConfigCalledFlag(int called);
  int GetConfigCalledFlag();
  void ReSetConfigParams();
  void UpdateAppCapability(RZ_APP_CAPABILITY* capability);
  unsigned int GetConnectionNotifierType();

  void SetUEServerPort(unsigned short port);
  void SetUEClientPort(unsigned short port);
  void SetPCSCFServerPort(unsigned short port);
  unsigned short GetUEServerPort();
  unsigned short GetPCSCFServerPort();
  void UpdateSharedConfigServerPorts();

  void SetSipHomeDomainAddress(const char* domain);
  void SetSipPrivateUserId(const char* id);
  void SetSipPublicUserId(const char* id);
  void SetSipDisplayName(const char* name);
  // The texts belong to the notifier.
  const char* GetSipHomeDomainAddress();
  const char* GetSipPrivateUserId();
  const char* GetSipPublicUserId();
  const char* GetSipDisplayName();
  const char* GetSipUserName();
  const char* GetSipRealm();
  const char* GetSipRegistrar();
  const char* GetSipUserPassword();
  unsigned char GetSipUserPasswdLength();

 protected:
  // Each handler keeps `handlerRoom` bytes of room in its own block for what the processor builds on it.
  explicit SipRequestProcessor(std::size_t handlerRoom);

 private:
  // The handlers filed under one SipRequestHandler::requestKey. An older one may be filed under the same address, for a
  // request that is gone.
  struct Filed {
    vesk::Owned<SipRequestHandler> first;
    std::vector<vesk::Owned<SipRequestHandler>> others;
  };

  unsigned int openEndpoint(const char* uri, unsigned char priority, const char* methodRouting);
  unsigned int addIdentity(const char* uri, unsigned char priority, const char* methodRouting);
  void configureNotifier();
  bool admit(SipRequestHandler& handler, SipRequestHandler* parent, rzErrorCodes code);
  // Null when it is not filed there.
  static vesk::Owned<SipRequestHandler>* entryIn(Filed& filed, const SipRequestHandler& handler);
  SipRequestHandler* findHandler(const SipConnection* request) const;
  SipRequestHandler* handlerFor(SipServerConnection& request);
  SipConnectionNotifier* notifierFor(const char* operation);
  SipConnectionNotifier* notifierOrLog(const char* operation) const;
  SipConnectionNotifier* notifierToSet(const char* operation, bool hasInput);

  std::unique_ptr<Connector> m_connector;
  vesk::Owned<SipConnectionNotifier> m_pSipConectionNotifier;
  vesk::FlatMap<const void*, Filed> m_handlers;
  IMSRequestListener* m_pRequestListener = nullptr;
  VESK_EXCEPTION_CODES m_lastError = kErrNone;
  std::optional<rzSessionTimerConfigParams> m_timerSettings;
  RZ_SIP_MIREL_ID m_eMirelConfigId = kMirelNormal;
  std::uint32_t m_pdpId = 0;
  RzDcmProfile* m_dcmProfile = nullptr;
  const std::size_t m_handlerRoom = 0;
};
