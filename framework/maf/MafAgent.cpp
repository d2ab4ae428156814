#include "framework/maf/MafAgent.h"

#include "framework/maf/Globals.h"
#include "framework/maf/MafErrorHandler.h"

using namespace vesk;

MafAgent::MafAgent(signed char port, signed char workerClass) : m_port(port) {
  if (Register(port, workerClass) != kMafOk) MAF_ASSERT_FAILURE();
}

MafAgent::~MafAgent() {
  if (m_port == kNoPort) return;
  // An agent that found its port taken must not evict the one that has it.
  const Globals* globals = Globals::Instance();
  if (!globals || globals->GetAgent(m_port) == this) Deregister(m_port);
}

int MafAgent::Register(signed char port, signed char workerClass) {
  Globals* globals = Globals::Instance();
  if (!globals) {
    MAF_ASSERT_SERIOUS("MafAgent::Register|Globals is NULL. Serious error returning....");
    return kMafFailed;
  }
  if (globals->RegisterAgent(port, *this) != kMafOk) return kMafFailed;
  MafWorkerThread* worker = globals->GetWorkerThreadIdByClass(workerClass);
  return worker ? globals->RegisterWorkerThreadIdByPort(port, *worker) : kMafFailed;
}

int MafAgent::Deregister(signed char port) {
  Globals* globals = Globals::Instance();
  if (!globals) {
    MAF_ASSERT_SERIOUS("MafAgent::DeRegister|Globals is NULL. Serious error returning....");
    return kMafFailed;
  }
  if (globals->DeregisterAgent(port) != kMafOk) MAF_ASSERT_FAILURE();
  return globals->DeregisterWorkerThreadIdByPort(port);
}
