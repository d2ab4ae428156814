#pragma once

// Tasks, their messages, their timers and the clock. Everything here is called on the library's task, and every
// callback of the platform runs on that task, never from inside the call that asked for it.

#include <cstdint>

#include "platform/KelApi.h"

// The messages that the platform passes to the library's entries.
inline constexpr uint16_t kKelMsgNetData = 54520;  // data: the NetConnProfile, as for every socket event
inline constexpr uint16_t kKelMsgAppInit = 54521;  // data: a KelStartObject or null
inline constexpr uint16_t kKelMsgAppQuit = 54522;
inline constexpr uint16_t kKelMsgTimerExpired = 54524;  // data: the user data of rzKelTimerStart
inline constexpr uint16_t kKelMsgFramework = 54525;     // data: what the library posted
inline constexpr uint16_t kKelMsgNetUp = 54526;
inline constexpr uint16_t kKelMsgNetDown = 54527;
inline constexpr uint16_t kKelMsgIpc = 54528;  // data: the NetConnProfile on which a datagram waits
inline constexpr uint16_t kKelMsgCallEvent = 54533;
inline constexpr uint16_t kKelMsgSocketClosed = 54534;
inline constexpr uint16_t kKelMsgSocketAccepted = 54535;
inline constexpr uint16_t kKelMsgSocketConnected = 54536;
inline constexpr uint16_t RZCMSG_SOCKET_WRITE_READY = 54539;

// The library's entry, which the platform calls for each message of the task.
extern "C" KEL_API void rzKelOnMessageApp(unsigned short id, int param, void* data);

// What may come with kKelMsgAppInit, to hear that the framework exists.
class KelStartObject {
 public:
  virtual ~KelStartObject() = default;
  virtual void onStarted(int param) = 0;
};

// A task of the device. The other components' numbers are part of their protocols.
enum eTask_ID : int { kKelOwnTask = 0 };

// Queues a message for a task; false when the platform refuses it.
KEL_API bool rzKelPostMessage(int task, uint16_t id, int param, void* data);

// Posts an IPC message (platform/KelIpc.h) to another component; false when the platform refuses it. `header` is a
// KelIpcHeader and `source` the sender's NetConnProfile, which answers go to. Header and payload are copied.
KEL_API bool rzKelPostMessageSrc(int task, uint16_t id, int param, const void* header, void* source,
                                 uint16_t payloadLength, const void* payload);

// The calling task's slot for one pointer.
KEL_API void* rzKelTlsGet();
KEL_API void rzKelTlsSet(void* pointer);

struct KelTimer;

// Starts a timer that posts kKelMsgTimerExpired with `userData` every `ms` milliseconds until it is stopped. The user
// data is opaque to the platform. Null when `ms` is 0 or no timer is free.
KEL_API KelTimer* rzKelTimerStart(uint32_t ms, void* userData);

// An expiry that was posted before the stop still arrives.
KEL_API void rzKelTimerStop(KelTimer* timer);

// How many more timers rzKelTimerStart would start now. With fewer than 2 free, a send that needs a new transaction
// fails; with fewer than 5, the library answers every received request but ACK with 500 and Retry-After.
KEL_API uint16_t rzKelGetFreeTimerCount();

KEL_API uint64_t rzKelGetTimeInMilliSeconds();

// Fills `buffer` with bytes that a peer cannot predict.
KEL_API void rzKelGetRandomBytes(void* buffer, uint32_t size);
