#include <string>

#include "base/BoundedCopy.h"
#include "host/kel/Task.h"
#include "platform/KelIdentity.h"

using vesk::storeText;
using vesk::host::Task;

namespace {

constexpr int kMinutesPerQuarterHour = 15;

const vesk::host::Identity& identity() { return Task::current().device().identity; }

const char* textOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

KelNetAddr localAddress() { return rzKelInetPton(Task::current().device().address.c_str()); }

// Every message that names this end asks for the family of the address, which seldom changes: the text last read is
// kept with its family, and read again only when the address differs from it.
uint32_t localAddressType() {
  struct Reading {
    std::string text;
    uint32_t type = kKelIpUnknown;
  };
  static thread_local Reading last;
  const std::string& address = Task::current().device().address;
  if (address != last.text) last = {address, rzKelInetPton(address.c_str()).type};
  return last.type;
}

}  // namespace

const char* rzKelGetPublicUID() { return textOrNull(identity().publicUserId); }

const char* rzKelGetPrivateUID() { return textOrNull(identity().privateUserId); }

const char* rzKelGetHNDomain() { return textOrNull(identity().homeDomain); }

const char* rzKelGetDeviceIMEI() { return textOrNull(identity().imei); }

void rzKelGetIMSI(KelImsi* imsi) {
  const auto& known = identity();
  imsi->eImsiType = known.imsiType;
  storeText(imsi->pIMSI, known.imsi);
  storeText(imsi->pMCC, known.mcc);
  storeText(imsi->pMNC, known.mnc);
  storeText(imsi->pMIN, known.min);
  storeText(imsi->pIRM, known.irm);
}

void rzKelGetMSISDN(char* buffer, size_t size) {
  if (!storeText({buffer, size}, identity().msisdn)) storeText({buffer, size}, "");
}

uint32_t rzKelGetLocalHost(char* buffer, RzDcmProfile* /*profile*/) {
  const KelNetAddr address = localAddress();
  rzKelInetNtop(address, buffer, kKelAddressTextSize);
  return address.type;
}

uint32_t GetIPTypeFromPDPID(uint32_t /*pdpId*/) { return localAddressType(); }

int rzKelGetTimeZone() { return -Task::current().device().utcOffsetMinutes / kMinutesPerQuarterHour; }
