// The user's identities.

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/inc/CommonComponentsBase.h"
#include "imscore/sipcore/inc/SipRequestProcessor.h"
#include "platform/KelAccess.h"
#include "platform/KelIdentity.h"

namespace {

constexpr size_t kNetworkCodeDigits = 3;
constexpr size_t kMinDomainDigits = 6;
constexpr size_t kIrmDomainDigits = 4;
constexpr size_t kMsisdnSize = 35;

struct Identities {
  std::string homeDomain;
  std::string privateId;
  std::string publicId;
};

// The public identity is the private one behind "sip:". User "12345" in domain "d" gives "12345@d"
// and "sip:12345@d".
Identities identitiesOf(std::string_view user, const std::string& domain) {
  const std::string privateId = std::string(user) + "@" + domain;
  return {domain, privateId, "sip:" + privateId};
}

// substr clamps the count, so a field with fewer digits comes back whole and nothing is padded.
std::string firstOf(std::string_view digits, size_t count) { return std::string(digits.substr(0, count)); }

// 3GPP TS 23.003, 13.2 to 13.4. One operator keeps its configured domain, and knows its users by their numbers.
std::optional<Identities> derive3gpp(const KelImsi& card, int operationMode, std::string_view configuredDomain) {
  // A zero first character means that the field is empty. MCC and MNC are required even where the
  // configured domain will replace the one built from them.
  if (!card.pIMSI[0] || !card.pMCC[0] || !card.pMNC[0]) {
    IMS_SERIOUS("CommonComponentsBase::rzSipGenerateISIMParams | IMSI value null/empty");
    return std::nullopt;
  }

  // In mode 6 the configured domain wins, but an empty one falls back to the domain built from MNC
  // and MCC. Other modes ignore the configured value.
  const bool byNumber = operationMode == RZ_CONFIG_IMS_OPRT_MODE_6;
  const std::string domain = byNumber && !configuredDomain.empty()
                                 ? std::string(configuredDomain)
                                 : "ims.mnc" + firstOf(card.pMNC, kNetworkCodeDigits) + ".mcc" +
                                       firstOf(card.pMCC, kNetworkCodeDigits) + ".3gppnetwork.org";
  // The private identity comes from the IMSI in both cases; the phone number replaces the public
  // identity below and nothing else.
  Identities identities = identitiesOf(card.pIMSI, domain);
  if (byNumber) {
    // Zero filling keeps the buffer a valid empty string until the platform writes a number.
    char number[kMsisdnSize] = {};
    rzKelGetMSISDN(number, sizeof number);
    // identitiesOf is reused for its "sip:" form; the private identity that it builds from the
    // number is dropped.
    identities.publicId = identitiesOf(number, domain).publicId;
  }
  return identities;
}

// The card type picks the field that names the user and the domain suffix. The required fields are
// tested before anything is built, and a missing one gives no identities at all.
std::optional<Identities> derive3gpp2(const KelImsi& card) {
  const auto lacks = [](const char* field) {
    IMS_ERROR("CommonComponentsBase::rzSipGenerateISIMParams() | %s is of zero length", field);
    return std::nullopt;
  };

  switch (card.eImsiType) {
    case kKelImsiBased:
      if (!card.pMCC[0] || !card.pMNC[0]) return lacks("m_pIMSI->pMCC || m_pIMSI->pMCC");
      if (!card.pIMSI[0]) return lacks("m_pIMSI->pIMSI");
      // The MNC stands before the MCC here and both are used whole: MNC 012 and MCC 310 start the
      // domain with "012.310.imsi".
      return identitiesOf(card.pIMSI, std::string(card.pMNC) + "." + card.pMCC + ".imsi.3gpp2network.org");
    case kKelMinBased:
      if (!card.pMIN[0]) return lacks("m_pIMSI->pMIN");
      // The whole MIN is the user and its first six digits open the domain: 5550100123 gives
      // "555010.min".
      return identitiesOf(card.pMIN, firstOf(card.pMIN, kMinDomainDigits) + ".min.3gpp2network.org");
    case kKelIrmBased:
      if (!card.pIRM[0]) return lacks("m_pIMSI->pIRM");
      // Same pattern as for the MIN, but with four digits: an IRM starting 12345 gives a domain
      // starting "1234.irm".
      return identitiesOf(card.pIRM, firstOf(card.pIRM, kIrmDomainDigits) + ".irm.3gpp2network.org");
    default:
      IMS_SERIOUS("CommonComponentsBase::rzSipGenerateISIMParams | m_pIMSI->eImsiType is RZ_INVALID_IMSI");
      return std::nullopt;
  }
}

// Decides between the two derivations: CDMA 1x and HRPD lead to the 3GPP2 rules, every other
// access type to the 3GPP ones.
bool isOn3gpp2Access(const MirelConfig& config, std::uint32_t pdpId) {
  std::uint8_t servingStatus = 0;
  const KelAccessType access = rzKelGetAccessType(config.accessNetworkSelector(), &servingStatus, pdpId);
  IMS_TRACE("CommonComponentsBase::rzSipGenerateISIMParams | eLocalAccessType=%d eRatInfo=%d iServingStatus=%d", access,
            config.accessNetworkSelector(), servingStatus);
  if (access != kKelAccessCdma1x && access != kKelAccessHrpd) return false;
  IMS_TRACE("CommonComponentsBase::rzSipGenerateISIMParams | 3GPP2 case | Access type is : %d, eLocalAccessType",
            access);
  return true;
}

}  // namespace

