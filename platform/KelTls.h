#pragma once

// TLS client sessions over stream profiles. While a session is connected, what is sent and received on its profile
// passes through it. After the session the profile carries nothing more.

#include <cstdint>

#include "platform/KelNet.h"

enum eTLS_STATUS : uint32_t {
  TLS_STATUS_FAILED = 1,
  TLS_STATUS_CONNECTED = 3,
  TLS_STATUS_CLOSED = 6,
  TLS_STATUS_ALERT = 7,
};

inline constexpr uint32_t kKelTlsInfoAlert = 2;

// The levels of an alert: the session is over, or it waits to be told to go on.
inline constexpr uint32_t kKelTlsAlertFatal = 1;
inline constexpr uint32_t kKelTlsAlertSuspended = 2;

// The bits of an alert's mask.
inline constexpr uint32_t kKelTlsAlertUntrustedChain = 0x1;
inline constexpr uint32_t kKelTlsAlertWrongName = 0x2;
inline constexpr uint32_t kKelTlsAlertProtocol = 0x4;

struct rzKelTlsStatusInfo {
  uint32_t kind = 0;  // kKelTlsInfoAlert, or 0 when there is nothing to tell
  uint32_t level = 0;
  uint32_t mask = 0;
};

// The caller owns the record and keeps it in place from rzKelTlsNewSession to rzKelTlsReleaseSess.
struct KelTlsSessProfile {
  using StatusCallback = void (*)(KelTlsSessProfile* session, eTLS_STATUS status, rzKelTlsStatusInfo info,
                                  void* userData);

  NetConnProfile* connection = nullptr;  // connected
  uint32_t mode = 0;                     // the operator's choice of cipher suites
  // The name or IP address that the server has to prove. The platform sends a name in the handshake, and verifies the
  // certificate's chain and name before it reports TLS_STATUS_CONNECTED.
  char serverName[256] = {};
  void* userData = nullptr;
  StatusCallback callback = nullptr;  // may close and release the session
};

inline constexpr uint32_t TLS_CONTROL_SESS_CONTINUE = 1;

// The results of the functions below.
inline constexpr int kKelTlsOk = 0;
inline constexpr int kKelTlsRefused = -3;

// Each successful call of the first is matched by one of the second.
KEL_API int rzKelTlsInitialize();
KEL_API int rzKelTlsUninitialize();

KEL_API int rzKelTlsNewSession(KelTlsSessProfile* session);

// Starts the handshake, whose outcome the callback reports.
KEL_API int rzKelTlsConnect(KelTlsSessProfile* session);
KEL_API int rzKelTlsCntlSess(KelTlsSessProfile* session, uint32_t control);

// No callback follows either.
KEL_API int rzKelTlsClose(KelTlsSessProfile* session);
KEL_API int rzKelTlsReleaseSess(KelTlsSessProfile* session);
