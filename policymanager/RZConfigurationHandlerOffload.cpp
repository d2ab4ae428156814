// Whether a service should run on the cellular network (WWAN) or on WLAN.

#include <initializer_list>

#include "base/ConfigGroup.h"
#include "base/Log.h"
#include "policymanager/PolicyMasks.h"
#include "policymanager/RZConfigurationHandler.h"

#define OFFLOAD_TRACE(...) POLICY_TRACE("RZConfigurationHandler::CheckIMSServiceToOffLoadOnWLAN " __VA_ARGS__)

using namespace vesk;

namespace {

eDCM_RAT firstPresent(eDCM_RAT_MASK mask, std::initializer_list<eDCM_RAT> rats) {
  for (const eDCM_RAT rat : rats) {
    if (maskHas(mask, rat)) return rat;
  }
  return kRatNone;
}

}  // namespace

int RZConfigurationHandler::GetWWANRATFromRATMask(eDCM_RAT_MASK mask, eDCM_RAT& rat) {
  if (mask == 0) {
    POLICY_TRACE("RZConfigurationHandler::GetWWANRATFromRATMask | RAT Mask is invalid ");
    return 0;
  }
  rat = firstPresent(mask, {kRatCellular1, kRatCellular2, kRatCellular3, kRatCellular9, kRatLte, kRatCellular13});
  return 1;
}

eDCM_RAT RZConfigurationHandler::extractIWLANRAT(eDCM_RAT_MASK mask) {
  const eDCM_RAT rat = firstPresent(mask, {kRatIwlan});
  POLICY_TRACE("RZConfigurationHandler::extractIWLANRAT retVal %d", rat);
  return rat;
}

eDCM_RAT RZConfigurationHandler::extractGWOrLRAT(eDCM_RAT_MASK mask) {
  const eDCM_RAT rat = firstPresent(
      mask, {kRatLte, kRatCellular9, kRatCellular3, kRatCellular1, kRatCellular2, kRatCellular13, kRatCellular14});
  POLICY_TRACE("RZConfigurationHandler::extractGWOrLRAT ratVal %d", rat);
  return rat;
}

int RZConfigurationHandler::CheckWifiPrefSettings(eDCM_RAT, eDCM_RAT*) {
  if (readConfigGroup<KelWifiPreferenceGroup>()) return 1;
  POLICY_ERROR("RZConfigurationHandler::CheckWifiPrefSettings not able to fetch the IMS config");
  return 0;
}

int RZConfigurationHandler::CheckWWANandWLAN(const rzQueryOffLoadInfo* query, eDCM_RAT* rat) const {
  POLICY_TRACE("RZConfigurationHandler::CheckWWANandWLAN Entered");
  if (!query || !rat) {
    POLICY_ERROR("RZConfigurationHandler::CheckWWANandWLAN Either Input or Output Pointer is NULL");
    return 0;
  }
  if (query->service >= kImsServiceCount) {
    POLICY_TRACE("RZConfigurationHandler::CheckWWANandWLAN Entered Incorrect Service Value Passed %d ", query->service);
    return 0;
  }

  eDCM_RAT cellular = kRatNone;
  const int maskIsValid = GetWWANRATFromRATMask(query->availableRats, cellular);
  if (cellular == kRatNone) {
    POLICY_TRACE("RZConfigurationHandler::CheckWWANandWLAN no WWAN RAT %x", query->availableRats);
    return maskIsValid;
  }
  const eDCM_RAT wlan = firstPresent(query->availableRats, {kRatIwlan, kRatWlan});
  if (wlan == kRatNone) {
    POLICY_TRACE("RZConfigurationHandler::CheckWWANandWLAN no WLAN RAT %x", query->availableRats);
    return 1;
  }

  POLICY_TRACE("RZConfigurationHandler::CheckWWANandWLAN | WWAN RAT %d, WLAN RAT %d", cellular, wlan);
  POLICY_TRACE("RZConfigurationHandler::CheckWWANandWLAN | Current RAT %d, Service Value Passed %d ", query->currentRat,
               query->service);
  if (wlan == kRatIwlan && CheckWifiPrefSettings(cellular, rat)) return 1;
  *rat = chooseByPreference(cellular, wlan, query->service);
  return 1;
}

eDCM_RAT RZConfigurationHandler::chooseByPreference(eDCM_RAT cellular, eDCM_RAT wlan, uint32_t service) const {
  const auto& preferred = m_policy.ratPriorities[0];
  rzAllowedServices services{};
  if (isPreferredRat(cellular)) {
    POLICY_TRACE("RZConfigurationHandler::CheckWWANandWLAN | WWAN preferrence:%d",
                 maskHas(preferred.services, service));
    const rzAPNRAT apn{cellular, preferred.firstApnType};
    GetIMSConfiguredServices(&apn, &services);
    POLICY_TRACE("RZConfigurationHandler::CheckWWANandWLAN | WWAN allowed:%d", services.allowed[service]);
    if (services.allowed[service]) {
      POLICY_TRACE("RZConfigurationHandler::CheckWWANandWLAN | WWAN RAT:%d", cellular);
      return cellular;
    }
  } else if (isPreferredRat(wlan)) {
    const rzAPNRAT apn{wlan, preferred.firstApnType};
    GetIMSAllowedServices(&apn, &services);
    POLICY_TRACE("RZConfigurationHandler::CheckWWANandWLAN | WLAN allowed:%d", services.allowed[service]);
    if (services.allowed[service]) {
      POLICY_TRACE("RZConfigurationHandler::CheckWWANandWLAN | WLAN RAT:%d", wlan);
      return wlan;
    }
  }
  POLICY_TRACE("RZConfigurationHandler::CheckWWANandWLAN | No support on either RAT ");
  return cellular;
}

