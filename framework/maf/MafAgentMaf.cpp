#include "framework/maf/MafAgentMaf.h"

#include "framework/maf/MafErrorHandler.h"
#include "framework/maf/MafMessage.h"
#include "framework/mirel/MirelCallEvManager.h"
#include "framework/mirel/MirelSIPEvManager.h"
#include "framework/mirel/MirelSysErrEvManager.h"

using namespace vesk;

namespace {

VeskEvManager* eventManagerOf(signed char sourcePort) {
  switch (sourcePort) {
    case MirelSIPEvManager::kSourcePort:
      return MirelSIPEvManager_SO::Instance();
    case MirelSysErrEvManager::kSourcePort:
      return MirelSysErrEvManager_SO::Instance();
    case MirelCallEvManager::kSourcePort:
      return MirelCallEvManager_SO::Instance();
    default:
      return nullptr;
  }
}

}  // namespace

MafAgentMaf::MafAgentMaf() : MafAgent(kCleanUpPort, kMainWorkerClass) {
  if (Register(kEventPort, kMainWorkerClass) != kMafOk) MAF_ASSERT_FAILURE();
}

MafAgentMaf::~MafAgentMaf() { Deregister(kEventPort); }

int MafAgentMaf::CreateActObj(signed char port, MafActiveObject** object) {
  if (port == kCleanUpPort) {
    *object = make<MafActObjMaf>().release();
  } else if (port == kEventPort) {
    *object = make<MafEvManagerAObj>().release();
  } else {
    return kMafFailed;
  }
  return *object ? kMafOk : kMafFailed;
}

int MafAgentMaf::DeleteActObj(signed char port, MafActiveObject* object) {
  if (port != kCleanUpPort && port != kEventPort) return kMafFailed;
  delete object;
  return kMafOk;
}

int MafActObjMaf::ProcessMessage(MafMessage& message) {
  if (message.GetProtoId() != kFrameworkProtocol || message.messageId() != kCleanUpMessage) return kMafOk;
  Globals& globals = *Globals::Instance();
  for (signed char port = 0; port < kPortCount; ++port) {
    MafActiveObject* object = globals.GetActiveObjectIdByPort(port);
    if (object && object->CanBeDeleted()) globals.destroyActiveObject(port);
  }
  return kMafOk;
}

int MafEvManagerAObj::ProcessMessage(MafMessage& message) {
  MAF_TRACE("MafEvManagerAObj::ProcessMessage");
  if (message.messageId() != kEventMessage) return kMafFailed;
  VeskEvManager* manager = eventManagerOf(message.sourcePort());
  if (manager && message.object()) manager->deliverEvent(*static_cast<EventObject*>(message.object()));
  return kMafOk;
}

int MafAudioHandlerAObj::ProcessMessage(MafMessage& /*message*/) {
  MAF_TRACE("MafAudioHandlerAObj::ProcessMessage");
  return kMafOk;
}
