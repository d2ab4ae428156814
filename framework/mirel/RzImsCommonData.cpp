#include "framework/mirel/RzImsCommonData.h"

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"

// The store is looked up for each call because shut-down deletes it before this object.

void RzImsCommonData::RzImsSetServiceRoute(const char* value, RZ_SIP_MIREL_ID id) {
  if (MirelConfig* config = MirelConfig_SO::Instance()) config->SetServiceRoute(value, id);
}

char* RzImsCommonData::RzImsGetServiceRoute(RZ_SIP_MIREL_ID id) {
  MirelConfig* config = MirelConfig_SO::Instance();
  return config ? config->GetServiceRoute(id) : nullptr;
}

void RzImsCommonData::RzImsSetAssociatedURI(const char* value, RZ_SIP_MIREL_ID id) {
  if (!value) return;
  SIP_TRACE("RzImsCommonData::RzImsSetAssociatedURI | %s", value);
  if (MirelConfig* config = MirelConfig_SO::Instance()) config->SetAssociatedUri(value, id);
}

char* RzImsCommonData::RzImsGetAssociatedURI(RZ_SIP_MIREL_ID id) {
  MirelConfig* config = MirelConfig_SO::Instance();
  return config ? config->GetAssociatedUri(id) : nullptr;
}

void RzImsCommonData::RzImsSetSecurityVerify(const char* value, RZ_SIP_MIREL_ID id) {
  if (MirelConfig* config = MirelConfig_SO::Instance()) config->SetSecurityVerify(value, id);
}

char* RzImsCommonData::RzImsGetSecurityVerify(RZ_SIP_MIREL_ID id) {
  MirelConfig* config = MirelConfig_SO::Instance();
  return config ? config->GetSecurityVerify(id) : nullptr;
}

void RzImsCommonData::RzImsSetServiceUri(const char* value, RZ_SIP_MIREL_ID id) {
  if (MirelConfig* config = MirelConfig_SO::Instance()) config->SetServiceUri(value, id);
}

char* RzImsCommonData::RzImsGetServiceUri(RZ_SIP_MIREL_ID id) {
  MirelConfig* config = MirelConfig_SO::Instance();
  return config ? config->GetServiceUri(id) : nullptr;
}
