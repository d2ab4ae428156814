// Reading the shared registration records.

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "platform/KelIdentity.h"

using namespace vesk;

namespace {

using Record = KelSharedRegConfig;

void traceId(const char* operation, RZ_SIP_MIREL_ID id) {
  MAF_TRACE("MirelConfig::%s | for Mirel Config type %d", operation, id);
}

// Copies a field into a caller's buffer of the same size.
template <size_t N>
void copyOut(const KelText<N>& field, char* buffer) {
  const std::string_view text = field.view();
  // string_view::copy writes no terminator but answers the count it copied, which is the
  // terminator's index: "abc" fills bytes 0 to 2, and byte 3 becomes '\0'.
  buffer[text.copy(buffer, text.size())] = '\0';
}

}  // namespace

// Readings may nest, so they are counted. The config must outlive the reading; with a null one,
// both ends do nothing.
MirelConfig::RecordReading::RecordReading(MirelConfig* config) : m_config(config) {
  if (m_config) ++m_config->m_openReadings;
}

MirelConfig::RecordReading::~RecordReading() {
  // Only the end of the last open reading lets go of the record: with two open, the first end
  // takes the count from 2 to 1 and the second to 0.
  if (m_config && --m_config->m_openReadings == 0) m_config->m_heldId.reset();
}

bool MirelConfig::StoreRecord(const KelSharedRegConfig& record, RZ_SIP_MIREL_ID id) {
  // Counted even if the platform then refuses the record, so after each attempt the held copies of
  // all MirelConfig objects are out of date.
  ++s_recordWrites;
  return rzKelSetSharedRegConfig(&record, id);
}

// Fills m_record, the one buffer behind the texts that the getters return, unless an open reading
// already holds this id's record there.
bool MirelConfig::fetch(RZ_SIP_MIREL_ID id) {
  if (id >= kMirelIdCount) return false;
  // Taken before the read, so a write counted while the read runs makes the held copy look old,
  // and the next fetch reads again.
  const std::uint64_t writes = s_recordWrites;
  // If the record was read at count 4 and StoreRecord has since made it 5, the counts differ and
  // the platform is asked again.
  if (m_openReadings > 0 && m_heldId == id && m_heldAfterWrites == writes) return true;
  const bool fetched = rzKelGetSharedRegConfig(&m_record, id);
  // One record is held at a time: asking for normal, emergency and normal again within a reading
  // takes three reads. After a failed read nothing is held, as m_record can no longer be relied
  // on.
  m_heldId = fetched && m_openReadings > 0 ? std::optional(id) : std::nullopt;
  m_heldAfterWrites = writes;
  return fetched;
}

template <size_t N>
char* MirelConfig::fetchText(KelText<N> Record::*field, RZ_SIP_MIREL_ID id, const char* operation) {
  // Null means a bad id or a failed read; an empty field gives a pointer to "" instead.
  if (!fetch(id)) return nullptr;
  traceId(operation, id);
  char* text = (m_record.*field).bytes;
  text[N - 1] = '\0';  // Another component may have filled the field to its end.
  return text;
}

char* MirelConfig::GetNc(RZ_SIP_MIREL_ID id) { return fetchText(&Record::nonceCount, id, __func__); }

char* MirelConfig::GetServiceRoute(RZ_SIP_MIREL_ID id) { return fetchText(&Record::serviceRoute, id, __func__); }

char* MirelConfig::GetSecurityVerify(RZ_SIP_MIREL_ID id) { return fetchText(&Record::securityVerify, id, __func__); }

char* MirelConfig::GetServiceUri(RZ_SIP_MIREL_ID id) { return fetchText(&Record::serviceUri, id, __func__); }

char* MirelConfig::GetPublicUserId(RZ_SIP_MIREL_ID id) { return fetchText(&Record::publicUserId, id, __func__); }

char* MirelConfig::GetPrivateUserId(RZ_SIP_MIREL_ID id) { return fetchText(&Record::privateUserId, id, __func__); }

char* MirelConfig::GetDomainName(RZ_SIP_MIREL_ID id) { return fetchText(&Record::homeDomain, id, __func__); }

char* MirelConfig::GetUserPassword(RZ_SIP_MIREL_ID id) { return fetchText(&Record::password, id, __func__); }

char* MirelConfig::GetAuthHeader(RZ_SIP_MIREL_ID id) {
  char* header = fetchText(&Record::authHeader, id, __func__);
  return header && *header ? header : nullptr;
}

char* MirelConfig::GetAssociatedUri(RZ_SIP_MIREL_ID id) {
  char* uri = fetchText(&Record::associatedUri, id, __func__);
  // An empty URI is logged as an error but still returned as "", whereas GetAuthHeader turns an
  // empty text into null.
  if (uri) *uri ? MAF_TRACE("puri - %s", uri) : MAF_ERROR("pAssociatedURI is null!");
  return uri;
}

