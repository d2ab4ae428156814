#pragma once

#include "framework/inc/maf/SingletonAccessor.h"
#include "framework/inc/mirelConfig/MirelTypes.h"

// The results of a registration that the IMS services need. The values live in the platform's shared record, by way of
// MirelConfig, whose rules hold here too: a returned text must be copied at once, is empty when nothing is stored, and
// is null when the record cannot be read. Setting a null value does nothing.
class VESK_API RzImsCommonData : public RzSingletonBaseClass {
 public:
  void RzImsSetServiceRoute(const char* value, RZ_SIP_MIREL_ID id);
  char* RzImsGetServiceRoute(RZ_SIP_MIREL_ID id);
  void RzImsSetAssociatedURI(const char* value, RZ_SIP_MIREL_ID id);
  char* RzImsGetAssociatedURI(RZ_SIP_MIREL_ID id);
  void RzImsSetSecurityVerify(const char* value, RZ_SIP_MIREL_ID id);
  char* RzImsGetSecurityVerify(RZ_SIP_MIREL_ID id);
  void RzImsSetServiceUri(const char* value, RZ_SIP_MIREL_ID id);
  char* RzImsGetServiceUri(RZ_SIP_MIREL_ID id);
};

class RzImsCommonData_SO : public vesk::SingletonAccessor<RzImsCommonData, vesk::kImsCommonDataSlot> {};
