#include "framework/maf/MafMessage.h"

#include "framework/maf/Globals.h"
#include "framework/maf/MafErrorHandler.h"
#include "framework/maf/MafWorkerThread.h"

using namespace vesk;

MafMessage::MafMessage(unsigned short length) : m_dataLength(length) {
  if (length == 0) {
    MAF_ERROR("MafMessage::MafMessage: Can't allocate buffer of size 0");
    return;
  }
  m_data = makeBlock<uint8_t>(MemoryCategory::kFramework, length);
  if (!m_data) MAF_SERIOUS("MafMessage::MafMessage: Malloc failure");
}

MafMessage::~MafMessage() {
  if (m_disposeObject) m_disposeObject(m_object);
}

void MafMessage::SetAddr(signed char destinationPort, signed char sourcePort, signed char protocol,
                         signed char messageId) {
  m_destinationPort = destinationPort;
  m_sourcePort = sourcePort;
  m_protocol = protocol;
  m_messageId = messageId;
  m_free = false;
}

void MafMessage::setObject(void* object, void (*disposeObject)(void*)) {
  m_object = object;
  m_disposeObject = disposeObject;
}

void* MafMessage::takeObject() {
  m_disposeObject = nullptr;
  return std::exchange(m_object, nullptr);
}

int MafMessage::Send() {
  const Globals* globals = Globals::Instance();
  if (!globals) {
    MAF_ASSERT_SERIOUS("MafMessage::Send|Globals is NULL. Serious error returning....");
    return kMafFailed;
  }
  MafWorkerThread* worker = globals->GetWorkerThreadIdByPort(m_destinationPort);
  if (!worker) {
    MAF_ASSERT_SERIOUS("MafMessage::Send|Workerthread is NULL. Serious error returning....");
    return kMafFailed;
  }
  SetDirectionIn();
  worker->enqueue(*this);
  return kMafOk;
}

int MafMessage::SendFromCallback(eTask_ID /*task*/) {
  m_free = false;
  return rzKelPostMessage(kKelOwnTask, kKelMsgFramework, 0, this);
}

bool MafMessage::sendOrDelete(std::unique_ptr<MafMessage> message) {
  return message && message.release()->sendOrDispose();
}

bool MafMessage::sendOrDispose() {
  if (Send() == kMafOk) return true;
  dispose();
  return false;
}

void MafMessage::dispose() {
  if (m_static) {
    SetFree();
  } else {
    delete this;
  }
}
