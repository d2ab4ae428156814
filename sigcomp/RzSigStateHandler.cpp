#include "sigcomp/RzSigStateHandler.h"

#include <algorithm>

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "sigcomp/SipDictionary.h"

using namespace vesk::sigcomp;

namespace {

constexpr size_t kStateOverhead = 64;

size_t costOf(Bytes value) { return value.size() + kStateOverhead; }

bool startsWith(Bytes bytes, Bytes prefix) { return vesk::asText(bytes).starts_with(vesk::asText(prefix)); }

}  // namespace

StateId vesk::sigcomp::computeStateId(Bytes value, const StateAttributes& attributes) {
  const auto length = static_cast<uint16_t>(value.size());
  const auto [address, instruction, accessLength] = attributes;
  const uint8_t prefix[] = {highByte(length),      lowByte(length),      highByte(address),      lowByte(address),
                            highByte(instruction), lowByte(instruction), highByte(accessLength), lowByte(accessLength)};
  return sha1({prefix, value});
}

void RzSigStateHandler::rzSigInitStatehandler() {
  rzSigCreateNewState(kSipDictionaryId, kLocalCompartment, sipDictionary(),
                      {.minimumAccessLength = kMinPartialIdLength}, Origin::kOwn);
}

void RzSigStateHandler::rzSigDeInitStatehandler() { m_compartments.clear(); }

bool RzSigStateHandler::rzSigCreateNewState(const StateId& id, uint32_t compartmentId, Bytes value,
                                            const StateAttributes& attributes, Origin origin) {
  const bool isOwn = origin == Origin::kOwn;
  if (value.empty() || costOf(value) > kPeerStateBudget) {
    SIGCOMP_ERROR("RzSigStateHandler::rzSigCreateNewState | Error in n_iStateLen");
    return false;
  }
  for (auto& [_, compartment] : m_compartments) {
    const auto present = compartment.states.find(id);
    if (present == compartment.states.end()) continue;
    // The peer counts on a state that it has just asked for, so it becomes the youngest.
    present->second.serial = m_nextSerial++;
    present->second.isOwn |= isOwn;
    return true;
  }

  if (!isOwn) evictPeerStates(costOf(value));
  m_compartments[compartmentId].states[id] = {.id = id,
                                              .value = {value.begin(), value.end()},
                                              .attributes = attributes,
                                              .isOwn = isOwn,
                                              .serial = m_nextSerial++};
  return true;
}

void RzSigStateHandler::evictPeerStates(size_t roomNeeded) {
  std::vector<std::pair<const State*, rzSigStateItemInfo*>> candidates;
  size_t used = 0;
  for (auto& [_, compartment] : m_compartments) {
    for (const auto& [id, state] : compartment.states) {
      if (state.isOwn) continue;
      candidates.emplace_back(&state, &compartment);
      used += costOf(state.value);
    }
  }
  if (used + roomNeeded <= kPeerStateBudget) return;

  std::sort(candidates.begin(), candidates.end(), [](auto a, auto b) { return a.first->serial < b.first->serial; });
  for (auto oldest = candidates.begin(); used + roomNeeded > kPeerStateBudget; ++oldest) {
    const auto [state, compartment] = *oldest;
    used -= costOf(state->value);
    compartment->states.erase(StateId(state->id));
  }
}

void RzSigStateHandler::rzSgFreeStateItem(uint32_t compartmentId, Bytes partialId) {
  const auto compartment = m_compartments.find(compartmentId);
  if (compartment == m_compartments.end()) return;
  if (const State* state = rzSigFindState(partialId, compartment->second).state) {
    compartment->second.states.erase(StateId(state->id));
  }
}

