#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/Export.h"
#include "base/Memory.h"
#include "imscore/inc/RzeSipSessionEventType.h"
#include "imscore/sipcore/inc/rzErrorCodes.h"
#include "platform/KelNet.h"

class CommonComponentsBase;
class RequestHandler;
class SessionHolder;
class SessionService;

// Chooses how a session's outcomes become events.
enum RzeQoSProfileMode : std::int32_t {
  kQoSModeNotSet = -1,
  kQoSIetfPreconditions = 0,  // the maps of an IETFSessionSdpHandler
  kQoSPeerPreconditions = 1,  // like any other value, it leaves the maps as they are
  kQoSNone = 3,               // the holder's own maps
};

// Takes the place of a holder's own event maps, and sees the SDP that goes with each message.
class VESK_API SessionSdpHandler {
 public:
  VESK_TRACKED(kIms);

  virtual ~SessionSdpHandler() = default;

  // Fetches the local address. 0 done, -1 failed or called before.
  virtual signed char init();
  // The event to raise, or kEventNone. `sdp` may be null.
  virtual RzeSipSessionEventType processRequest(rzErrorCodes code, const char* sdp, RequestHandler* handler) = 0;
  virtual RzeSipSessionEventType processResponse(rzErrorCodes code, const char* sdp) = 0;

  void SetQoSMode(RzeQoSProfileMode mode) { m_eQoSProfileMode = mode; }
  RzeQoSProfileMode qosMode() const { return m_eQoSProfileMode; }
  const char* localAddress() const { return m_localAddress ? m_localAddress->data() : nullptr; }

 protected:
  explicit SessionSdpHandler(SessionHolder& holder) : m_holder(holder) {}

  SessionHolder& holder() const { return m_holder; }

 private:
  SessionHolder& m_holder;
  std::optional<std::array<char, kKelAddressTextSize>> m_localAddress;
  RzeQoSProfileMode m_eQoSProfileMode = kQoSModeNotSet;
};

// The maps of a session with preconditions (RFC 3312). They raise fewer events than the holder's own: none for a failed
// re-INVITE, a 403 or an uncancelled 487 to the INVITE, or an uncommon provisional response.
class VESK_API IETFSessionSdpHandler : public SessionSdpHandler {
 public:
  explicit IETFSessionSdpHandler(SessionHolder& holder) : SessionSdpHandler(holder) {}

  RzeSipSessionEventType processRequest(rzErrorCodes code, const char* sdp, RequestHandler* handler) override;
  RzeSipSessionEventType processResponse(rzErrorCodes code, const char* sdp) override;
};

// Turns the requests and responses of one INVITE into session events. It is a part of the SessionService that sent the
// INVITE, or of the RequestHandler that received it; components have no need to call it.
class VESK_API SessionHolder {
 public:
  explicit SessionHolder(SessionService* owner);
  explicit SessionHolder(RequestHandler* owner);
  SessionHolder(const SessionHolder&) = delete;
  SessionHolder& operator=(const SessionHolder&) = delete;

  CommonComponentsBase& owner() const { return m_owner; }
  bool belongsToSession() const { return m_belongsToSession; }

  void SetQoSMode(RzeQoSProfileMode mode);
  RzeQoSProfileMode qosMode() const { return m_eQoSProfileMode; }
  // Without an SDP handler nobody reads the `sdp` arguments.
  bool readsSdp() const { return m_pSessionSdpHandler != nullptr; }

  // Raises the request's event for the listeners of `source`, or else closes `handler`.
  void processRequest(rzErrorCodes code, const char* sdp, RequestHandler* handler, void* source, const char* dialogId);
  // 1 when an event was raised, 0 when not.
  int processResponse(rzErrorCodes code, const char* sdp, void* source, const char* dialogId);

  // The holder's own maps.
  RzeSipSessionEventType GetEventForRequestCode(rzErrorCodes code) const;
  static RzeSipSessionEventType GetEventForResponseCode(rzErrorCodes code);

 private:
  void dropSdpHandler();
  void createSdpHandler();
  bool canRaise(const char* operation, const void* source) const;

  CommonComponentsBase& m_owner;
  const bool m_belongsToSession;
  std::unique_ptr<SessionSdpHandler> m_pSessionSdpHandler;
  RzeQoSProfileMode m_eQoSProfileMode = kQoSModeNotSet;
};
