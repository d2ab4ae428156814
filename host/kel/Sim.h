#pragma once

#include <deque>
#include <list>
#include <optional>
#include <vector>

#include "host/kel/Task.h"
#include "platform/KelAuth.h"

namespace vesk::host {

// A task's SIM. It answers AKA challenges with Milenage and the keys of the device's SimCard. It knows no CAVE
// algorithm: such a request fails unless its answer is scripted.
class KEL_API Sim final : public Task::Service {
 public:
  struct Answer {
    eAUTH_MSG outcome = kKelAuthFailed;
    // The response or the AUTS. Without it the callback gets no result record.
    std::optional<std::vector<uint8_t>> data;
  };

  explicit Sim(Task& task) : m_task(task) {}

  // The next request gets this answer in place of a computed one, with or without keys. Answers queue up.
  void script(Answer answer) { m_script.push_back(std::move(answer)); }
  // The requests that have been neither answered nor cancelled.
  size_t pendingRequests() const { return m_pending.size(); }

  // False when the request is refused.
  bool start(const KelAuthRequest& request);
  void cancel(const RzAUTHUserData& userData);

 private:
  struct Pending {
    RzAUTHUserData userData{};
    Answer answer;
    Alarm alarm;
  };

  std::optional<Answer> answerTo(const KelAuthRequest& request);
  void deliver(std::list<Pending>::iterator pending);

  Task& m_task;
  std::deque<Answer> m_script;
  std::list<Pending> m_pending;
};

}  // namespace vesk::host
