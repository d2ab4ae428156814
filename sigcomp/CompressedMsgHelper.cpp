#include "sigcomp/CompressedMsgHelper.h"

#include "base/Log.h"

CompressedMsgHelper::CompressedMsgHelper(uint16_t maxBufSize) {
  if (maxBufSize == 0) SIP_ERROR("CompressedMsgHelper::CompressedMsgHelper | n_iMaxBufSize <= 0");
  m_stream.reserve(maxBufSize);
}

int CompressedMsgHelper::processCompleteMessage(const char* stream, uint16_t length) {
  if (!stream || length == 0) {
    SIP_ERROR("CompressedMsgHelper::processCompleteMessage | Input Parameter NULL");
    return 0;
  }
  CopyIncomingBuffer(stream, length);
  if (decodeUsingRecordMarking(m_stream.data())) return 1;

  SIP_TRACE("CompressedMsgHelper::processCompleteMessage | Did not receive Complete Msg");
  return 0;
}

int CompressedMsgHelper::CopyIncomingBuffer(const char* bytes, uint16_t length) {
  if (!bytes || length == 0) {
    SIP_TRACE("CompressedMsgHelper::CopyIncomingBuffer | Input Parameter NULL");
    return 0;
  }
  const size_t previous = m_stream.capacity();
  m_stream.append(bytes, length);
  if (m_stream.capacity() != previous) {
    SIP_TRACE("CompressedMsgHelper::CopyIncomingBuffer | Reallocating New BufferLen: %d Previous BufferLen:%d",
              m_stream.capacity(), previous);
  }
  return 1;
}

int CompressedMsgHelper::decodeUsingRecordMarking(const char* stream) {
  if (!stream) {
    SIP_ERROR("CompressedMsgHelper::decodeUsingRecordMarking | input parameter NULL");
    return 0;
  }
  if (m_framing == vesk::Framing::kIncomplete) m_framing = m_decoder.scan({stream, m_stream.size()});
  return isComplete();
}

void CompressedMsgHelper::cleanup() {
  m_stream.clear();
  m_decoder = {};
  m_framing = vesk::Framing::kIncomplete;
}
