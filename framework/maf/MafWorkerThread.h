#pragma once

#include "base/Export.h"
#include "base/Memory.h"

class Globals;
class MafActiveObject;
class MafMessage;
class MafTraceFilter;

// The queue of the messages for the ports that are bound to it. In spite of its name it is no thread: the platform
// entry drains it on the library's task.
class VESK_API MafWorkerThread {
 public:
  VESK_TRACKED(kFramework);

  MafWorkerThread(signed char workerClass, signed char threadId);
  ~MafWorkerThread();
  MafWorkerThread(const MafWorkerThread&) = delete;
  MafWorkerThread& operator=(const MafWorkerThread&) = delete;

  // Drains the main worker's queue; 1 when there is none.
  static int ProcessWork();
  // Queues the sweep that deletes the active objects that are no longer needed; 0 on success.
  static int SignalCleanUp();

  // Delivers the messages in order, including those that are queued meanwhile, and answers the last failure or 0.
  // A message that cannot be delivered ends the drain with 1.
  int ProcessWorkQ();

  void enqueue(MafMessage& message);
  // Disposes of the queued messages without delivering them.
  void discardQueue();

 private:
  MafMessage* dequeue();
  MafActiveObject* activeObjectOf(signed char port);
  void wakeUp();

  MafMessage* m_head = nullptr;
  MafMessage* m_tail = nullptr;
  // A drain takes all that is queued by its end, so the queue needs one wake-up on its way, not one for each message:
  // this is set from the posting of one until a drain has emptied the queue.
  bool m_isWakeUpPosted = false;
  Globals* m_globals;
  MafTraceFilter* m_traceFilter;
  signed char m_threadId;
  signed char m_workerClass;
};
