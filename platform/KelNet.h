#pragma once

// Addresses, name resolution and network profiles (the platform's sockets).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/KelApi.h"

class networkBaseHandler;

// A data connection of the device. Opaque to the library.
struct RzDcmProfile;

// The kinds of address, for KelNetAddr::type and wherever the platform answers with an IP type.
inline constexpr uint32_t kKelIpUnknown = 0;
inline constexpr uint32_t kKelIpV4 = 1;
inline constexpr uint32_t kKelIpV6 = 2;

struct KelNetAddr {
  uint32_t type = kKelIpUnknown;
  uint8_t bytes[16] = {};  // in network order; an IPv4 address takes the first four

  // Compared as one block, which has no padding: a member-wise comparison goes byte by byte.
  bool operator==(const KelNetAddr& other) const { return std::memcmp(this, &other, sizeof other) == 0; }
};
static_assert(sizeof(KelNetAddr) == 20);

struct KelnetNetAddr {
  KelNetAddr address;
  uint16_t port = 0;

  bool operator==(const KelnetNetAddr&) const = default;
};

inline constexpr size_t kKelAddressTextSize = 46;

// The address of an IPv4 or IPv6 literal without brackets; of type kKelIpUnknown for any other text.
KEL_API KelNetAddr rzKelInetPton(const char* text);

// Writes the address as text; an empty text when it has no type or does not fit.
KEL_API void rzKelInetNtop(const KelNetAddr& address, char* buffer, size_t size);

// The answer to a query: `count` addresses, valid during the call only; none when the name is unknown.
using KelDnsCallback = void (*)(const KelNetAddr* addresses, uint32_t count, void* userData);

// True when the query is accepted: the callback then comes exactly once, unless it is cancelled.
KEL_API bool rzKelHostResolveByName(const char* host, KelDnsCallback callback, void* userData, RzDcmProfile* profile);

// Cancels the queries that were made with these values.
KEL_API void rzKelCancelHostResolveByName(const char* host, KelDnsCallback callback, void* userData,
                                          RzDcmProfile* profile);

enum class KelNetMode : uint32_t { kStream = 1, kLoopback = 2 };

// One socket. The caller owns the record and keeps it in place from rzKelNetOpen to rzKelNetClose; no event names it
// after that.
struct NetConnProfile {
  KelNetAddr remoteAddress;
  uint16_t remotePort = 0;
  uint16_t localPort = 0;  // 0: any
  KelNetMode protocol = {};
  KelNetMode socketType = {};
  uint16_t bufferSize = 0;  // how much the caller expects to receive at once
  uint32_t keepOpen = 0;
  uint16_t waitingLength = 0;  // set by the platform before it announces data
  uint32_t pdpId = 0;
  uint32_t frameworkPort = 0;  // the port that gets the socket's events; 0: `handler` gets them
  networkBaseHandler* handler = nullptr;
};
static_assert(offsetof(NetConnProfile, waitingLength) == 40 && offsetof(NetConnProfile, frameworkPort) == 48 &&
              offsetof(NetConnProfile, handler) == 56);

// What a receive tells about its bytes. In a network-data record the bytes follow it.
struct KelNetReceiveInfo {
  KelnetNetAddr peer;
  uint16_t length = 0;
  uint8_t* data = nullptr;  // the platform's buffer, after rzKelNetRecvBuff
};
static_assert(sizeof(KelNetReceiveInfo) == 40 && offsetof(KelNetReceiveInfo, length) == 24 &&
              offsetof(KelNetReceiveInfo, data) == 32);

inline constexpr int kKelNetOk = 0;
inline constexpr int kKelNetFailed = 1;

inline constexpr int kKelNetStatusClosed = 0;
inline constexpr int kKelNetStatusConnecting = 1;
inline constexpr int kKelNetStatusOpen = 2;

inline constexpr int kKelNetOptionSendBuffer = 3;

// All but rzKelNetGetStatus answer kKelNetOk or kKelNetFailed.

// A loopback profile is open at once. A stream reports kKelMsgSocketConnected or kKelMsgSocketClosed later.
KEL_API int rzKelNetOpen(NetConnProfile* profile);
KEL_API int rzKelNetClose(NetConnProfile* profile);
KEL_API int rzKelNetGetStatus(const NetConnProfile* profile);
KEL_API int rzKelNetSetSockOpt(NetConnProfile* profile, int option, const void* value, uint32_t size);
KEL_API int rzKelNetSendData(NetConnProfile* profile, const void* data, uint16_t length);

// Copies the waiting bytes. `length` is the room in `buffer` on entry and the number of bytes received on return.
KEL_API int rzKelNetReceiveData(NetConnProfile* profile, void* buffer, uint16_t* length, KelNetReceiveInfo* info);

// Lends the waiting bytes until rzKelNetReleaseBuff, which may be called with a null buffer and with a profile that was
// closed and freed in between.
KEL_API int rzKelNetRecvBuff(NetConnProfile* profile, uint8_t** buffer, uint16_t* length, KelNetReceiveInfo* info);
KEL_API void rzKelNetReleaseBuff(NetConnProfile* profile, uint8_t* buffer);
