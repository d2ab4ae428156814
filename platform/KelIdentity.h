#pragma once

// Who and where the device is.

#include <cstddef>
#include <cstdint>

#include "platform/KelNet.h"

// Texts that the platform keeps; null when the device has none.
KEL_API const char* rzKelGetPublicUID();
KEL_API const char* rzKelGetPrivateUID();
KEL_API const char* rzKelGetHNDomain();
KEL_API const char* rzKelGetDeviceIMEI();

inline constexpr int32_t RZ_INVALID_IMSI = -1;
inline constexpr int32_t kKelImsiBased = 0;
inline constexpr int32_t kKelMinBased = 1;
inline constexpr int32_t kKelIrmBased = 2;

// The subscriber's identity, as NUL-terminated digits.
struct KelImsi {
  int32_t eImsiType = 0;
  char pIMSI[30] = {};
  char pMCC[9] = {};
  char pMNC[39] = {};
  char pMIN[11] = {};
  char pIRM[11] = {};
};

KEL_API void rzKelGetIMSI(KelImsi* imsi);

// Writes the subscriber's number; an empty text when there is none or it does not fit.
KEL_API void rzKelGetMSISDN(char* buffer, size_t size);

// Writes the local address of a data connection into kKelAddressTextSize bytes and answers its IP type.
KEL_API uint32_t rzKelGetLocalHost(char* buffer, RzDcmProfile* profile);

// The IP type of a data connection.
KEL_API uint32_t GetIPTypeFromPDPID(uint32_t pdpId);

// In quarter hours, with the opposite sign of the UTC offset.
KEL_API int rzKelGetTimeZone();
