/*
 * Carries data and an object to a port and settles who ends the message. Send looks up the worker
 * of the destination port and queues the message there; from then on the queue holds it. Where
 * sending fails, sendOrDelete and sendOrDispose end the message through dispose, while plain Send
 * leaves it with the caller.
 */
#include "framework/maf/MafMessage.h"

#include <cstring>
#include <new>

#include "framework/maf/Globals.h"
#include "framework/maf/MafErrorHandler.h"
#include "framework/maf/MafWorkerThread.h"

using namespace vesk;

MafMessage::MafMessage(unsigned short length) : m_dataLength(length) {
  if (length == 0) {
    MAF_ERROR("MafMessage::MafMessage: Can't allocate buffer of size 0");
    return;
  }
  m_ownData = makeBlock<uint8_t>(MemoryCategory::kFramework, length);
  m_data = m_ownData.get();
  if (!m_data) MAF_SERIOUS("MafMessage::MafMessage: Malloc failure");
}

std::unique_ptr<MafMessage> MafMessage::withCopy(std::span<const uint8_t> bytes, AllocationSite site) {
  // The length field has 16 bits: 65535 bytes fit, while 65536 would be cut to 0.
  if (bytes.size() > UINT16_MAX) return nullptr;
  // One block holds the message and the bytes behind it, so 10 bytes take sizeof(MafMessage) + 10.
  // m_ownData stays null, because the data goes when the block does.
  void* block = operator new(sizeof(MafMessage) + bytes.size(), site);
  if (!block) return nullptr;
  std::unique_ptr<MafMessage> message(::new (block) MafMessage());
  if (!bytes.empty()) {
    // Behind the message, where the alignment of a byte holds.
    message->m_data = static_cast<uint8_t*>(block) + sizeof(MafMessage);
    std::memcpy(message->m_data, bytes.data(), bytes.size());
    message->m_dataLength = static_cast<unsigned short>(bytes.size());
  }
  return message;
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

void MafMessage::setCarrier(void* object, void (*endObject)(void*)) {
  m_object = object;
  m_endCarrier = endObject;
}

void* MafMessage::takeObject() {
  // Without its dispose function the destructor leaves the object alone, so the taker now answers
  // for it.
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
  // Clears the mark of a forwarded message. If it stayed set, the worker would send the message on
  // again after the next delivery.
  SetDirectionIn();
  worker->enqueue(*this);
  return kMafOk;
}

int MafMessage::SendFromCallback(eTask_ID /*task*/) {
  m_free = false;
  return rzKelPostMessage(kKelOwnTask, kKelMsgFramework, 0, this);
}

bool MafMessage::sendOrDelete(std::unique_ptr<MafMessage> message) {
  // The pointer lets go before sending, since either the queue takes the message or sendOrDispose
  // ends it. Keeping it would delete the message twice.
  return message && message.release()->sendOrDispose();
}

bool MafMessage::sendOrDispose() {
  if (Send() == kMafOk) return true;
  dispose();
  return false;
}

void MafMessage::dispose() {
  // Static is tested first, so a static message is marked free even if it has a carrier. In the
  // other cases the message may be gone on return.
  if (m_static) {
    SetFree();
  } else if (m_endCarrier) {
    m_endCarrier(m_object);
  } else {
    delete this;
  }
}
