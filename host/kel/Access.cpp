#include "base/BoundedCopy.h"
#include "host/kel/Task.h"
#include "platform/KelAccess.h"

namespace {

const vesk::host::AccessNetwork& network() { return vesk::host::Task::current().device().access; }

bool give(const std::string& identifier, char* buffer, size_t size) {
  return !identifier.empty() && vesk::storeText({buffer, size}, identifier);
}

}  // namespace

KelAccessType rzKelGetAccessType(uint32_t /*ratInformation*/, uint8_t* servingStatus, uint32_t /*pdpId*/) {
  if (servingStatus) *servingStatus = network().type != kKelAccessUnknown;
  return network().type;
}

bool rzKelGetMCC(char* buffer, size_t size) { return give(network().mcc, buffer, size); }

bool rzKelGetMNC(char* buffer, size_t size) { return give(network().mnc, buffer, size); }

bool rzKelGetLAC(char* buffer, size_t size) { return give(network().locationArea, buffer, size); }

bool rzKelGetTAC(char* buffer, size_t size) { return give(network().trackingArea, buffer, size); }

bool rzKelGetCI(char* buffer, size_t size, uint32_t /*ratInformation*/) { return give(network().cell, buffer, size); }

bool rzKelGetSID(char* buffer, size_t size) { return give(network().systemId, buffer, size); }

bool rzKelGetNID(char* buffer, size_t size) { return give(network().networkId, buffer, size); }

bool rzKelGetPZID(char* buffer, size_t size) { return give(network().packetZone, buffer, size); }

bool rzKelGetBASEID(char* buffer, size_t size) { return give(network().baseStation, buffer, size); }

bool rzKelGetSectorID(char* buffer, size_t size) { return give(network().sector, buffer, size); }

bool rzKelGetSubnetLength(char* buffer, size_t size) { return give(network().subnetLength, buffer, size); }

bool rzKelGetWLANMACAddress(RzDcmProfile* /*profile*/, char* buffer, size_t size) {
  return give(network().accessPoint, buffer, size);
}
