#pragma once

#include <cstdint>
#include <optional>

#include "base/Export.h"
#include "base/Memory.h"

struct KelTimer;

namespace vesk {
class RunningTimers;
}

// A one-shot or repeating timer of the library's task. An expiry does the first of these that applies:
//  - with a port and a protocol, it sends vesk::kTimerExpiredMessage there, with the timer id as parameter;
//  - with a callback, it calls that;
//  - it calls TimerEventCallback.
// A one-shot timer has stopped by then, and the callee may restart or delete the timer. An expiry that was already on
// its way when the timer was stopped, restarted or deleted is dropped. Shut-down stops every timer.
class VESK_API MafTimer {
 public:
  VESK_TRACKED(kFramework);

  using Callback = void (*)(int type, unsigned int id, void* data);

  MafTimer(signed char destinationPort, signed char protocol);
  virtual ~MafTimer();
  MafTimer(const MafTimer&) = delete;
  MafTimer& operator=(const MafTimer&) = delete;

  virtual void TimerEventCallback() {}

  // 0, or 1 when the timer is running already, the library is not, or the platform refuses.
  int StartTimer(unsigned int milliseconds);
  int StartTimerRepetitive(unsigned int milliseconds);
  void StopTimer();
  bool isTimerRunning() const { return m_platformTimer != nullptr; }

  void SetTimerID(int id) { m_timerId = id; }
  int GetTimerID() const { return m_timerId; }
  void SetTimerType(int type) { m_timerType = type; }
  int timerType() const { return m_timerType; }

  // Stops the timer and gives it a new target. The user data becomes the object of the expiry message.
  void MafTimerFlags(signed char destinationPort, signed char protocol, void* userData);
  // 1, or 0 for a timer that has a port or a protocol.
  int SetMafTimerCallBackData(Callback callback, void* data);

  // The expiry; ignored by a stopped timer.
  void TimerFired();

 private:
  struct CallbackData {
    Callback pCallback;
    void* data;
  };

  int start(unsigned int milliseconds, bool repeating);
  void sendExpiryMessage() const;

  KelTimer* m_platformTimer = nullptr;
  vesk::RunningTimers* m_runningIn = nullptr;
  uintptr_t m_startToken = 0;
  void* m_userData = nullptr;
  std::optional<CallbackData> m_pMafTimerData;
  int m_timerType = 0;
  int m_timerId = 0;
  signed char m_destinationPort;
  signed char m_protocol;
  bool m_repeating = false;
};
