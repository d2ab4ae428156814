// The instructions that use the state table (RFC 3320, 9.4.5 to 9.4.9).

#include <algorithm>

#include "base/Log.h"
#include "sigcomp/RzUDVM.h"

using namespace vesk::sigcomp;

namespace {

constexpr ptrdiff_t kMaxRequestsOfAKind = 4;
constexpr uint8_t kFeedbackRequested = 0x04;   // The Q bit. The S and I bits beside it have no effect here.
constexpr size_t kReturnedParametersSize = 2;  // Cycles per bit, memory sizes and version, which have none either.

}  // namespace

bool RzUDVM::rzDecodeStateAccessInstr(Step& step) {
  CopyCursor idCursor(m_iUDVMMem, step.operand(0));
  const uint16_t idLength = step.operand(1);
  const uint16_t begin = step.operand(2);
  const uint16_t length = step.operand(3);
  uint16_t address = step.operand(4);
  uint16_t instruction = step.operand(5);

  StateId id;
  if (!isPartialIdLength(idLength) || !idCursor.read({id.data(), idLength})) return false;
  const auto found = m_states.rzSigGetStateValue({id.data(), idLength}, begin, length);
  if (!found.state || !step.spend(found.value.size())) return false;

  if (address == 0) address = found.state->attributes.address;
  if (instruction == 0) instruction = found.state->attributes.instruction;
  if (!CopyCursor(m_iUDVMMem, address).write(found.value)) {
    SIGCOMP_ERROR("RzUDVM::rzDecodeStateAccessInstr() | Error in writing m_iUDVMMem");
    return false;
  }
  if (instruction != 0) step.goTo(instruction);
  return true;
}

bool RzUDVM::hasRoomFor(StateRequest::Kind kind) const {
  const auto isOfKind = [kind](const StateRequest& request) { return request.kind == kind; };
  return std::count_if(m_stateRequests.begin(), m_stateRequests.end(), isOfKind) < kMaxRequestsOfAKind;
}

// Its last operand, like that of END-MESSAGE, is a retention priority; the table keeps none.
bool RzUDVM::rzDecodeStateCreateInstr(Step& step) {
  const uint16_t length = step.operand(0);
  const StateAttributes attributes{step.operand(1), step.operand(2), step.operand(3)};
  if (!step.spend(length) || !isPartialIdLength(attributes.minimumAccessLength)) return false;
  if (!hasRoomFor(StateRequest::Kind::kCreate)) return false;
  m_stateRequests.push_back({StateRequest::Kind::kCreate, length, attributes});
  return true;
}

bool RzUDVM::rzDecodeStateFreeInstr(Step& step) {
  const uint16_t idStart = step.operand(0);
  const uint16_t idLength = step.operand(1);
  if (!isPartialIdLength(idLength) || !hasRoomFor(StateRequest::Kind::kFree)) return false;
  m_stateRequests.push_back({StateRequest::Kind::kFree, idLength, {.address = idStart}});
  return true;
}

bool RzUDVM::rzDecodeEndMessageInstr(Step& step) {
  const uint16_t feedbackLocation = step.operand(0);
  const uint16_t parametersLocation = step.operand(1);
  const uint16_t length = step.operand(2);
  const StateAttributes attributes{step.operand(3), step.operand(4), step.operand(5)};
  if (!step.spend(length) || !hasRoomFor(StateRequest::Kind::kCreate)) return false;
  if (isPartialIdLength(attributes.minimumAccessLength)) {
    m_stateRequests.push_back({StateRequest::Kind::kCreate, length, attributes});
  }

  const auto requested = feedbackLocation ? readRequestedFeedback(feedbackLocation) : Bytes();
  const auto returnedId = parametersLocation ? readLastReturnedId(parametersLocation) : Bytes();
  if (!requested || !returnedId || !rzSigProcessRzSgStateData(kPeerCompartment)) return false;

  if (feedbackLocation) m_states.rzSgSetReqFeedbackItem(kPeerCompartment, *requested);
  if (!returnedId->empty()) m_states.rzSgSetReqFeedbackItem(kPeerCompartment, *returnedId);
  if (!m_pRetFeedback.empty()) {
    m_states.rzSigSetStateStatus(m_pRetFeedback, rzSigStateItemData::Status::kAcknowledged);
  }
  return true;
}

// Empty when no item is requested; nothing when it does not lie in the memory.
std::optional<Bytes> RzUDVM::readRequestedFeedback(size_t location) {
  const uint8_t* flags = m_iUDVMMem.at(location, 1);
  if (!flags) return std::nullopt;
  if (!(*flags & kFeedbackRequested)) return Bytes();

  const uint8_t* first = m_iUDVMMem.at(location + 1, 1);
  if (!first) return std::nullopt;
  if (*first < kLongFeedback) return Bytes(first, 1);
  const size_t length = *first - kLongFeedback;
  const uint8_t* item = m_iUDVMMem.at(location + 2, length);
  return item ? std::optional(Bytes(item, length)) : std::nullopt;
}

// The last of the state identifiers that the peer announces. Empty for none; nothing when they leave the memory.
std::optional<Bytes> RzUDVM::readLastReturnedId(size_t location) {
  Bytes last;
  for (size_t entry = location + kReturnedParametersSize;; entry += 1 + last.size()) {
    const uint8_t* length = m_iUDVMMem.at(entry, 1);
    if (!length) return std::nullopt;
    if (!isPartialIdLength(*length)) return last;
    const uint8_t* id = m_iUDVMMem.at(entry + 1, *length);
    if (!id) return std::nullopt;
    last = {id, *length};
  }
}

// All requests are read before any is applied, so that a message that fails leaves the table as it was.
bool RzUDVM::rzSigProcessRzSgStateData(uint32_t compartmentId) {
  for (StateRequest& request : m_stateRequests) {
    request.bytes.resize(request.length);
    if (!CopyCursor(m_iUDVMMem, request.attributes.address).read(request.bytes)) return false;
  }
  for (const StateRequest& request : m_stateRequests) {
    if (request.kind == StateRequest::Kind::kFree) {
      m_states.rzSgFreeStateItem(compartmentId, request.bytes);
      continue;
    }
    const StateId id = computeStateId(request.bytes, request.attributes);
    if (!m_states.rzSigCreateNewState(id, compartmentId, request.bytes, request.attributes)) {
      SIGCOMP_ERROR("RzUDVM::rzSigProcessRzSgStateData | rzSigCreateNewState Failed");
    }
  }
  return true;
}
