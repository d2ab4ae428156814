#include "framework/maf/Maf.h"

#include "base/Retire.h"
#include "framework/inc/maf/Version.h"
#include "framework/maf/Globals.h"
#include "framework/maf/MafAgentMaf.h"
#include "framework/maf/MafErrorHandler.h"
#include "framework/maf/MafWorkerThread.h"
#include "framework/maf/RzSingletonBaseClass.h"

using namespace vesk;

namespace {

// Each phase of shut-down frees what it has retired, because those objects may need what the next phase deletes.

void discardQueuedMessages(const Globals& globals) {
  for (signed char threadId = 0; threadId < kWorkerCount; ++threadId) {
    if (MafWorkerThread* worker = globals.GetWorkerThreadIdByThreadId(threadId)) worker->discardQueue();
  }
}

void destroyActiveObjects(Globals& globals) {
  for (signed char port = kPortCount - 1; port >= 0; --port) {
    if (!globals.GetActiveObjectIdByPort(port)) continue;
    MAF_TRACE("Destroying object %d", port);
    globals.destroyActiveObject(port);
  }
  CallScope::freeRetired();
}

void destroyServiceModules(const Globals& globals) {
  for (signed char id = 0; id < kModuleCount; ++id) {
    MafModule* module = globals.GetModule(id);
    if (!module || id == kMafModuleId) continue;
    const bool diesAsSingleton = id == kSipStackModuleId;
    if (!diesAsSingleton) MAF_TRACE("Destroying Module %d", id);
    module->DoShutdown();
    CallScope::freeRetired();
    if (!diesAsSingleton) delete module;
  }
  CallScope::freeRetired();
}

void destroySingletons(Globals& globals) {
  for (signed char slot = 0; slot < kSingletonSlotCount; ++slot) {
    if (globals.GetSingObj(slot)) MAF_TRACE("Destroying singleton %d", slot);
    globals.closeSingletonSlot(slot).reset();
    CallScope::freeRetired();
  }
}

void destroyFramework(const Globals& globals) {
  for (signed char threadId = 0; threadId < kWorkerCount; ++threadId) {
    delete globals.GetWorkerThreadIdByThreadId(threadId);
  }
  if (MafModule* maf = globals.GetModule(kMafModuleId)) {
    maf->DoShutdown();
    delete maf;
  }
}

}  // namespace

const char* getVeskVersionString() { return "IMSRZ_04.00.00.00.00.03"; }

int getVeskVersion() {
  constexpr int kVersion = 5100;
  return kVersion;
}

Maf::Maf() {
  m_cleanUpMessage.SetAttrStatic();
  m_cleanUpMessage.SetFree();
  if (Register() != kMafOk) MAF_ERROR("Maf::Maf - Error registering module");
}

Maf::~Maf() { Deregister(); }

int Maf::Init() {
  rzLogInit(0);
  // The platform may set its levels up only now, after the call that brought us here has asked for them.
  if (vesk::openCalls.depth > 0) vesk::askLogLevels();
  MAF_TRACE("BuildVersion = %s", getVeskVersionString());
  const Globals* globals = Globals::Instance();
  if (!globals) {
    MAF_SERIOUS("Maf::Init: pGlobals is NULL");
    return kMafFailed;
  }

  int firstFailure = kMafOk;
  for (signed char id = 0; id < kModuleCount; ++id) {
    MafModule* module = globals->GetModule(id);
    const int result = module ? module->DoInitialize() : kMafOk;
    if (result == kMafOk) continue;
    MAF_ASSERT_FAILURE();
    MafErrorHandler::RaiseFatalError(static_cast<MafError>(result), id);
    if (firstFailure == kMafOk) firstFailure = result;
  }
  return firstFailure;
}

int Maf::DeInit() {
  Globals* globals = Globals::Instance();
  if (!globals) return kMafOk;
  const CallScope scope;

  // This comes first, while the owners of static messages are still there.
  discardQueuedMessages(*globals);
  destroyActiveObjects(*globals);
  destroyServiceModules(*globals);
  destroySingletons(*globals);
  destroyFramework(*globals);
  Globals::Destroy();
  return kMafOk;
}

int Maf::Initialize() {
  // The agent registers itself, and Shutdown finds it in the registry.
  return make<MafAgentMaf>().release() ? kMafOk : kMafFailed;
}

void Maf::Shutdown() { DestroyAgent(kCleanUpPort); }

int Maf::SendCleanupMessage() {
  if (!m_cleanUpMessage.isFree()) return kMafOk;
  m_cleanUpMessage.SetAddr(kCleanUpPort, kCleanUpPort, kFrameworkProtocol, kCleanUpMessage);
  if (m_cleanUpMessage.Send() == kMafOk) return kMafOk;
  MAF_ERROR("Maf::SendCleanupMessage - Error sending cleanup message");
  m_cleanUpMessage.SetFree();
  return kMafFailed;
}
