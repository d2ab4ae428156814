#include "sigcomp/SigCompartment.h"

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "sigcomp/InflateBytecode.h"
#include "sigcomp/SipDictionary.h"
#include "sigcomp/deflate/VeskDeflate.h"

using namespace vesk::sigcomp;

namespace {

constexpr StateAttributes kBytecodeAttributes = {kBytecodeAddress, kBytecodeAddress, kMinPartialIdLength};
constexpr uint8_t kHeaderSixByteId = 1;

// The bytecode reads a single block. At memory level 6 a block takes 4,095 symbols, more than the longest text has.
constexpr DeflateSettings kDeflateSettings = {
    .level = Z_BEST_COMPRESSION, .method = Z_DEFLATED, .windowBits = -12, .memLevel = 6, .strategy = Z_FIXED};

// BFINAL is 1 and BTYPE 01 (RFC 1951, 3.2.3). Even with Z_FIXED, zlib stores a block when that is shorter.
bool startsFinalFixedBlock(uint8_t first) { return (first & 0b111) == 0b011; }

// One final block of fixed codes that is no longer than the text; empty when there is none.
std::vector<uint8_t> compMessageWithDeflate(std::string_view text) {
  z_stream stream{};
  if (startPooledDeflate(stream, kDeflateSettings) != Z_OK) {
    SIGCOMP_ERROR("SigCompartment::compMessageWithDeflate | veskDeflateInit2 Failed");
    return {};
  }
  const Bytes dictionary = sipDictionaryText();
  if (deflateSetDictionary(&stream, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK) {
    SIGCOMP_ERROR("SigCompartment::compMessageWithDeflate | veskDeflateSetDictionary() returned ERROR");
    return {};
  }

  std::vector<uint8_t> block(text.size() + 1);  // zlib reports the end only with room to spare.
  stream.next_in = const_cast<uint8_t*>(vesk::asBytes(text).data());
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = block.data();
  stream.avail_out = static_cast<uInt>(block.size());
  const bool ended = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  if (!ended || stream.total_out > text.size() || !startsFinalFixedBlock(block[0])) return {};
  block.resize(stream.total_out);
  return block;
}

}  // namespace

SigCompartment::SigCompartment()
    : m_bytecode(inflateBytecode()), m_bytecodeId(computeStateId(m_bytecode, kBytecodeAttributes)) {
  m_message.reserve(kMaxMessageLength);
}

const uint8_t* SigCompartment::compressMessage(const char* text, uint32_t* length, uint32_t compartmentId) {
  if (!text || !length || *length == 0) {
    SIGCOMP_ERROR("SigCompartment::compressMessage | Input Parameter NULL/Message Length is zero");
    return nullptr;
  }
  if (*length > kMaxTextLength) {
    SIGCOMP_ERROR("SigCompartment::compressMessage | Text too long: %d", *length);
    return nullptr;
  }
  if (!buildSigCompMsg({text, *length}, compartmentId)) return nullptr;
  *length = static_cast<uint32_t>(m_message.size());
  return m_message.data();
}

bool SigCompartment::buildSigCompMsg(std::string_view text, uint32_t compartmentId) {
  RzSigStateHandler* states = RzSigStateHandler_SO::Instance();
  if (!states) {
    SIGCOMP_SERIOUS("SigCompartment::buildSigCompMsg() pRzSigStateHandler is NULL");
    return false;
  }
  const std::vector<uint8_t> block = compMessageWithDeflate(text);
  if (block.empty()) {
    SIGCOMP_SERIOUS("SigCompartment::appndRemMsg | n_pTok is NULL");
    return false;
  }

  // Also when a peer with the same bytecode has stored it first: from now on the state must not be evicted.
  states->rzSigCreateNewState(m_bytecodeId, kPeerCompartment, m_bytecode, kBytecodeAttributes,
                              RzSigStateHandler::Origin::kOwn);
  fillSigCompHeaders(states->rzSgGetRetFeedbackItem(compartmentId), states->rzSipFindStateIDFromStateValue(m_bytecode));
  return appndRemMsg(block);
}

// Everything in front of the compressed data (RFC 3320, 7).
void SigCompartment::fillSigCompHeaders(Bytes feedback, const rzSigStateItemData* acknowledged) {
  m_feedbackLength = feedback.size();
  m_message.assign(1,
                   kHeaderPrefix | (feedback.empty() ? 0 : kHeaderHasFeedback) | (acknowledged ? kHeaderSixByteId : 0));
  if (!feedback.empty()) {
    if (feedback.size() > 1 || feedback[0] >= kLongFeedback)
      put({kLongFeedback | static_cast<unsigned>(feedback.size())});
    appndRemMsg(feedback);
  }

  if (acknowledged) {
    appndRemMsg(RzSigStateHandler::rzSipGetStateID(*acknowledged).first(kMinPartialIdLength));
  } else {
    const auto field = static_cast<unsigned>(m_bytecode.size() << 4 | (kBytecodeAddress / kDestinationUnit - 1));
    put({highByte(field), lowByte(field)});
    appndRemMsg(m_bytecode);
  }
}

bool SigCompartment::appndRemMsg(Bytes bytes) {
  const size_t used = m_message.size();
  m_message.resize(std::min(used + bytes.size(), kMaxMessageLength));
  return vesk::boundedCopy(m_message.data() + used, m_message.size() - used, bytes.data(), bytes.size());
}

void SigCompartment::put(std::initializer_list<unsigned> bytes) {
  for (const unsigned byte : bytes) {
    if (m_message.size() < kMaxMessageLength) m_message.push_back(lowByte(byte));
  }
}
