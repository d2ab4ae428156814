#include "host/kel/World.h"

#include <algorithm>

namespace vesk::host {

bool World::runUntil(const std::function<bool()>& done, Millis limit) {
  const Millis deadline = now() + limit;
  for (;;) {
    runDue();
    if (done()) return true;
    if (!m_ready.empty()) continue;
    if (now() >= deadline) return false;
    waitUntil(m_alarms.empty() ? deadline : std::min(deadline, m_alarms.begin()->first.first));
  }
}

void World::runFor(Millis duration) {
  runUntil([] { return false; }, duration);
}

void World::runDue() {
  runPosted();
  // Alarms that are due together all fire before anything that they post, as the timers of a device do.
  while (!m_alarms.empty() && m_alarms.begin()->first.first <= now()) {
    const Millis due = m_alarms.begin()->first.first;
    while (!m_alarms.empty() && m_alarms.begin()->first.first == due) m_alarms.extract(m_alarms.begin()).mapped()();
    runPosted();
  }
}

void World::runPosted() {
  while (!m_ready.empty()) {
    const Action action = std::move(m_ready.front());
    m_ready.pop_front();
    action();
  }
}

void Alarm::set(World& world, Millis delay, World::Action action) {
  cancel();
  m_world = &world;
  m_key = {world.now() + delay, ++world.m_alarmsSet};
  world.m_alarms.emplace(m_key, std::move(action));
}

void Alarm::cancel() {
  if (m_world) m_world->m_alarms.erase(m_key);
  m_world = nullptr;
}

}  // namespace vesk::host