RzSigStateHandler::Lookup RzSigStateHandler::rzSigFindState(Bytes partialId, const rzSigStateItemInfo& compartment) {
  StateId lowest{};
  std::copy_n(partialId.begin(), std::min(partialId.size(), lowest.size()), lowest.begin());
  const auto matches = [&](auto entry) {
    return entry != compartment.states.end() && startsWith(entry->first, partialId);
  };

  const auto first = compartment.states.lower_bound(lowest);
  if (!matches(first)) return {kStateNotFound};
  if (matches(std::next(first))) return {kStateAmbiguous};
  const State& state = first->second;
  if (partialId.size() < state.attributes.minimumAccessLength) return {kStateIdTooShort};
  return {kStateFound, &state, state.value};
}

RzSigStateHandler::Lookup RzSigStateHandler::searchForState(Bytes partialId) const {
  Lookup result;
  for (const auto& [_, compartment] : m_compartments) {
    const Lookup lookup = rzSigFindState(partialId, compartment);
    if (lookup.code == kStateNotFound) continue;
    if (result.code != kStateNotFound) return {kStateAmbiguous};
    result = lookup;
  }
  return result;
}

RzSigStateHandler::Lookup RzSigStateHandler::rzSigGetStateValue(Bytes partialId, uint16_t begin,
                                                                uint16_t length) const {
  Lookup lookup = searchForState(partialId);
  if (!lookup.state || (begin == 0 && length == 0)) return lookup;
  if (length == 0) return {kStateBadRange};
  if (size_t{begin} + length > lookup.value.size()) {
    VESK_LOG(kKelLogError, kBoundedCopy, "rzKelMemscpy - dst buffer size less than source size");
    return {kStateBadRange};
  }
  lookup.value = lookup.value.subspan(begin, length);
  return lookup;
}

void RzSigStateHandler::rzSigSetStateStatus(Bytes feedback, State::Status status) {
  for (auto& [_, compartment] : m_compartments) {
    for (auto& [id, state] : compartment.states) {
      const size_t compared = std::min<size_t>(state.attributes.minimumAccessLength, id.size());
      if (!startsWith(feedback, Bytes(id).first(compared))) continue;
      state.status = status;
      return;
    }
  }
}

const rzSigStateItemData* RzSigStateHandler::findByValue(Bytes value, bool onlyAcknowledged) const {
  for (const auto& [_, compartment] : m_compartments) {
    for (const auto& [id, state] : compartment.states) {
      if (onlyAcknowledged && state.status != State::Status::kAcknowledged) continue;
      if (vesk::asText(state.value) == vesk::asText(value)) return &state;
    }
  }
  return nullptr;
}

const rzSigStateItemData* RzSigStateHandler::rzSipFindStateIDFromStateValue(Bytes value) const {
  return findByValue(value, true);
}

bool RzSigStateHandler::rzSigIsStatePresent(Bytes value) const { return findByValue(value, false) != nullptr; }

void RzSigStateHandler::rzSgSetReqFeedbackItem(uint32_t compartmentId, Bytes item) {
  const auto compartment = m_compartments.find(compartmentId);
  if (compartment != m_compartments.end()) compartment->second.feedbackItem.assign(item.begin(), item.end());
}

Bytes RzSigStateHandler::rzSgGetRetFeedbackItem(uint32_t compartmentId) const {
  const auto compartment = m_compartments.find(compartmentId);
  return compartment == m_compartments.end() ? Bytes() : Bytes(compartment->second.feedbackItem);
}

uint32_t RzSigStateHandler::rzSigGetOffsetFromLocalState(const char* text, Bytes partialId) const {
  const auto local = m_compartments.find(kLocalCompartment);
  if (!text || local == m_compartments.end() || partialId.size() < kMinPartialIdLength) return UINT32_MAX;

  const Lookup lookup = rzSigFindState(partialId.first(kMinPartialIdLength), local->second);
  const size_t offset = lookup.state ? vesk::asText(lookup.value).find(text) : std::string_view::npos;
  return offset == std::string_view::npos ? UINT32_MAX : static_cast<uint32_t>(offset);
}
