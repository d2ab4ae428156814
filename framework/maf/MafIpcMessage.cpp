/*
 * Wraps a platform header so that a message can be addressed, given a payload and posted to
 * another task. A constructor attaches the payload, SetAddr names the target, and Send passes the
 * header, the second parameter and the payload to the platform.
 */
#include "framework/maf/MafIpcMessage.h"

#include "base/Log.h"
#include "framework/inc/maf/MafIds.h"
#include "platform/KelTask.h"

using namespace vesk;

MafIpcMessage::MafIpcMessage(unsigned short length) {
  if (length == 0) {
    MAF_ERROR("MafIpcMessage:MafIpcMessage: can't allocate buffer of size 0");
    return;
  }
  m_header.ownsPayload = 1;
  m_header.payload = makeBlock<uint8_t>(MemoryCategory::kFramework, length).release();
  if (m_header.payload) {
    // The length is set only once there is a buffer, so after a failed allocation Send does not
    // announce bytes that don't exist.
    m_header.payloadLength = length;
  } else {
    MAF_SERIOUS("MafIpcMessage::MafIpcMessage: Malloc failure");
  }
}

MafIpcMessage::MafIpcMessage(void* buffer, unsigned short length) {
  if (!buffer || length == 0) {
    MAF_ERROR("MafIpcMessage:MafIpcMessage: pBuf passed is NULL");
    return;
  }
  // ownsPayload is left alone here, so the destructor does not free the caller's buffer.
  m_header.payload = buffer;
  m_header.payloadLength = length;
}

MafIpcMessage::~MafIpcMessage() {
  if (m_header.ownsPayload) __free(m_header.payload);
}

void MafIpcMessage::SetAddr(signed char destinationTask, signed char sourcePort, signed char protocol,
                            signed char messageId) {
  m_header.destinationTask = destinationTask;
  m_header.sourcePort = sourcePort;
  m_header.protocol = protocol;
  m_header.messageId = messageId;
}

int MafIpcMessage::Send() {
  const uint16_t length = m_header.payloadLength;
  MAF_ERROR("MafIpcMessage:MafIpcMessage: pBuf %d ", length);
  // The platform answers non-zero for success, the reverse of kMafOk.
  if (rzKelPostMessageSrc(destinationTask(), kKelMsgIpc, 0, &m_header, param2(), length, GetBufp())) return kMafOk;
  MAF_ERROR("MafIpcMessage::Send | the platform refused message %d for task %d", messageId(), destinationTask());
  return kMafFailed;
}
