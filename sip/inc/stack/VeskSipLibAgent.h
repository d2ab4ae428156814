#pragma once

#include "base/Memory.h"
#include "framework/maf/MafAgent.h"
#include "sip/inc/stack/StackRegistry.h"

class VeskSipActiveObj;

// The agent of the SIP stack's port. It keeps the registry, and makes the active object when the first message comes.
class VeskSipLibAgent : public MafAgent {
 public:
  VESK_TRACKED(kSip);

  VeskSipLibAgent();
  ~VeskSipLibAgent() override;

  int CreateActObj(signed char port, MafActiveObject** object) override;
  int DeleteActObj(signed char port, MafActiveObject* object) override;

  vesk::StackRegistry& registry() { return m_registry; }
  // Null until the first message.
  VeskSipActiveObj* activeObject() const { return m_pVeskSipActiveObj; }

 private:
  vesk::StackRegistry m_registry;
  VeskSipActiveObj* m_pVeskSipActiveObj = nullptr;  // the framework's, until it asks for DeleteActObj
};
