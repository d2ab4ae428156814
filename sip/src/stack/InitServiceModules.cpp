#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "framework/osih/Osih.h"
#include "sip/inc/stack/VeskSipLib.h"

void InitServiceModules() {
  VeskSipLib* stack = VeskSipLib_SO::Instance();
  if (!stack) {
    SIP_SERIOUS("InitServiceModules | VeskSipLib is NULL");
    return;
  }
  stack->Initialize();
  stack->rzSipInitVeskSipLib();

  MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) {
    SIP_SERIOUS("InitServiceModules | MirelConfig is NULL");
  } else if (config->Init() != vesk::kMafOk) {
    SIP_SERIOUS("InitServiceModules | pMirelConfig->Init() Failed");
  }
}
