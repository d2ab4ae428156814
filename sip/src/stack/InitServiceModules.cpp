#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "framework/osih/Osih.h"

void InitServiceModules() {
  MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) {
    SIP_SERIOUS("InitServiceModules | MirelConfig is NULL");
  } else if (config->Init() != vesk::kMafOk) {
    SIP_SERIOUS("InitServiceModules | pMirelConfig->Init() Failed");
  }
}
