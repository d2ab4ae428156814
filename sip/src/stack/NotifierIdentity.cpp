// The user that a notifier speaks for.

#include <algorithm>
#include <string>

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "platform/KelIdentity.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/syntax/CharSet.h"
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/inc/syntax/TelAddress.h"

using namespace vesk;

namespace {

void logRefusal(const char* reason) {
  SIP_ERROR("SipConnectionNotifier::SetConfigurationParams | %s.Not adding to Connection Notifier", reason);
}

// The field may be the source of the text, as when a getter's result is handed to the setter.
template <std::size_t N>
void assign(KelText<N>& field, std::string_view text) {
  field = std::string(text);
}

template <std::size_t N>
void assignUnlessEmpty(KelText<N>& field, std::string_view text) {
  if (!text.empty()) field = text;
}

// The identity as it is stored; empty when it is no sip or tel address.
std::string normalisePublicId(std::string_view given, std::string_view homeDomain) {
  std::string text(given);
  if (contains(given, "sip:")) text = escapeUserInfos(given).value_or(text);

  SipAddress address(text);
  if (address.getScheme().view() == "tel") {
    TelAddress number(text);
    if (number.lastError() == kErrNone) return number.toString().c_str();
    logRefusal("PublicUserID has invalid Tel Address");
  } else if (address.getScheme().view() != "sip") {
    logRefusal("Scheme in PublicUserID is not sip\tel");
  } else if (address.lastError() != kErrNone) {
    logRefusal("PublicUserID has invalid Sip Address");
  } else {
    // "sip:alice" has parsed as a host, but names a user of the home domain.
    if (address.getUser().empty() && !homeDomain.empty()) address.setURI(text.append("@").append(homeDomain));
    return address.toString().c_str();
  }
  return {};
}

bool isAcceptablePrivateId(std::string_view identity) {
  if (contains(identity, "sip:") || contains(identity, "tel:")) {
    logRefusal("Scheme present in Private User ID");
    return false;
  }
  const std::string_view rest = identity.substr(chars::kAlnum.span(identity));
  if (rest.empty() || (rest.front() == '@' && rest.size() > 1)) return true;
  logRefusal("Invalid characters in Private User ID");
  return false;
}

}  // namespace

void SipConnectionNotifier::loadSystemIdentity() {
  KelSystemConfig system{};
  if (!rzKelGetSystemConfigurationParams(&system)) {
    SIP_ERROR("SipConnectionNotifier::SipConnectionNotifier():: rzKelGetSystemConfigurationParams Failed");
    return;
  }
  SetConfigurationParams(&system.identity);
  m_isPublicIdChosen = false;
  m_user.userName = "";
  m_user.realm = "";
}

int SipConnectionNotifier::SetConfigurationParams(const RzStructAppConfigParams* params) {
  if (!params) return 0;
  SIP_TRACE("SipConnectionNotifier::SetConfigurationParams | Enter");
  assignUnlessEmpty(m_user.displayName, params->displayName.view());

  if (!params->publicUserId.empty()) {
    const std::string identity = normalisePublicId(params->publicUserId.view(), params->homeDomain.view());
    assignUnlessEmpty(m_user.publicId, identity);
    m_isPublicIdChosen |= !identity.empty();
  }
  if (isAcceptablePrivateId(params->privateUserId.view())) {
    assignUnlessEmpty(m_user.privateId, params->privateUserId.view());
  }

  assignUnlessEmpty(m_user.homeDomain, params->homeDomain.view());
  assignUnlessEmpty(m_user.registrar, params->registrar.view());
  assignUnlessEmpty(m_user.userName, params->userName.view());
  assignUnlessEmpty(m_user.realm, params->realm.view());
  takePassword(*params);
  SIP_TRACE("SipConnectionNotifier::SetConfigurationParams | Exit");
  return 1;
}

void SipConnectionNotifier::takePassword(const RzStructAppConfigParams& params) {
  const std::size_t length = params.passwordLength != 0 ? params.passwordLength : params.password.view().size();
  decltype(m_user.password) password{};
  if (length == 0 || !boundedCopy(password.bytes, kMaxPasswordLength, params.password.bytes, length)) return;
  m_user.password = password;
  m_user.passwordLength = static_cast<std::uint8_t>(length);
}

