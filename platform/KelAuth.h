#pragma once

// The SIM's answer to an authentication challenge: IMS AKA (RFC 3310, RFC 4169) or CAVE.

#include <cstdint>

#include "platform/KelApi.h"

enum rze_auth_algo : uint32_t {
  kKelAuthAkaV1 = 1,
  kKelAuthAkaV2 = 2,
  kKelAuthCave = 3,
};

enum eAUTH_MSG : uint32_t {
  kKelAuthResponse = 0,  // the result holds the response
  kKelAuthFailed = 1,
  kKelAuthResynchronise = 2,    // the result holds the AUTS
  kKelAuthNetworkRejected = 3,  // the challenge is not authentic; there may be no result
};

// The platform's; valid during the callback only.
struct RzAuthResult {
  const uint8_t* auts;
  uint32_t autsLength;
  const uint8_t* response;  // AKAv1: RES. AKAv2: the derived password, before Base64
  uint32_t responseLength;
};

struct RzAUTHUserData {
  void* owner;
  void (*callback)(eAUTH_MSG outcome, RzAuthResult* result, void* owner);

  bool operator==(const RzAUTHUserData&) const = default;
};

inline constexpr uint32_t kKelAkaRandSize = 16;
inline constexpr uint32_t kKelAkaAutnSize = 16;
inline constexpr uint32_t kKelCaveRandSize = 3;

struct KelAuthRequest {
  rze_auth_algo algorithm;
  uint32_t isCave;
  const uint8_t* rand;
  uint32_t randLength;
  const uint8_t* autn;  // null for CAVE
  uint32_t autnLength;
  const char* label;  // what AKAv2 derives its password from; else null
  uint32_t labelLength;
  RzAUTHUserData userData;
};
static_assert(sizeof(void*) != 8 || sizeof(KelAuthRequest) == 72);

inline constexpr int WT_AKA_AUTH_FAILURE = 1;

// Copies the request. Unless the result is WT_AKA_AUTH_FAILURE, the callback follows exactly once.
KEL_API int rzKelGetAuthenticationInfo(const KelAuthRequest* request);

// No callback follows for the requests that were made with this user data. Harmless when there are none.
KEL_API void rzKelCancelAuthenticationInfo(const RzAUTHUserData* userData);
