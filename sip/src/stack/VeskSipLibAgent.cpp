#include "sip/inc/stack/VeskSipLibAgent.h"

#include "base/Log.h"
#include "sip/inc/stack/VeskSipActiveObj.h"

using namespace vesk;

VeskSipLibAgent::VeskSipLibAgent() {
  if (Register(kSipStackPort, kMainWorkerClass) != kMafOk)
    SIP_ERROR("VeskSipLibAgent::VeskSipLibAgent | Register FAIL");
}

VeskSipLibAgent::~VeskSipLibAgent() {
  if (Deregister(kSipStackPort) != kMafOk) SIP_ERROR("VeskSipLibAgent::~VeskSipLibAgent | Deregister FAIL");
}

int VeskSipLibAgent::CreateActObj(signed char port, MafActiveObject** object) {
  if (port != kSipStackPort || !object) return kMafFailed;
  m_pVeskSipActiveObj = make<VeskSipActiveObj>(m_registry).release();
  *object = m_pVeskSipActiveObj;
  return m_pVeskSipActiveObj ? kMafOk : kMafFailed;
}

int VeskSipLibAgent::DeleteActObj(signed char port, MafActiveObject* object) {
  if (!object) SIP_TRACE("Received NULL input parameter");
  if (!object || port != kSipStackPort) return kMafFailed;
  if (object == m_pVeskSipActiveObj) m_pVeskSipActiveObj = nullptr;
  delete object;
  return kMafOk;
}
