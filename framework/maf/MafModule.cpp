/*
 * Gives modules their start and stop and passes their requests on to the task's registry.
 * DoInitialize and DoShutdown share one flag, so that Shutdown follows only a successful
 * Initialize.
 */
#include "framework/maf/MafModule.h"

#include "framework/maf/Globals.h"
#include "framework/maf/MafAgent.h"
#include "framework/maf/MafErrorHandler.h"

using namespace vesk;

namespace {

template <class Action>
int withRegistry(Action action) {
  Globals* globals = Globals::Instance();
  if (!globals) {
    MafErrorHandler::RaiseFatalError(kMafNoGlobals);
    return kMafNoGlobals;
  }
  action(*globals);
  return kMafOk;
}

}  // namespace

int MafModule::DoInitialize() {
  if (m_initialized) return kMafOk;
  const int result = Initialize();
  // A failed Initialize leaves the flag false, so the next call tries again.
  m_initialized = result == kMafOk;
  return result;
}

void MafModule::DoShutdown() {
  // The flag is cleared before Shutdown runs, so a nested call does nothing.
  if (std::exchange(m_initialized, false)) Shutdown();
}

int MafModule::Register() {
  // GetModuleId is pure virtual here, so this works only while the derived part of the object
  // exists.
  return withRegistry([this](Globals& globals) { globals.RegisterModule(GetModuleId(), *this); });
}

int MafModule::Deregister() {
  return withRegistry([this](Globals& globals) { globals.DeregisterModule(GetModuleId()); });
}

int MafModule::DestroyAgent(signed char port) {
  // Deleting null does nothing, so a port without an agent also answers kMafOk.
  return withRegistry([port](Globals& globals) { delete globals.GetAgent(port); });
}

int MafModule::RegisterActObjIdByProtoId(signed char /*protocol*/, signed char /*port*/) {
  Globals* globals = Globals::Instance();
  return globals ? globals->RegisterActObjIdByProto(kSipStackProtocol, kSipStackPort) : kMafFailed;
}
