#pragma once

// The access network that the device is attached to.

#include <cstddef>
#include <cstdint>

#include "platform/KelApi.h"

struct RzDcmProfile;

enum KelAccessType : uint32_t {
  kKelAccessUnknown = 0,
  kKelAccessGeran = 1,
  kKelAccessUtranFdd = 2,
  kKelAccessUtranTdd = 3,
  kKelAccessCdma1x = 4,
  kKelAccessHrpd = 5,
  kKelAccessWlan = 6,
  kKelAccessWlanA = 7,
  kKelAccessWlanB = 8,
  kKelAccessWlanG = 9,
  kKelAccessEutranFdd = 20,
  kKelAccessEutranTdd = 21,
};

// `ratInformation` says which radio is asked about; 0 leaves the choice to the platform.
KEL_API KelAccessType rzKelGetAccessType(uint32_t ratInformation, uint8_t* servingStatus, uint32_t pdpId);

// Each of these writes one identifier, as P-Access-Network-Info carries it (3GPP TS 24.229, 7.2A.4), with its NUL.
// False when the platform does not know it or it does not fit.

KEL_API bool rzKelGetMCC(char* buffer, size_t size);
KEL_API bool rzKelGetMNC(char* buffer, size_t size);
KEL_API bool rzKelGetLAC(char* buffer, size_t size);
KEL_API bool rzKelGetTAC(char* buffer, size_t size);
KEL_API bool rzKelGetCI(char* buffer, size_t size, uint32_t ratInformation);

KEL_API bool rzKelGetSID(char* buffer, size_t size);
KEL_API bool rzKelGetNID(char* buffer, size_t size);
KEL_API bool rzKelGetPZID(char* buffer, size_t size);
KEL_API bool rzKelGetBASEID(char* buffer, size_t size);
KEL_API bool rzKelGetSectorID(char* buffer, size_t size);
KEL_API bool rzKelGetSubnetLength(char* buffer, size_t size);

// The access point that a data connection goes through.
KEL_API bool rzKelGetWLANMACAddress(RzDcmProfile* profile, char* buffer, size_t size);
