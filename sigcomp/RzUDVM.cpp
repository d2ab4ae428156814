// The message header, and loading the bytecode that it carries or names.

#include "sigcomp/RzUDVM.h"

#include "base/BoundedCopy.h"
#include "sigcomp/SigCompDecompDisp.h"

using namespace vesk::sigcomp;

namespace {

// Readies the machine for one message and starts it. decompressMessage sets the cycle limit from
// the message's size, and the header step then consumes the message from the front: a feedback
// item if flagged, then a partial state identifier or inline bytecode. Both routes go through
// load, which sets m_start, and only then through writeUsefulValues, so run finds the memory and
// the start address ready.
constexpr uint16_t kCyclesPerBit = 16;
constexpr uint16_t kSigCompVersion = 1;
constexpr size_t kUsefulValuesSize = 32;

// Takes `count` bytes off the front of `rest`.
std::optional<Bytes> take(Bytes& rest, size_t count) {
  if (count > rest.size()) return std::nullopt;
  return std::exchange(rest, rest.subspan(count)).first(count);
}

std::optional<Bytes> takeFeedbackItem(Bytes& rest) {
  const auto first = take(rest, 1);
  if (!first || first->front() < kLongFeedback) return first;
  return take(rest, first->front() - kLongFeedback);
}

}  // namespace

RzUDVM::RzUDVM(SigCompDecompDisp& owner, RzSigStateHandler& states) : m_owner(owner), m_states(states) {
  m_states.rzSigInitStatehandler();
}

bool RzUDVM::decompressMessage() {
  // RFC 3320, 8.6.
  const int64_t cycles = (8 * std::ssize(m_owner.rzGetCompressedData()) + 1000) * kCyclesPerBit;
  // The header must come first, as it sets the m_start that the step is built from. A message of
  // 100 bytes gets (800 + 1000) * 16 = 28800 cycles.
  return rzDecodeSigCompHeader() && run({m_iUDVMMem, m_start, cycles});
}

bool RzUDVM::rzDecodeSigCompHeader() {
  const Bytes message = m_owner.rzGetCompressedData();
  Bytes rest = message.subspan(1);
  if (message[0] & kHeaderHasFeedback) {
    const auto item = takeFeedbackItem(rest);
    if (!item) return false;
    // This is a view into the message, not a copy, so the message has to outlive its use.
    m_pRetFeedback = *item;
  }

  // Code 0 announces inline bytecode; codes 1, 2 and 3 give identifiers of 6, 9 and 12 bytes.
  const size_t idCode = message[0] & kHeaderIdLengthMask;
  if (!(idCode == 0 ? loadInlineBytecode(rest) : loadStoredBytecode(rest, 3 * (idCode + 1)))) return false;
  m_owner.rzSetBytecodeOffset(message.size() - rest.size());
  return true;
}

bool RzUDVM::loadStoredBytecode(Bytes& rest, size_t idLength) {
  const auto partialId = take(rest, idLength);
  const rzSigStateItemData* state = partialId ? m_states.searchForState(*partialId).state : nullptr;
  if (!state || !load(state->value, state->attributes.address, state->attributes.instruction)) return false;
  writeUsefulValues(idLength, state->value.size());
  return true;
}

bool RzUDVM::loadInlineBytecode(Bytes& rest) {
  const auto field = take(rest, 2);
  if (!field) return false;
  // The upper 12 bits are the length and the lower 4 the destination: 0x0A31 means 163 bytes at 2
  // * kDestinationUnit. Destination 0 is refused below.
  const uint16_t lengthAndDestination = makeWord((*field)[0], (*field)[1]);
  const unsigned destination = lengthAndDestination & 0x0F;
  const auto code = take(rest, lengthAndDestination >> 4);
  const auto address = static_cast<uint16_t>((destination + 1) * kDestinationUnit);
  if (destination == 0 || !code || !load(*code, address, address)) return false;
  writeUsefulValues(0, 0);
  return true;
}

bool RzUDVM::load(Bytes code, uint16_t address, uint16_t start) {
  m_start = start;
  uint8_t* place = m_iUDVMMem.writableAt(address, 0);
  return vesk::boundedCopy(place, place ? UdvmMemory::kSize - address : 0, code.data(), code.size());
}

// RFC 3320, 7.2. They win over a state that was loaded there.
void RzUDVM::writeUsefulValues(size_t idLength, size_t stateLength) {
  // The eleven words without an initializer are zero and are written too, which clears bytes 10 to
  // 31.
  const size_t values[kUsefulValuesSize / 2] = {UdvmMemory::kSize, kCyclesPerBit, kSigCompVersion, idLength,
                                                stateLength};
  for (size_t i = 0; i < std::size(values); ++i) m_iUDVMMem.setWord(2 * i, static_cast<unsigned>(values[i]));
}
