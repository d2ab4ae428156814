#pragma once

#include <array>
#include <memory>

#include "base/Export.h"
#include "base/Memory.h"
#include "framework/inc/maf/MafIds.h"
#include "platform/KelTask.h"

class MafActiveObject;
class MafAgent;
class MafModule;
class MafWorkerThread;
class RzSingletonBaseClass;

namespace vesk {
class RunningTimers;
}

// The registry of one task, kept in the platform's task-local slot. It owns nothing that is registered in it:
// Maf::DeInit deletes those objects.
//
// Registering answers 0, or 1 when the index is out of range or the entry is taken. Deregistering answers 0, or 1 when
// the index is out of range or the entry is empty. A lookup answers null (vesk::kNoPort for a route) in both cases.
class VESK_API Globals {
 public:
  VESK_TRACKED(kFramework);

  Globals();
  ~Globals();
  Globals(const Globals&) = delete;
  Globals& operator=(const Globals&) = delete;

  // The calling task's registry; null when the library is not running on it.
  static Globals* Instance() { return static_cast<Globals*>(rzKelTlsGet()); }
  static bool IsDead();
  static void InitGlobals();
  static void Destroy();

  int RegisterModule(signed char id, MafModule& module);
  int DeregisterModule(signed char id);
  MafModule* GetModule(signed char id) const;

  int RegisterAgent(signed char port, MafAgent& agent);
  int DeregisterAgent(signed char port);
  MafAgent* GetAgent(signed char port) const;

  int RegisterWorkerThreadIdByClass(signed char workerClass, MafWorkerThread& worker);
  int DeregisterWorkerThreadIdByClass(signed char workerClass);
  MafWorkerThread* GetWorkerThreadIdByClass(signed char workerClass) const;

  int RegisterWorkerThreadIdByPort(signed char port, MafWorkerThread& worker);
  int DeregisterWorkerThreadIdByPort(signed char port);
  MafWorkerThread* GetWorkerThreadIdByPort(signed char port) const;

  int RegisterWorkerThreadIdByThreadId(signed char threadId, MafWorkerThread& worker);
  int DeregisterWorkerThreadIdByThreadId(signed char threadId);
  MafWorkerThread* GetWorkerThreadIdByThreadId(signed char threadId) const;

  int RegisterActiveObjectIdByPort(signed char port, MafActiveObject& object);
  int DeregisterActiveObjectIdByPort(signed char port);
  MafActiveObject* GetActiveObjectIdByPort(signed char port) const;

  int RegisterSingObj(signed char slot, RzSingletonBaseClass* singleton);
  int DeregisterSingObj(signed char slot);
  RzSingletonBaseClass* GetSingObj(signed char slot) const;
  // The same for a slot that is known to be in range.
  RzSingletonBaseClass* singletonIn(signed char slot) const { return m_singletons[static_cast<unsigned char>(slot)]; }

  // Routes the IPC datagrams of a protocol to a port.
  int RegisterActObjIdByProto(signed char protocol, signed char port);
  int DeregisterActObjIdByProto(signed char protocol);
  signed char GetActObjIdByProto(signed char protocol) const;

  // What vesk::SingletonAccessor does.
  static RzSingletonBaseClass* findOrCreateSingleton(signed char slot, RzSingletonBaseClass* (*create)());

  // Empties the slot for good, so that no destructor brings its singleton back, and hands that singleton over.
  // Shut-down closes the slots in rising order.
  std::unique_ptr<RzSingletonBaseClass> closeSingletonSlot(signed char slot);

  // Deregisters the port's active object, if it has one, and has the port's agent delete it.
  void destroyActiveObject(signed char port);

  vesk::RunningTimers& runningTimers() { return *m_runningTimers; }

 private:
  std::array<MafModule*, vesk::kModuleCount> m_modules{};
  std::array<MafAgent*, vesk::kPortCount> m_agents{};
  std::array<MafWorkerThread*, vesk::kWorkerCount> m_workersByClass{};
  std::array<MafWorkerThread*, vesk::kPortCount> m_workersByPort{};
  std::array<MafWorkerThread*, vesk::kWorkerCount> m_workersByThreadId{};
  std::array<MafActiveObject*, vesk::kPortCount> m_activeObjects{};
  std::array<RzSingletonBaseClass*, vesk::kSingletonSlotCount> m_singletons{};
  std::array<signed char, vesk::kProtocolCount> m_routes{};
  signed char m_lastClosedSlot = -1;
  std::unique_ptr<vesk::RunningTimers> m_runningTimers;
};
