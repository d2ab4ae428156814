/*
 * Runs a platform timer and turns its expiry into a message, a callback or a virtual call.
 * Starting enters the timer in the registry's running timers and gives the platform the token of
 * that entry; stopping undoes both. A non-null m_platformTimer is what marks the timer as running,
 * and TimerFired ignores a timer without it.
 */
#include "framework/maf/MafTimer.h"

#include "base/Log.h"
#include "base/Retire.h"
#include "framework/maf/Globals.h"
#include "framework/maf/MafMessage.h"
#include "framework/maf/RunningTimers.h"
#include "platform/KelTask.h"

using namespace vesk;

MafTimer::MafTimer(signed char destinationPort, signed char protocol)
    : m_destinationPort(destinationPort), m_protocol(protocol) {}

MafTimer::~MafTimer() {
  if (!isTimerRunning()) return;
  MAF_TRACE("MafTimer::~MafTimer - Stopping the timer on destructor!");
  StopTimer();
}

int MafTimer::StartTimer(unsigned int milliseconds) { return start(milliseconds, false); }

int MafTimer::StartTimerRepetitive(unsigned int milliseconds) { return start(milliseconds, true); }

int MafTimer::start(unsigned int milliseconds, bool repeating) {
  Globals* globals = Globals::Instance();
  if (isTimerRunning() || !globals) return kMafFailed;

  m_repeating = repeating;
  m_runningIn = &globals->runningTimers();
  // The entry must come before the platform timer, which carries its token. The token stands for
  // this start, not for the object's address.
  m_startToken = m_runningIn->add(*this);
  m_platformTimer = rzKelTimerStart(milliseconds, reinterpret_cast<void*>(m_startToken));
  if (m_platformTimer) return kMafOk;

  // The platform refused, so the entry is taken back; otherwise it would be left behind for a
  // timer that is not running.
  m_runningIn->remove(m_startToken);
  return kMafFailed;
}

void MafTimer::StopTimer() {
  if (!isTimerRunning()) return;
  rzKelTimerStop(std::exchange(m_platformTimer, nullptr));
  m_runningIn->remove(m_startToken);
}

void MafTimer::MafTimerFlags(signed char destinationPort, signed char protocol, void* userData) {
  StopTimer();
  m_destinationPort = destinationPort;
  m_protocol = protocol;
  m_userData = userData;
}

int MafTimer::SetMafTimerCallBackData(Callback callback, void* data) {
  if (m_destinationPort != 0 || m_protocol != 0) {
    MAF_ERROR("MafTimer::MafTimerCallBackData | Not Supported");
    return 0;
  }
  m_pMafTimerData = CallbackData{callback, data};
  return 1;
}

void MafTimer::TimerFired() {
  if (!isTimerRunning()) return;
  // Stopping comes before the callee runs. StartTimer refuses a running timer, so a callee could
  // not restart it otherwise, and a callee that deletes the timer would leave nothing to stop.
  if (!m_repeating) StopTimer();

  const CallScope scope;
  // Both must be set for a message. With port 3 and protocol 0 the expiry goes on to the branches
  // below.
  if (m_destinationPort != 0 && m_protocol != 0) {
    sendExpiryMessage();
  } else if (!m_pMafTimerData) {
    // The callee may delete the timer, so no member may be used after this call or the callback
    // below.
    TimerEventCallback();
  } else if (m_pMafTimerData->pCallback) {
    MAF_ERROR("MafTimer::TimerFired | Invoking User Callback");
    m_pMafTimerData->pCallback(m_timerType, m_timerId, m_pMafTimerData->data);
  } else {
    MAF_ERROR("MafTimer::TimerFired | m_pMafTimerData->pCallback is NULL");
  }
}

void MafTimer::sendExpiryMessage() const {
  auto message = make<MafMessage>();
  if (message) {
    message->setParam(m_timerId);
    // No dispose function is given, so the user data stays with its owner when the message ends.
    message->setObject(m_userData);
    message->SetAddr(m_destinationPort, 0, m_protocol, kTimerExpiredMessage);
  }
  // A failed allocation arrives here as null and is reported like a failed send.
  if (!MafMessage::sendOrDelete(std::move(message))) MAF_ERROR("MafTimer::TimerFired | Error sending MAF message");
}
