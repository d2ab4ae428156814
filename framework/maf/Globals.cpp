#include "framework/maf/Globals.h"

#include "framework/maf/MafAgent.h"
#include "framework/maf/MafErrorHandler.h"
#include "framework/maf/RunningTimers.h"
#include "framework/maf/RzSingletonBaseClass.h"
#include "platform/KelTask.h"

using namespace vesk;

namespace {

template <class Entry>
constexpr Entry kEmpty = nullptr;
template <>
constexpr signed char kEmpty<signed char> = kNoPort;

template <class Table>
bool inRange(const Table& table, int index) {
  return index >= 0 && index < std::ssize(table);
}

template <class Entry, size_t N>
int fill(std::array<Entry, N>& table, int index, Entry entry) {
  if (!inRange(table, index)) {
    MAF_ASSERT_FAILURE();
    return kMafFailed;
  }
  if (table[index] != kEmpty<Entry>) return kMafFailed;
  table[index] = entry;
  return kMafOk;
}

template <class Entry, size_t N>
int clear(std::array<Entry, N>& table, int index) {
  if (!inRange(table, index)) {
    MAF_ASSERT_FAILURE();
    return kMafFailed;
  }
  return std::exchange(table[index], kEmpty<Entry>) == kEmpty<Entry> ? kMafFailed : kMafOk;
}

template <class Entry, size_t N>
Entry lookUp(const std::array<Entry, N>& table, int index) {
  return inRange(table, index) ? table[index] : kEmpty<Entry>;
}

}  // namespace

Globals::Globals() : m_runningTimers(std::make_unique<RunningTimers>()) { m_routes.fill(kNoPort); }

Globals::~Globals() = default;

bool Globals::IsDead() { return Instance() == nullptr; }

void Globals::InitGlobals() {
  if (IsDead()) rzKelTlsSet(make<Globals>().release());
}

void Globals::Destroy() {
  delete Instance();
  rzKelTlsSet(nullptr);
}

int Globals::RegisterModule(signed char id, MafModule& module) { return fill(m_modules, id, &module); }
int Globals::DeregisterModule(signed char id) { return clear(m_modules, id); }
MafModule* Globals::GetModule(signed char id) const { return lookUp(m_modules, id); }

int Globals::RegisterAgent(signed char port, MafAgent& agent) { return fill(m_agents, port, &agent); }
int Globals::DeregisterAgent(signed char port) { return clear(m_agents, port); }
MafAgent* Globals::GetAgent(signed char port) const { return lookUp(m_agents, port); }

int Globals::RegisterWorkerThreadIdByClass(signed char workerClass, MafWorkerThread& worker) {
  return fill(m_workersByClass, workerClass, &worker);
}
int Globals::DeregisterWorkerThreadIdByClass(signed char workerClass) { return clear(m_workersByClass, workerClass); }
MafWorkerThread* Globals::GetWorkerThreadIdByClass(signed char workerClass) const {
  return lookUp(m_workersByClass, workerClass);
}

int Globals::RegisterWorkerThreadIdByPort(signed char port, MafWorkerThread& worker) {
  return fill(m_workersByPort, port, &worker);
}
int Globals::DeregisterWorkerThreadIdByPort(signed char port) { return clear(m_workersByPort, port); }
MafWorkerThread* Globals::GetWorkerThreadIdByPort(signed char port) const { return lookUp(m_workersByPort, port); }

int Globals::RegisterWorkerThreadIdByThreadId(signed char threadId, MafWorkerThread& worker) {
  return fill(m_workersByThreadId, threadId, &worker);
}
int Globals::DeregisterWorkerThreadIdByThreadId(signed char threadId) { return clear(m_workersByThreadId, threadId); }
MafWorkerThread* Globals::GetWorkerThreadIdByThreadId(signed char threadId) const {
  return lookUp(m_workersByThreadId, threadId);
}

int Globals::RegisterActiveObjectIdByPort(signed char port, MafActiveObject& object) {
  return fill(m_activeObjects, port, &object);
}
int Globals::DeregisterActiveObjectIdByPort(signed char port) { return clear(m_activeObjects, port); }
MafActiveObject* Globals::GetActiveObjectIdByPort(signed char port) const { return lookUp(m_activeObjects, port); }

int Globals::RegisterSingObj(signed char slot, RzSingletonBaseClass* singleton) {
  return fill(m_singletons, slot, singleton);
}
int Globals::DeregisterSingObj(signed char slot) { return clear(m_singletons, slot); }
RzSingletonBaseClass* Globals::GetSingObj(signed char slot) const { return lookUp(m_singletons, slot); }

int Globals::RegisterActObjIdByProto(signed char protocol, signed char port) { return fill(m_routes, protocol, port); }
int Globals::DeregisterActObjIdByProto(signed char protocol) { return clear(m_routes, protocol); }
signed char Globals::GetActObjIdByProto(signed char protocol) const { return lookUp(m_routes, protocol); }

RzSingletonBaseClass* Globals::findOrCreateSingleton(signed char slot, RzSingletonBaseClass* (*create)()) {
  Globals* globals = Instance();
  if (!globals) {
    MAF_ASSERT_SERIOUS("Globals is NULL");
    return nullptr;
  }
  RzSingletonBaseClass* singleton = globals->GetSingObj(slot);
  if (!singleton && slot > globals->m_lastClosedSlot) {
    singleton = create();
    globals->RegisterSingObj(slot, singleton);
  }
  return singleton;
}

std::unique_ptr<RzSingletonBaseClass> Globals::closeSingletonSlot(signed char slot) {
  std::unique_ptr<RzSingletonBaseClass> singleton(GetSingObj(slot));
  DeregisterSingObj(slot);
  m_lastClosedSlot = slot;
  return singleton;
}

void Globals::destroyActiveObject(signed char port) {
  MafActiveObject* object = GetActiveObjectIdByPort(port);
  if (!object) return;
  DeregisterActiveObjectIdByPort(port);
  MafAgent* agent = GetAgent(port);
  if (!agent || agent->DeleteActObj(port, object) != kMafOk) MAF_ASSERT_FAILURE();
}
