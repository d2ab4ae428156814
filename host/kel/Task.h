#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

#include "host/kel/Device.h"
#include "host/kel/World.h"
#include "platform/KelTask.h"

namespace vesk::host {

// One phone: its message queue, its task-local slot, and the platform services that keep state for it. Several tasks
// can share a world. The platform's functions serve the current task, so the library is called inside run() or a
// Scope; its callbacks are inside one already. One task's callback does not call into another task.
class KEL_API Task {
 public:
  // Makes a task the current one for as long as it lasts.
  class KEL_API Scope {
   public:
    explicit Scope(Task& task);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Task* m_previous;
  };

  // The base of a platform service with state for each task. It has a constructor that takes the Task&.
  class KEL_API Service {
   public:
    virtual ~Service() = default;
  };

  explicit Task(World& world, Device device = {});

  // Stops the library if it runs.
  ~Task();

  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Ends the process when the library is called outside any task.
  static Task& current();
  static Task* currentOrNull();

  World& world() const { return m_world; }

  // Changes take effect when the platform is next asked.
  Device& device() { return m_device; }

  // Starts and stops the library. Not from within one of its callbacks.
  void start();
  void stop();

  template <typename Function>
  decltype(auto) run(Function&& function) {
    const Scope scope(*this);
    return function();
  }

  // Calls the library's entry now.
  void deliver(uint16_t id, int param = 0, void* data = nullptr);

  // Adds a message, or an action that runs on this task, to the task's queue.
  void post(uint16_t id, int param = 0, void* data = nullptr);
  void post(World::Action action);

  // This task's instance of a service, made on first use.
  template <typename S>
  S& service() {
    // The type asked for is compared first: a type that one file alone knows, such as the timers, is then told from
    // the others by the address of its name, without a comparison of the names themselves.
    for (const auto& [type, instance] : m_services) {
      if (std::type_index(typeid(S)) == type) return static_cast<S&>(*instance);
    }
    auto instance = std::make_unique<S>(*this);
    return static_cast<S&>(*m_services.emplace_back(typeid(S), std::move(instance)).second);
  }

  void* localSlot() const { return m_localSlot; }
  void setLocalSlot(void* pointer) { m_localSlot = pointer; }

  // The platform timers that are running.
  size_t runningTimers();

 private:
  void runQueue();

  World& m_world;
  Device m_device;
  void* m_localSlot = nullptr;
  Fifo<World::Action> m_queue;
  bool m_queueScheduled = false;
  std::vector<std::pair<std::type_index, std::unique_ptr<Service>>> m_services;

  // Lets the loop see that the task has gone since it was scheduled.
  std::shared_ptr<Task*> m_self = std::make_shared<Task*>(this);
};

}  // namespace vesk::host