char* MirelConfig::GetSipOutBoundProxyIp(RZ_SIP_MIREL_ID id) {
  char* address = fetchText(&Record::outboundProxy, id, __func__);
  if (!address) MAF_SERIOUS("GetSipOutBoundProxyIp::Failed to Get Shared config");
  return address;
}

uint16_t MirelConfig::GetSipOutBoundProxyPort(RZ_SIP_MIREL_ID id) {
  if (!fetch(id)) {
    MAF_SERIOUS("GetSipOutBoundProxyPort::Failed to Get Shared config");
    return 0;
  }
  traceId(__func__, id);
  return m_record.outboundProxyPort;
}

void MirelConfig::GetPublicIPAddressAndPort(char** address, unsigned short* port, RZ_SIP_MIREL_ID id) {
  // On bad input or a failed read neither output is touched and nothing is reported, so a caller
  // that must notice has to preset them.
  if (!address || !*address || !port || !fetch(id)) return;
  copyOut(m_record.publicAddress, *address);
  *port = m_record.publicPort;
}

int MirelConfig::GetLocalHostIPAddress(char* address, RZ_SIP_MIREL_ID id, RzDcmProfile* profile) {
  if (!address) return 0;
  if (!fetch(id)) {
    MAF_SERIOUS("MirelConfig::GetLocalHostIPAddress | Failed to Get Shared config");
    return 0;
  }
  MAF_TRACE("MirelConfig::GetLocalHostIPAddress | IP=%s, pDcmProfile=%x", m_record.localAddress.view(), profile);
  // A stored address wins over the profile's. Without a profile there is nothing else to ask, so
  // the stored text is given even when it is empty, and the answer is still 1.
  if (!profile || !m_record.localAddress.empty()) {
    copyOut(m_record.localAddress, address);
    return 1;
  }
  // The platform writes into the caller's buffer itself, and the IP type it answers tells whether
  // it found an address.
  if (rzKelGetLocalHost(address, profile) == kKelIpUnknown) {
    SIP_ERROR("MirelConfig::GetLocalHostIPAddress | rzKelGetLocalHost returned Unknown IP Type");
    return 0;
  }
  MAF_TRACE("MirelConfig::GetLocalHostIPAddress n_ppLocalHostIPAddress=%s", address);
  return 1;
}

void MirelConfig::UpdateSharedConfigClientPorts(RZ_SIP_MIREL_ID id) {
  if (!fetch(id)) {
    MAF_SERIOUS("Failed to Get Shared Config");
    return;
  }
  // With client port 5062 but server port 0, m_pcscfClientPort keeps its former value.
  if (m_record.pcscfClientPort == 0 || m_record.pcscfServerPort == 0) return;
  MAF_TRACE("MirelConfig::UpdateSharedConfigPorts | Update with the secure ports");
  MAF_TRACE("MirelConfig::UpdateSharedConfigClientPorts | For Mirel Config type %d", id);
  m_pcscfClientPort = m_record.pcscfClientPort;
}

// The caller's buffer stays as it was on invalid input or a failed read, of which only the former
// is logged here. An empty field gives "".
void MirelConfig::fetchGruu(KelText<kKelGruuSize> Record::*field, char** gruu, RZ_SIP_MIREL_ID id,
                            const char* operation) {
  if (!gruu || !*gruu) {
    MAF_ERROR("MirelConfig::%s | Invalid input", operation);
  } else if (fetch(id)) {
    copyOut(m_record.*field, *gruu);
    MAF_TRACE("MirelConfig::%s | : %s", operation, *gruu);
  }
}

void MirelConfig::GetPubGruu(char** gruu, RZ_SIP_MIREL_ID id) { fetchGruu(&Record::publicGruu, gruu, id, __func__); }

void MirelConfig::GetTempGruu(char** gruu, RZ_SIP_MIREL_ID id) {
  fetchGruu(&Record::temporaryGruu, gruu, id, __func__);
}

int MirelConfig::GetSipRegistrationStatus(RZ_SIP_MIREL_ID id) {
  if (!fetch(id)) return 0;
  traceId(__func__, id);
  return m_record.registrationStatus;
}

// A failed read cannot be told from a device that is not behind a NAT.
int MirelConfig::IsUEBehindNAT(RZ_SIP_MIREL_ID id) { return fetch(id) ? m_record.behindNat : 0; }

int MirelConfig::GetIsKalonTimerEnabled(RZ_SIP_MIREL_ID id) {
  if (!fetch(id)) return 0;
  MAF_TRACE("GetIsKalonTimerEnalbed - : %d", m_record.kalonTimerEnabled);
  return m_record.kalonTimerEnabled;
}
