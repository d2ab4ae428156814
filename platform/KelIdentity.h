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

// Writes the subscriber's number; an empty text when there is none or it does not fit.
KEL_API void rzKelGetMSISDN(char* buffer, size_t size);

// Writes the local address of a data connection into kKelAddressTextSize bytes and answers its IP type.
KEL_API uint32_t rzKelGetLocalHost(char* buffer, RzDcmProfile* profile);

// The IP type of a data connection.
KEL_API uint32_t GetIPTypeFromPDPID(uint32_t pdpId);

// In quarter hours, with the opposite sign of the UTC offset.
KEL_API int rzKelGetTimeZone();
