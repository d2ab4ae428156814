/*
 * Runs the loop in rounds: posted actions, then due alarms, then a wait for the next wake-up. Set
 * alarms are linked into queues, one for each pair of delay and span, so finding the next alarm
 * means comparing the heads alone. Setting an alarm adds a missing queue and cancelling the last
 * one removes it; the searches rely on this, as they use each head without a null check.
 */
#include "host/kel/World.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace vesk::host {

bool World::runUntil(const std::function<bool()>& done, Millis limit) {
  const Millis deadline = now() + limit;
  for (;;) {
    runDue();
    if (done()) return true;
    // The test itself may have posted something, which has to run before the loop waits.
    if (!m_ready.empty()) continue;
    if (now() >= deadline) return false;
    waitUntil(nextWakeUp(deadline));
    ++m_wakeUps;
  }
}

void World::runFor(Millis duration) {
  runUntil([] { return false; }, duration);
}

size_t World::alarmsSet() const {
  size_t count = 0;
  for (const AlarmQueue& queue : m_alarms) {
    for (const Alarm* alarm = queue.first; alarm; alarm = alarm->m_next) ++count;
  }
  return count;
}

Alarm* World::nextAlarm() const {
  Alarm* next = nullptr;
  for (const AlarmQueue& queue : m_alarms) {
    Alarm* first = queue.first;
    if (!next || std::tie(first->m_due, first->m_serial) < std::tie(next->m_due, next->m_serial)) next = first;
  }
  return next;
}

// The earliest moment at which some alarm can be put off no longer. With one due at 100 with a
// slack of 50 and one due at 120 without, the loop wakes at 120 and serves both.
Millis World::nextWakeUp(Millis deadline) const {
  for (const AlarmQueue& queue : m_alarms) deadline = std::min(deadline, queue.first->m_due + queue.slack);
  return deadline;
}

void World::runDue() {
  runPosted();
  for (Alarm* alarm = nextAlarm(); alarm && alarm->m_due <= now(); alarm = nextAlarm()) {
    // Alarms that are due together all fire before anything that they post, as the timers of a device do.
    for (const Millis due = alarm->m_due; alarm && alarm->m_due == due; alarm = nextAlarm()) {
      // The action is moved out and the alarm unlinked first, so the action may set its alarm
      // again or destroy it while it runs.
      const Action action = std::move(alarm->m_action);
      alarm->cancel();
      action();
    }
    runPosted();
  }
}

void World::runPosted() {
  while (!m_ready.empty()) {
    const Action action = m_ready.pop();
    action();
  }
}

World::AlarmQueues::iterator World::queueOf(Millis delay, Millis span) {
  return std::lower_bound(
      m_alarms.begin(), m_alarms.end(), std::tie(delay, span),
      [](const AlarmQueue& queue, const auto& wanted) { return std::tie(queue.delay, queue.span) < wanted; });
}

void Alarm::setEndOf(World& world, Millis span, Millis left, World::Action action) {
  cancel();
  m_world = &world;
  m_due = world.now() + left;
  m_serial = ++world.m_alarmsSet;
  m_action = std::move(action);

  // Appending keeps the queue sorted by due time, since all its alarms have the same delay and the
  // clock never steps back.
  m_delay = left;
  m_span = span;
  auto place = world.queueOf(left, span);
  if (place == world.m_alarms.end() || place->delay != left || place->span != span) {
    place = world.m_alarms.insert(place, {left, span, world.slackFor(span)});
  }
  World::AlarmQueue& queue = *place;
  m_previous = std::exchange(queue.last, this);
  m_next = nullptr;
  (m_previous ? m_previous->m_next : queue.first) = this;
}

void Alarm::cancel() {
  if (!m_world) return;
  // Looked up again rather than remembered, because adding or removing a queue moves others within
  // the array.
  const auto place = m_world->queueOf(m_delay, m_span);
  World::AlarmQueue& queue = *place;
  (m_previous ? m_previous->m_next : queue.first) = m_next;
  (m_next ? m_next->m_previous : queue.last) = m_previous;
  if (!queue.first) m_world->m_alarms.erase(place);
  m_world = nullptr;
  m_action = nullptr;
}

}  // namespace vesk::host
