/*
 * Runs a fresh virtual machine for each message. The machine calls back into this object to take
 * input from m_remaining and append text to m_output, so the positions in both are reset before it
 * starts. The returned text is m_output itself.
 */
#include "sigcomp/SigCompDecompDisp.h"

#include <utility>

#include "base/Log.h"
#include "sigcomp/RzSigStateHandler.h"
#include "sigcomp/RzUDVM.h"

using vesk::sigcomp::Bytes;

namespace {

std::unique_ptr<RzUDVM> createUDVM(SigCompDecompDisp& owner) {
  RzSigStateHandler* states = RzSigStateHandler_SO::Instance();
  if (!states) {
    SIGCOMP_SERIOUS("RzUDVM::RzUDVM | Critical member NULL");
    return nullptr;
  }
  auto machine = vesk::make<RzUDVM>(owner, *states);
  if (!machine) SIGCOMP_SERIOUS("SigCompDecompDisp::deCompressMessage | New failed");
  return machine;
}

}  // namespace

const char* SigCompDecompDisp::deCompressMessage(const uint8_t* message, uint32_t* length) {
  // Zeroed ahead of the checks, so that every early return reports length 0.
  const uint32_t messageLength = length ? std::exchange(*length, 0) : 0;
  if (!message || !length) {
    SIGCOMP_ERROR("SigCompDecompDisp::deCompressMessage | Input parameter NULL");
    return nullptr;
  }
  if (messageLength == 0 || messageLength > UINT16_MAX) {
    SIGCOMP_ERROR("SigCompDecompDisp::deCompressMessage | Error in n_pMsgLen");
    return nullptr;
  }
  const auto machine = createUDVM(*this);
  if (!machine) return nullptr;

  m_message = {message, messageLength};
  m_bitCount = 0;
  m_outputLength = 0;
  const bool succeeded = machine->decompressMessage();
  // Both views point into the caller's buffer, so they are dropped on failure too.
  m_message = m_remaining = {};
  if (!succeeded) {
    SIGCOMP_TRACE("SigCompDecompDisp::deCompressMessage | ERROR Not able to decompress--invalid state access.");
    return nullptr;
  }
  SIGCOMP_TRACE("SigCompDecompDisp::deCompressMessage| Decompression Successful");
  // m_output has one byte more than the longest text, so the NUL fits even at 3,071.
  m_output[m_outputLength] = '\0';
  *length = static_cast<uint32_t>(m_outputLength);
  return m_output.data();
}

std::optional<Bytes> SigCompDecompDisp::rzGetRemMsg(size_t count) {
  m_bitCount = 0;
  if (count > m_remaining.size()) return std::nullopt;
  // The old view supplies the result while the member moves on: with 10 bytes left, a count of 4
  // returns four and leaves six.
  return std::exchange(m_remaining, m_remaining.subspan(count)).first(count);
}