void SipConnectionNotifier::ReSetConfigParams() {
  SIP_TRACE("SipConnectionNotifier::ReSetConfigParams | ReSetting the Config Params: %x", this);
  m_user.homeDomain = "";
  m_user.publicId = "";
  m_user.privateId = "";

  KelSharedRegConfig record{};
  if (!rzKelGetSharedRegConfig(&record, GetMirelConfigId())) {
    SIP_SERIOUS("SipConnectionNotifier::ReSetConfigParams | Failed to Get Shared Config");
    return;
  }
  record.associatedUri = "";
  if (!MirelConfig::StoreRecord(record, GetMirelConfigId())) {
    SIP_SERIOUS("SipConnectionNotifier::ReSetConfigParams | Failed to Set Shared config");
  }
}

void SipConnectionNotifier::SetSipPublicUserId(const char* identity) {
  if (!identity) return;
  const TextHalves bracket = splitOnce(identity, '<');
  assign(m_user.publicId, bracket.found ? splitOnce(bracket.after, '>').before : bracket.before);
}

void SipConnectionNotifier::SetSipPrivateUserId(const char* identity) {
  if (identity) assign(m_user.privateId, identity);
}

void SipConnectionNotifier::SetSipHomeDomainAddress(const char* domain) {
  if (domain) assign(m_user.homeDomain, domain);
}

void SipConnectionNotifier::SetSipDisplayName(const char* name) {
  if (name) assign(m_user.displayName, name);
}

bool SipConnectionNotifier::asksPlatformForIdentity() const {
  return m_registrationMode == RZE_IMS || m_registrationMode == kImsWithoutSecurePorts;
}

const char* SipConnectionNotifier::GetSipPublicUserId() {
  MirelConfig* store = MirelConfig_SO::Instance();
  if (!store) {
    SIP_ERROR("SipConnectionNotifier::GetSipPublicUserId() :: m_pMirelConfig is NULL");
    return nullptr;
  }
  // The first associated URI is the default public identity (3GPP TS 24.229, 5.1.1.2.1).
  if (const char* associated = m_isPublicIdChosen ? nullptr : store->GetAssociatedUri(GetMirelConfigId())) {
    if (const auto first = splitList(associated).next()) {
      SetSipPublicUserId(std::string(*first).c_str());
    } else {
      SIP_TRACE("SipConnectionNotifier::GetSipPublicUserId | P-AssociatedUri 0!");
    }
  }
  if (m_user.publicId.empty() && asksPlatformForIdentity()) m_user.publicId = viewOf(rzKelGetPublicUID());
  return m_user.publicId.bytes;
}

const char* SipConnectionNotifier::GetSipPrivateUserId() {
  if (m_user.privateId.empty() && asksPlatformForIdentity()) m_user.privateId = viewOf(rzKelGetPrivateUID());
  return m_user.privateId.bytes;
}

const char* SipConnectionNotifier::GetSipHomeDomainAddress() {
  SIP_TRACE("SipConnectionNotifier::GetSipHomeDomainAddress | Enter");
  if (m_user.homeDomain.empty() && asksPlatformForIdentity()) {
    m_user.homeDomain = viewOf(rzKelGetHNDomain());
  } else if (m_user.homeDomain.empty() && m_registrationMode == kIetfMode) {
    const std::string_view identity = viewOf(GetSipPublicUserId());
    if (identity.empty()) SIP_TRACE("SipConnectionNotifier::GetSipHomeDomainAddress() :: Public ID not existing ");
    // An identity with a display name or parameters is stored in angle brackets.
    const std::string_view host = splitOnce(identity, '@').after;
    m_user.homeDomain = host.substr(0, host.find_first_of(";>"));
  }
  return m_user.homeDomain.bytes;
}

const char* SipConnectionNotifier::GetSipRealm() {
  SIP_TRACE("SipConnectionNotifier::GetSipRealm | Enter");
  return m_user.realm.empty() ? GetSipHomeDomainAddress() : m_user.realm.bytes;
}
