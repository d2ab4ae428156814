/*
 * Queues messages and delivers them to active objects in the order of arrival. enqueue adds a
 * message at the tail and asks for a wake-up; ProcessWork then has the main thread's worker drain
 * its queue, where each message goes to the object of its port and is afterwards disposed of or
 * sent on. The queue runs through the messages' own m_next, so a message can be in only one queue
 * at a time. m_isWakeUpPosted keeps a burst of messages from posting a wake-up each.
 */
#include "framework/maf/MafWorkerThread.h"

#include <utility>

#include "base/Log.h"
#include "base/Retire.h"
#include "framework/maf/Globals.h"
#include "framework/maf/Maf.h"
#include "framework/maf/MafActiveObject.h"
#include "framework/maf/MafAgent.h"
#include "framework/maf/MafErrorHandler.h"
#include "framework/maf/MafMessage.h"
#include "framework/maf/MafTraceFilter.h"

using namespace vesk;

namespace {

// The branch only picks the log line; dispose itself tells static messages from others.
void dropUndeliverable(MafMessage& message) {
  if (message.IsStatic()) {
    MAF_TRACE("MafWorkerThread::ProcessWorkQ| marking Maf message as free, it can't be delivered");
  } else {
    MAF_TRACE("MafWorkerThread::ProcessWorkQ| deleting Maf message as it can't be delivered");
  }
  message.dispose();
}

}  // namespace

MafWorkerThread::MafWorkerThread(signed char workerClass, signed char threadId)
    : m_globals(Globals::Instance()),
      m_traceFilter(MafTraceFilter_SO::Instance()),
      m_threadId(threadId),
      m_workerClass(workerClass) {
  if (!m_globals) return;
  if (m_globals->RegisterWorkerThreadIdByClass(workerClass, *this) != kMafOk) MAF_ASSERT_FAILURE();
  if (m_globals->RegisterWorkerThreadIdByThreadId(threadId, *this) != kMafOk) MAF_ASSERT_FAILURE();
}

MafWorkerThread::~MafWorkerThread() {
  // Undelivered messages belong to the queue, so they must end with it.
  discardQueue();
  if (!m_globals) return;
  // One worker can serve several ports. Each port that still leads here is cleared, so that Send
  // can't find a destroyed worker.
  for (signed char port = 0; port < kPortCount; ++port) {
    if (m_globals->GetWorkerThreadIdByPort(port) == this) m_globals->DeregisterWorkerThreadIdByPort(port);
  }
  if (m_globals->DeregisterWorkerThreadIdByClass(m_workerClass) != kMafOk) {
    MAF_ERROR("MafWorkerThread::~MafWorkerThread - Error deregistering by class");
  }
  if (m_globals->DeregisterWorkerThreadIdByThreadId(m_threadId) != kMafOk) {
    MAF_ERROR("MafWorkerThread::~MafWorkerThread - Error deregistering by thread id");
  }
}

int MafWorkerThread::ProcessWork() {
  const Globals* globals = Globals::Instance();
  if (!globals) {
    MAF_ASSERT_SERIOUS("MafWorkerThread::ProcessWork|Globals is NULL. Serious error returning....");
    return kMafFailed;
  }
  // Only this worker is drained, which is why wakeUp posts for no other.
  MafWorkerThread* worker = globals->GetWorkerThreadIdByThreadId(kMainThreadId);
  if (!worker) {
    MAF_ASSERT_SERIOUS("MafWorkerThread::ProcessWork|WorkerThread is NULL. Serious error returning....");
    return kMafFailed;
  }
  return worker->ProcessWorkQ();
}

int MafWorkerThread::SignalCleanUp() {
  const Globals* globals = Globals::Instance();
  if (!globals) {
    MAF_ASSERT_SERIOUS("MafWorkerThread::SignalCleanUp|Globals is NULL. Serious error returning....");
    return kMafFailed;
  }
  // The cast is unchecked, so the module registered under this id must be a Maf.
  auto* maf = static_cast<Maf*>(globals->GetModule(kMafModuleId));
  if (!maf) {
    MAF_ASSERT_SERIOUS("MafWorkerThread::SignalCleanUp|Maf object is NULL. Serious error returning....");
    return kMafFailed;
  }
  return maf->SendCleanupMessage();
}

