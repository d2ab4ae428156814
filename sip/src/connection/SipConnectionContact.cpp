// The Contact header.

#include <algorithm>
#include <optional>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "platform/KelIdentity.h"
#include "sip/inc/connection/HeaderParts.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/connection/SipReqConnection.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/SipUtils.h"

using vesk::contains;
using vesk::viewOf;

namespace {

constexpr std::string_view kGruuMethods[] = {"INVITE", "SUBSCRIBE", "REFER", "UPDATE", "NOTIFY"};

// Builds the Contact value of one message.
class ContactBuilder {
 public:
  ContactBuilder(const SipConnection& message, SipConnectionNotifier& notifier, MirelConfig& config)
      : m_message(message), m_notifier(notifier), m_config(config), m_id(notifier.GetMirelConfigId()) {}

  // False when the device has no address to give; the value then is left incomplete.
  bool build() {
    const char* tags = m_message.companion() ? m_message.companion()->contactFeatureTags() : nullptr;
    if (!gruu()) {
      if (!ownAddress()) return false;
      appendFeatureTags(tags);
      appendInstance();
    }
    if (wantsMobility()) {
      SIP_TRACE("SipConnection::rzSipInitContactHeader - Sorel/Dovra mode; Adding mobility FT for method %s",
                m_message.method());
      m_text += ";mobility=\"mobile\"";
    }
    return true;
  }

  const char* value() const { return m_value.text().c_str(); }
  std::string_view text() const { return m_value.text(); }

 private:
  bool is(std::string_view method) const { return m_message.hasMethod(method); }
  bool isEmergency() const { return m_id == kMirelEmergency; }

  // A GRUU goes into what makes a dialog or refreshes its target (RFC 5627, 4.4).
  bool wantsGruu() const {
    const auto matches = [&](std::string_view method) { return vesk::equalsIgnoreCase(m_message.method(), method); };
    if (m_config.GetGRUUEnableStatus() != 1 ||
        std::none_of(std::begin(kGruuMethods), std::end(kGruuMethods), matches)) {
      return false;
    }
    if (!m_message.isIncoming()) return true;

    const int status = m_message.rzSipGetStatusCode();
    if (is("INVITE")) return (vesk::isSuccess(status) || status / 10 == 18) && m_message.hasHeader("To");
    return vesk::isSuccess(status) && (is("NOTIFY") || (is("SUBSCRIBE") && m_message.hasHeader("To")));
  }

  bool gruu() {
    if (!wantsGruu()) return false;
    SIP_TRACE("SipConnection::rzSipInitContactHeader | GRUU wanted for %s, status %d", m_message.method(),
              m_message.rzSipGetStatusCode());
    char text[kKelGruuSize] = {};
    char* buffer = text;
    m_message.hasPrivacy() ? m_config.GetTempGruu(&buffer, m_id) : m_config.GetPubGruu(&buffer, m_id);
    if (!*text) return false;
    SIP_TRACE(m_message.hasPrivacy() ? "Adding Temp-GRUU: %s" : "Adding Pub-GRUU: %s", text);
    m_text.append("<").append(text).append(">");
    return true;
  }

  bool ownAddress() {
    m_isBehindNat = m_config.IsUEBehindNAT(m_id) != 0;
    m_ipType = m_notifier.GetIPAdressType();
    if (m_ipType == kKelIpUnknown) {
      SIP_ERROR("SipConnection::rzSipInitContactHeader | IPtype Unknown");
      return false;
    }
    const std::string_view identity = viewOf(m_notifier.GetSipPublicUserId());
    const bool isTel = contains(identity, "tel:");
    const bool converts = isTel && !m_message.method().empty();
    const std::string converted =
        converts ? vesk::telToSip(identity, viewOf(m_notifier.GetSipHomeDomainAddress())) : std::string();
    const std::string_view uri = vesk::trim(converts ? std::string_view(converted) : identity, "<>");
    if (uri.starts_with("tel:")) {
      m_text.append("<").append(uri).append(">");
      return true;
    }
    return uri.starts_with("sip:") ? addressOfUser(uri, isTel) : addressWithoutUser();
  }

  bool addressWithoutUser() {
    char local[kKelAddressTextSize] = {};
    if (!m_config.GetLocalHostIPAddress(local, m_id, m_notifier.dcmProfile())) {
      SIP_ERROR("rzSipInitContactHeader| !!!!Unknown IP Type!!!!!");
    }
    if (!*local) {
      SIP_ERROR("SipConnection::rzSipInitContactHeader() ::Not setting Contact header");
      return false;
    }
    m_text.append("<sip:");
    appendHostPort(local);
    m_text.append(">");
    return true;
  }

