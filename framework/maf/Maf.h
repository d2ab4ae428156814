#pragma once

#include "base/Memory.h"
#include "framework/maf/MafMessage.h"
#include "framework/maf/MafModule.h"

// The framework's own module, which also starts and stops all the others.
class VESK_API Maf final : public MafModule {
 public:
  VESK_TRACKED(kFramework);

  Maf();
  ~Maf() override;

  // Initialises every registered module. 0, or the first failure.
  static int Init();
  // Deletes everything that the task's registry holds, and the registry. Queued messages are not delivered.
  static int DeInit();

  signed char GetModuleId() override { return vesk::kMafModuleId; }
  int Initialize() override;
  void Shutdown() override;

  // Queues the clean-up sweep, unless one is waiting already. 0 on success.
  int SendCleanupMessage();

 private:
  MafMessage m_cleanUpMessage;
};