// Copies the identities from the processor into this object, the opposite direction to
// rzSipGenerateISIMParams. The three are checked together before the first is stored, so a missing
// one leaves the members as they were and returns 0.
unsigned int CommonComponentsBase::rzSipGetISIMParameters() {
  SipRequestProcessor* processor = sipProcessor();
  if (!processor) {
    IMS_ERROR("CommonComponentsBase::rzSipGetISIMParameters():: m_pSipRequestProcessor is NULL");
    return 0;
  }

  const std::string_view privateId = vesk::viewOf(processor->GetSipPrivateUserId());
  const std::string_view homeDomain = vesk::viewOf(processor->GetSipHomeDomainAddress());
  const std::string_view publicId = vesk::viewOf(processor->GetSipPublicUserId());
  if (privateId.empty() || homeDomain.empty() || publicId.empty()) {
    IMS_SERIOUS("CommonComponentsBase::rzSipGetISIMParameters | Incorrect values in mirelConfig");
    return 0;
  }

  m_pIMPI = privateId;
  m_pIMPU = publicId;
  m_pHomeDomain = homeDomain;
  IMS_TRACE("CommonComponentsBase::rzSipGetISIMParameters| end of ISIM");
  return 1;
}

// Derives the identities from the card and writes them to both this object and the processor,
// where SetPPreferredId later reads the public one.
void CommonComponentsBase::rzSipGenerateISIMParams() {
  const MirelConfig* config = MirelConfig_SO::Instance();
  SipRequestProcessor* processor = sipProcessor();
  if (!config) return IMS_ERROR("CommonComponentsBase::rzSipGenerateISIMParams | Critical member NULL");
  if (!processor) return IMS_ERROR("CommonComponentsBase::rzSipGenerateISIMParams| m_pSipRequestProcessor is NULL");

  KelImsi card;
  rzKelGetIMSI(&card);
  // The configured domain is passed as a view of the processor's value. derive3gpp copies it into
  // a string of its own, which matters because the setter below replaces that value.
  const std::optional<Identities> derived =
      isOn3gpp2Access(*config, processor->pdpId())
          ? derive3gpp2(card)
          : derive3gpp(card, config->GetIMSOperationMode(), vesk::viewOf(processor->GetSipHomeDomainAddress()));
  // A failed derivation leaves the members and the processor with their previous identities.
  if (!derived) return;

  m_pHomeDomain = derived->homeDomain;
  m_pIMPI = derived->privateId;
  m_pIMPU = derived->publicId;
  processor->SetSipHomeDomainAddress(m_pHomeDomain.c_str());
  processor->SetSipPrivateUserId(m_pIMPI.c_str());
  processor->SetSipPublicUserId(m_pIMPU.c_str());
}

// Returns 1 once the header is handed on, and 0 with kErrGeneral when there is no associated URI
// or no public identity. Without a processor it returns 0 and leaves the last error code alone.
unsigned int CommonComponentsBase::SetPPreferredId() {
  SipRequestProcessor* processor = sipProcessor();
  if (!processor) {
    IMS_ERROR("CommonComponentsBase::SetPPreferredId():: m_pSipRequestProcessor is NULL");
    return 0;
  }

  MirelConfig* config = MirelConfig_SO::Instance();
  // The associated URI is tested for presence alone; the header value is the processor's public
  // identity.
  if (!config || !config->GetAssociatedUri(processor->configId())) {
    IMS_TRACE("CommonComponentsBase::SetPPreferredId| P-Preferred-Identity is not set as AssociatedURI is NULL");
    SetLastErrorCode(kErrGeneral);
    return 0;
  }

  const std::string id(vesk::viewOf(processor->GetSipPublicUserId()));
  if (id.empty()) {
    IMS_ERROR("CommonComponentsBase::SetPPreferredId ::GetSipPublicUserId is empty or NULL");
    SetLastErrorCode(kErrGeneral);
    return 0;
  }

  // A bare "sip:a@b" becomes "<sip:a@b>". An identity that already has a '<', for instance after a
  // display name, goes out unchanged, since a second pair of brackets would break it.
  SetHeader("P-Preferred-Identity", (id.find('<') == std::string::npos ? "<" + id + ">" : id).c_str());
  SetLastErrorCode(kErrNone);
  return 1;
}
