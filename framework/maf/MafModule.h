#pragma once

#include "base/Export.h"
#include "framework/inc/maf/MafIds.h"

// A part of the library that start-up initialises and shut-down stops. A derived class registers itself in its
// constructor and deregisters in its destructor.
//
// Results: 0 on success, kMafNoGlobals when the task has no registry.
class VESK_API MafModule {
 public:
  MafModule() = default;
  MafModule(const MafModule&) = delete;
  MafModule& operator=(const MafModule&) = delete;

  virtual signed char GetModuleId() = 0;
  virtual ~MafModule() = default;

  // Runs Initialize, unless it has already succeeded since the last shut-down.
  virtual int DoInitialize();
  // Runs Shutdown if DoInitialize has succeeded.
  virtual void DoShutdown();

  virtual int Initialize() = 0;
  virtual void Shutdown() = 0;

  int Register();
  int Deregister();

  // Deletes the agent that is registered for the port, if there is one.
  int DestroyAgent(signed char port);

  // Routes the SIP stack's protocol to the SIP stack's port, the only route there is, whatever the arguments say.
  // 1 when the route exists already or the task has no registry.
  int RegisterActObjIdByProtoId(signed char protocol, signed char port);

 private:
  bool m_initialized = false;
};
