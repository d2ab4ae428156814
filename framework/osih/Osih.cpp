#include "framework/osih/Osih.h"

#include "base/Log.h"
#include "base/Retire.h"
#include "framework/maf/Globals.h"
#include "framework/maf/Maf.h"
#include "framework/maf/MafMessage.h"
#include "framework/maf/MafWorkerThread.h"
#include "framework/maf/RunningTimers.h"
#include "framework/mirel/MirelCallEvManager.h"

using namespace vesk;

namespace {

void createFramework() {
  Globals::InitGlobals();
  if (Globals::IsDead()) {
    MAF_ERROR("OsihAppInit - Error instanciating globals");
    return;
  }
  // Both register themselves, and shut-down finds them in the registry.
  if (make<Maf>().release() && make<MafWorkerThread>(kMainWorkerClass, kMainThreadId).release()) {
    InitServiceModules();
  } else {
    // A later start message can then try again.
    Maf::DeInit();
  }
}

}  // namespace

void rzKelOnMessageApp(unsigned short id, int param, void* data) {
  const CallScope scope;
  MAF_TRACE("rzKElOnMessage App %d", id);
  switch (id) {
    case kKelMsgAppInit:
      OsihAppInit(id, param, data);
      break;
    case kKelMsgAppQuit:
      OsihAppQuit(id, param, data);
      return;
    case kKelMsgTimerExpired:
      if (Globals::IsDead()) return;
      Globals::Instance()->runningTimers().deliverExpiry(reinterpret_cast<RunningTimers::Token>(data));
      break;
    case kKelMsgFramework:
      OsihMafMessage(id, param, data);
      break;
    case kKelMsgIpc:
      OsihIpc(id, param, data);
      break;
    case kKelMsgNetData:
    case kKelMsgNetUp:
    case kKelMsgNetDown:
    case kKelMsgSocketClosed:
    case kKelMsgSocketAccepted:
    case kKelMsgSocketConnected:
    case RZCMSG_SOCKET_WRITE_READY:
      OsihNetwork(id, param, data);
      break;
    default:
      break;
  }
  MafWorkerThread::ProcessWork();
}

void OsihCall(unsigned short id, int /*param*/, void* data) {
  if (id != kKelMsgCallEvent) return;
  if (MirelCallEvManager* manager = MirelCallEvManager_SO::Instance()) {
    manager->handleMessage(data);
  } else {
    __free(data);
  }
}

void OsihAppInit(unsigned short /*id*/, int param, void* data) {
  if (Globals::IsDead()) createFramework();
  if (data) static_cast<KelStartObject*>(data)->onStarted(param);
  if (Maf::Init() != kMafOk) MAF_ERROR("OsihAppInit - Error initializing MAF");
}

void OsihAppQuit(unsigned short /*id*/, int /*param*/, void* /*data*/) { Maf::DeInit(); }

void OsihMafMessage(unsigned short /*id*/, int /*param*/, void* data) {
  // Without data this is only a wake-up, and the drain that follows does the work.
  auto* message = static_cast<MafMessage*>(data);
  if (!message) return;
  if (Globals::IsDead()) {
    message->dispose();
  } else if (!message->sendOrDispose()) {
    MAF_TRACE("OsihMafMessage - Error sending MAF message");
  }
}
