/*
 * Drives the library as a task: messages and actions are queued, the world's loop is asked once to
 * run the queue, and each is run with the task as the current one. The platform functions at the
 * end find their task through that thread-local pointer. Timers are a service of the task, and
 * their expiries go through the same queue.
 */
#include "host/kel/Task.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <utility>

using vesk::host::Alarm;
using vesk::host::Millis;
using vesk::host::Task;

// The library's handle is the address of a list node, which stays the same when the node moves
// between lists. `place` lets stop() find the node without a search.
struct KelTimer {
  Millis period;
  void* userData;
  Alarm alarm;
  std::list<KelTimer>::iterator place;
};

namespace vesk::host {
namespace {

thread_local Task* currentTask = nullptr;

class Timers final : public Task::Service {
 public:
  explicit Timers(Task& task) : m_task(task) {}

  size_t running() const { return m_timers.size(); }
  size_t available() const {
    // The minimum keeps the unsigned difference from wrapping if the capacity is lowered below the
    // running count: 2 of capacity and 3 running give 0.
    return m_task.device().timerCapacity - std::min(running(), m_task.device().timerCapacity);
  }

  KelTimer* start(Millis period, void* userData) {
    // Timers repeat, so one with a period of zero would expire again and again without time
    // passing.
    if (period.count() == 0 || available() == 0) return nullptr;
    if (m_stopped.empty()) m_stopped.emplace_front();
    m_timers.splice(m_timers.begin(), m_stopped, m_stopped.begin());
    KelTimer& timer = m_timers.front();
    timer.period = period;
    timer.userData = userData;
    timer.place = m_timers.begin();
    arm(timer);
    return &timer;
  }

  // The handle is dead afterwards, as the next start() may give out the same node. An expiry
  // already in the queue is still delivered, because it carries only the user data.
  void stop(KelTimer& timer) {
    if (m_stopped.size() == kMostKeptStopped) {
      m_timers.erase(timer.place);
      return;
    }
    timer.alarm.cancel();
    m_stopped.splice(m_stopped.begin(), m_timers, timer.place);
  }

 private:
  void arm(KelTimer& timer) {
    timer.alarm.set(m_task.world(), timer.period, [this, &timer] {
      m_task.post(kKelMsgTimerExpired, 0, timer.userData);
      arm(timer);
    });
  }

  Task& m_task;
  std::list<KelTimer> m_timers;
  // Stopped timers are kept for the next ones, since a call starts and stops several and each would allocate. A few
  // are enough for that; more would keep the memory of a burst of calls after it has passed.
  static constexpr size_t kMostKeptStopped = 64;
  std::list<KelTimer> m_stopped;
};

}  // namespace

// Scopes nest: the previous task is put back at the end, so a call from within a callback leaves
// the outer one's task in place.
Task::Scope::Scope(Task& task) : m_previous(std::exchange(currentTask, &task)) {}

Task::Scope::~Scope() { currentTask = m_previous; }

Task::Task(World& world, Device device) : m_world(world), m_device(std::move(device)) {}

Task::~Task() {
  // The library quits while its services are still there. They then go one by one, the newest
  // first, before the task's other members.
  stop();
  while (!m_services.empty()) m_services.pop_back();
}

Task& Task::current() {
  if (!currentTask) {
    std::fputs("vesk: the library was called outside a task; use Task::run or Task::Scope\n", stderr);
    std::abort();
  }
  return *currentTask;
}

Task* Task::currentOrNull() { return currentTask; }

void Task::start() { deliver(kKelMsgAppInit); }

void Task::stop() {
  // An empty slot is taken to mean that the library is not running, so a second stop does nothing.
  if (!m_localSlot) return;
  deliver(kKelMsgAppQuit);
  // What is still queued may carry memory that the library frees on delivery.
  runQueue();
}

void Task::deliver(uint16_t id, int param, void* data) {
  const Scope scope(*this);
  rzKelOnMessageApp(id, param, data);
}

// Only the pointer is queued, so what `data` points to must last until the message is delivered.
void Task::post(uint16_t id, int param, void* data) {
  post([id, param, data] { rzKelOnMessageApp(id, param, data); });
}

void Task::post(World::Action action) {
  m_queue.push(std::move(action));
  if (std::exchange(m_queueScheduled, true)) return;
  // The loop may reach this after the task has been destroyed; the weak pointer then finds nothing
  // and the action ends.
  m_world.post([alive = std::weak_ptr(m_self)] {
    if (const auto self = alive.lock()) (*self)->runQueue();
  });
}

size_t Task::runningTimers() { return service<Timers>().running(); }

void Task::runQueue() {
  const Scope scope(*this);
  while (!m_queue.empty()) {
    // Taken off the queue before it runs, because it may post more. Those run in this same loop,
    // and since the flag is still set, they schedule nothing.
    const World::Action action = m_queue.pop();
    action();
  }
  m_queueScheduled = false;
}

}  // namespace vesk::host

using vesk::host::Timers;

bool rzKelPostMessage(int task, uint16_t id, int param, void* data) {
  if (task != kKelOwnTask) return false;
  Task::current().post(id, param, data);
  return true;
}

// Gives null outside a task, where the other functions here would end the process.
void* rzKelTlsGet() {
  const Task* task = Task::currentOrNull();
  return task ? task->localSlot() : nullptr;
}

void rzKelTlsSet(void* pointer) { Task::current().setLocalSlot(pointer); }

KelTimer* rzKelTimerStart(uint32_t ms, void* userData) {
  return Task::current().service<Timers>().start(Millis(ms), userData);
}

void rzKelTimerStop(KelTimer* timer) {
  if (timer) Task::current().service<Timers>().stop(*timer);
}

uint16_t rzKelGetFreeTimerCount() {
  // Capped and not cut to 16 bits: 70,000 free timers give 65,535, where a bare cast would give
  // 4,464.
  return static_cast<uint16_t>(std::min<size_t>(Task::current().service<Timers>().available(), UINT16_MAX));
}

uint64_t rzKelGetTimeInMilliSeconds() { return static_cast<uint64_t>(Task::current().world().now().count()); }

void rzKelGetRandomBytes(void* buffer, uint32_t size) {
  Task::current().world().randomBytes({static_cast<uint8_t*>(buffer), size});
}
