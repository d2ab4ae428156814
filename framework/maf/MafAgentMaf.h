// The framework's own agent and active objects.
#pragma once

#include "framework/maf/MafActiveObject.h"
#include "framework/maf/MafAgent.h"

// Serves the clean-up port and the event port.
class MafAgentMaf final : public MafAgent {
 public:
  MafAgentMaf();
  ~MafAgentMaf() override;

  int CreateActObj(signed char port, MafActiveObject** object) override;
  int DeleteActObj(signed char port, MafActiveObject* object) override;
};

// On the clean-up message, deletes every active object that says it can be deleted.
class MafActObjMaf final : public MafActiveObject {
 public:
  int ProcessMessage(MafMessage& message) override;
  int CanBeDeleted() override { return 0; }
};

// Hands a raised event back to its event manager for delivery.
class MafEvManagerAObj final : public MafActiveObject {
 public:
  int ProcessMessage(MafMessage& message) override;
  int CanBeDeleted() override { return 0; }
};

// Accepts audio messages and does nothing with them. No agent of this library creates it.
class VESK_API MafAudioHandlerAObj final : public MafActiveObject {
 public:
  int ProcessMessage(MafMessage& message) override;
  int CanBeDeleted() override { return 0; }
};