int MafWorkerThread::ProcessWorkQ() {
  const CallScope scope;
  int result = kMafOk;
  // The head is read anew each time, so messages that are queued during a delivery are handled in
  // the same drain.
  while (MafMessage* message = dequeue()) {
    // Each message is a call from the platform of its own, which logs at the levels that hold when it starts, also
    // when the queue never empties.
    askLogLevels();
    MafActiveObject* object = activeObjectOf(message->destinationPort());
    if (!object) {
      dropUndeliverable(*message);
      // What is still queued waits for a drain of its own.
      m_isWakeUpPosted = false;
      // The mark has to be cleared first, or wakeUp would take the old wake-up as still on its way
      // and post nothing.
      if (m_head) wakeUp();
      return kMafFailed;
    }

    m_traceFilter->TraceMessage(message);
    // A failure does not end the drain. Results of 0, 1 and 0 give 1, and of several failures the
    // last one is kept.
    if (const int failure = object->ProcessMessage(*message)) result = failure;

    // Asked only after delivery, because the object may have readdressed the message meanwhile.
    // The message has already left the queue, so sending it on can link it in again, even in this
    // queue.
    if (!message->IsDirectionOut()) {
      message->dispose();
    } else if (!message->sendOrDispose()) {
      result = kMafFailed;
    }
  }
  // The queue is empty here, so the next message has to post a wake-up again.
  m_isWakeUpPosted = false;
  return result;
}

MafActiveObject* MafWorkerThread::activeObjectOf(signed char port) {
  MafActiveObject* object = m_globals->GetActiveObjectIdByPort(port);
  if (object) return object;

  // The port has no object yet, so its agent creates one when the first message arrives.
  MafAgent* agent = m_globals->GetAgent(port);
  if (!agent) {
    MAF_ASSERT_SERIOUS("MafWorkerThread::ProcessWorkQ|Agent is NULL. Serious error returning....");
    return nullptr;
  }
  if (agent->CreateActObj(port, &object) != kMafOk) MAF_ASSERT_FAILURE();
  if (!object) {
    MAF_SERIOUS("MafWorkerThread::ProcessWorkQ|ActiveObject is NULL. Serious error returning....");
    return nullptr;
  }
  // Once registered, the object is found at the top for the next message, and the agent isn't
  // asked for another.
  if (m_globals->RegisterActiveObjectIdByPort(port, *object) != kMafOk) MAF_ASSERT_FAILURE();
  object->SetPortId(port);
  return object;
}

void MafWorkerThread::enqueue(MafMessage& message) {
  // dequeue leaves m_next as it was. If A is taken from a queue of A and B and then forwarded
  // here, it still points at B; without this reset B would lead to A and A back to B, an endless
  // ring.
  message.m_next = nullptr;
  (m_head ? m_tail->m_next : m_head) = &message;
  m_tail = &message;
  wakeUp();
}

// A wake-up that the platform refuses is tried again with the next message. The mark is set before the post, so a
// platform that delivers the wake-up before its post returns leaves it cleared by that drain.
void MafWorkerThread::wakeUp() {
  // A wake-up that is already posted also covers this message, since the drain runs until the
  // queue is empty.
  if (m_threadId != kMainThreadId || m_isWakeUpPosted) return;
  m_isWakeUpPosted = true;
  // The null says that no message comes along, unlike SendFromCallback, which posts its own
  // pointer with the same kind of platform message.
  if (!rzKelPostMessage(kKelOwnTask, kKelMsgFramework, 0, nullptr)) m_isWakeUpPosted = false;
}

// m_tail may still point at a message that has left the queue. That does no harm, because enqueue
// uses it only while m_head is set.
MafMessage* MafWorkerThread::dequeue() { return m_head ? std::exchange(m_head, m_head->m_next) : nullptr; }

// Going through dispose rather than delete leaves static messages alive and marks them free for
// their senders.
void MafWorkerThread::discardQueue() {
  while (MafMessage* message = dequeue()) message->dispose();
}
