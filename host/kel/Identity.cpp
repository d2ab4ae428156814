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

// Every message that names this end asks for the device's address or its family, which seldom change: the reading of
// the text is kept until the text changes. Tasks that share a thread take turns with the one reading.
KelNetAddr localAddress() {
  struct Reading {
    std::string text;
    KelNetAddr address{};
  };
  // The empty text reads as no address.
  thread_local Reading last;
  const std::string& text = Task::current().device().address;
  if (text != last.text) last = {text, rzKelInetPton(text.c_str())};
  return last.address;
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

uint32_t GetIPTypeFromPDPID(uint32_t /*pdpId*/) { return localAddress().type; }

int rzKelGetTimeZone() { return -Task::current().device().utcOffsetMinutes / kMinutesPerQuarterHour; }