int RZConfigurationHandler::CheckIMSServiceToOffLoadOnWLAN(const rzQueryOffLoadInfo* query, eDCM_RAT* rat) const {
  OFFLOAD_TRACE("Entered");
  if (!query || !rat) {
    POLICY_ERROR("RZConfigurationHandler::CheckIMSServiceToOffLoadOnWLAN Either Input or Output Pointer is NULL");
    return 0;
  }
  if (query->service >= kImsServiceCount) {
    OFFLOAD_TRACE("Entered Incorrect Service Value Passed %d ", query->service);
    return 0;
  }
  if (query->currentRat == kRatNone) return chooseFirstRat(*query, *rat);
  return query->currentRat == kRatWlan ? chooseFromWlan(*query, *rat) : chooseFromCellular(*query, *rat);
}

// Nothing when the policy has no entry for the RAT.
std::optional<bool> RZConfigurationHandler::cellularCarries(eDCM_RAT rat, uint32_t service) const {
  if (const auto* entry = findRatPriority(rat)) return maskHas(entry->services, service);
  OFFLOAD_TRACE("InValid Input RAT = %d Service = %d Not Found", rat, service);
  return std::nullopt;
}

int RZConfigurationHandler::chooseFirstRat(const rzQueryOffLoadInfo& query, eDCM_RAT& rat) const {
  eDCM_RAT cellular = kRatNone;
  if (!GetWWANRATFromRATMask(query.availableRats, cellular)) {
    OFFLOAD_TRACE("Not a valid RAT Mask");
    return 0;
  }
  if (!maskHas(query.availableRats, kRatWlan)) {
    OFFLOAD_TRACE("iWWANRATinMask = %d, WLAN present in Mask %d", cellular, 0);
    rat = kRatNone;
    return 0;
  }

  const bool onWlan = maskHas(m_policy.wlanServices, query.service);
  const eDCM_RAT fallback = onWlan ? kRatWlan : kRatNone;
  if (cellular == kRatNone) {
    onWlan ? OFFLOAD_TRACE("Off Load to WWLAN RAT ") : OFFLOAD_TRACE("No valid RAT in the RAT Mask ");
    rat = fallback;
    return 1;
  }

  const auto onCellular = cellularCarries(cellular, query.service);
  if (!onCellular) return 1;
  if (onWlan) {
    OFFLOAD_TRACE("WLAN supports service = %d ", query.service);
  } else if (*onCellular) {
    OFFLOAD_TRACE("WLAN doesn't supports service, only WWAN does = %d ", query.service);
  } else {
    OFFLOAD_TRACE("WLAN/WWAN both don't support this service = %d ", query.service);
  }
  rat = *onCellular ? cellular : fallback;
  return 1;
}

int RZConfigurationHandler::chooseFromWlan(const rzQueryOffLoadInfo& query, eDCM_RAT& rat) const {
  eDCM_RAT cellular = kRatNone;
  if (!GetWWANRATFromRATMask(query.availableRats, cellular)) return 0;

  if (cellular != kRatNone) {
    const auto onCellular = cellularCarries(cellular, query.service);
    if (!onCellular) return 1;
    rat = *onCellular ? cellular : kRatWlan;
    *onCellular ? OFFLOAD_TRACE("Off Load to WWAN RAT %d", rat) : OFFLOAD_TRACE("Retain the current RAT %d", rat);
  } else if (maskHas(query.availableRats, kRatWlan)) {
    OFFLOAD_TRACE("Mask has only WLAN ");
    const bool onWlan = maskHas(m_policy.wlanServices, query.service);
    rat = onWlan ? kRatWlan : kRatNone;
    onWlan ? OFFLOAD_TRACE("Remain on WWLAN RAT ") : OFFLOAD_TRACE("WLAN not supported for this service");
  }
  return 1;
}

int RZConfigurationHandler::chooseFromCellular(const rzQueryOffLoadInfo& query, eDCM_RAT& rat) const {
  if (!maskHas(query.availableRats, kRatWlan)) {
    OFFLOAD_TRACE("Current RAT is WWAN and WLAN is not present in RAT MASK, so nothing to compare ");
    return 0;
  }
  const auto onCellular = cellularCarries(query.currentRat, query.service);
  if (!onCellular) return 0;

  if (maskHas(m_policy.wlanServices, query.service)) {
    OFFLOAD_TRACE("WLAN supports service = %d ", query.service);
    rat = *onCellular ? query.currentRat : kRatWlan;
  } else {
    OFFLOAD_TRACE("WLAN doesn't supports service = %d ", query.service);
    rat = query.currentRat;
  }
  return 1;
}