  bool addressOfUser(std::string_view uri, bool isTel) {
    const char* local = m_message.companion() ? m_message.companion()->rzSipGetIPAddress() : nullptr;
    if (!local && !m_isBehindNat) {
      SIP_ERROR("SipConnection::rzSipInitContactHeader | m_pSipReqConn or IP Address is NULL");
      return false;
    }
    const std::string_view user =
        isEmergency() && contains(uri, "Anonymous") ? "sip:user" : vesk::splitOnce(uri, '@').before;

    m_text.append("<").append(user);
    if (user != "sip:") m_text += '@';
    appendHostPort(viewOf(local));
    if (m_isBehindNat && m_config.GetKeepAliveEnableStatus() && !m_config.IsTCPDisabled()) m_text += ";transport=tcp";
    if (isTel) m_text += ";user=phone";
    if (is("REGISTER") && isEmergency()) m_text += ";sos";
    if (m_config.GetSigcompStatus()) m_text += ";comp=sigcomp";
    m_text += '>';
    return true;
  }

  void appendHostPort(std::string_view localAddress) {
    if (m_notifier.GetUEServerPort() == 0) {
      SIP_ERROR("SipConnection::rzSipInitContactHeader | UE Server Port is 0. Setting to SIP_LOCAL_PORT");
    }
    vesk::appendOwnHostPort(m_text, m_notifier, m_config, localAddress, m_ipType == kKelIpV6);
  }

  void appendFeatureTags(const char* tags) {
    if (!tags) {
      SIP_ERROR("SipConnection::rzSipInitContactHeader | No feature tag added to Contact");
      return;
    }
    SIP_TRACE("SipConnection::rzSipInitContactHeader | Adding feature tag to Contact");
    m_text.append(";").append(tags);
  }

  // RFC 7254.
  void appendInstance() {
    if (!is("REGISTER") && !(is("INVITE") && isEmergency())) return;
    const vesk::Text imei(SipFormatIMEInumber(rzKelGetDeviceIMEI()));
    if (imei) {
      m_text.append(";+sip.instance=\"<urn:gsma:imei:").append(imei.get()).append(">\"");
      return;
    }
    SIP_ERROR("SipConnection::rzSipInitContactHeader IMEI is null,sip.instance cannot be added");
  }

  bool wantsMobility() const {
    const int mode = m_config.GetIMSOperationMode();
    if (mode != RZ_CONFIG_IMS_OPRT_DOVRA_MODE && mode != RZ_CONFIG_IMS_OPRT_SOREL_MODE) return false;
    if (!m_message.isIncoming()) return !m_message.method().empty();
    return is("REGISTER") || is("INVITE") || is("SUBSCRIBE") ||
           (is("OPTIONS") && m_message.rzSipGetStatusCode() >= 200);
  }

  const SipConnection& m_message;
  SipConnectionNotifier& m_notifier;
  MirelConfig& m_config;
  const RZ_SIP_MIREL_ID m_id;
  vesk::ValueBuffer m_value;
  std::pmr::string& m_text = m_value.text();
  bool m_isBehindNat = false;
  std::uint32_t m_ipType = kKelIpUnknown;
};

}  // namespace

bool SipConnection::rzSipInitContactHeader() {
  if (!notifier() || !config()) {
    SIP_ERROR("SipConnection::rzSipInitContactHeader() ::pParentConnNotifier is NULL");
    return false;
  }
  ContactBuilder contact(*this, *notifier(), *config());
  if (!contact.build()) return false;

  // A response is built over its request, and none of the peer's Contact values may stay below this one. Once that
  // value is the only one, it is stored already.
  const std::string_view name = configuredName("Contact");
  if (isIncoming() && replaceHeader("Contact", contact.text()) && headerValues("Contact").size() == 1) {
    rzRemoveHeaderInTempArray(name.data());
  } else {
    storeOwnHeader(name, contact.value());
  }
  return true;
}

void SipConnection::setContactFeatureTags(const char* featureTags) {
  if (!featureTags) {
    SIP_ERROR("SipConnection::setContactFeatureTags | n_pFeatureTagStr is NULL");
    return;
  }
  SIP_ERROR("SipConnection::setContactFeatureTags input: %s", featureTags);
  if (m_baseContact.empty()) m_baseContact = headerValue("Contact");
  if (m_baseContact.empty()) {
    SIP_ERROR("SipConnection::setContactFeatureTags : rzSipGetHeader(RZ_SIP_CONTACT_STR) returned null");
    return;
  }
  SIP_ERROR("SipConnection::setContactFeatureTags contact without FT: %s", m_baseContact);
  if (!companion()) {
    SIP_ERROR("SipConnection::setContactFeatureTags | m_pSipReqConn is NULL");
    return;
  }
  const std::string contact = *featureTags ? m_baseContact + ';' + featureTags : m_baseContact;
  if (rzSipSetHeader("Contact", contact.c_str()) == 0) companion()->rzSipSetContactFeatureTags(featureTags);
}
