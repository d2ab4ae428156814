#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "base/Memory.h"
#include "framework/inc/maf/SingletonAccessor.h"
#include "sigcomp/Sha1.h"
#include "sigcomp/SigCompTypes.h"

namespace vesk::sigcomp {

using StateId = Sha1Digest;

// What a state is besides its value (RFC 3320, 3.3.3).
struct StateAttributes {
  uint16_t address = 0;
  uint16_t instruction = 0;
  uint16_t minimumAccessLength = 0;
};

inline constexpr size_t kMinPartialIdLength = 6;

constexpr bool isPartialIdLength(size_t length) { return length >= kMinPartialIdLength && length <= StateId().size(); }

// The identifier of RFC 3320, 9.4.9.
StateId computeStateId(Bytes value, const StateAttributes& attributes);

}  // namespace vesk::sigcomp

enum RZ_SG_STATE_ACCESS_RET_CODE {
  kStateFound = 0,
  kStateNotFound = 1,
  kStateAmbiguous = 2,
  kStateIdTooShort = 3,  // Shorter than the state's minimum access length.
  kStateBadRange = 4,    // A begin without a length, or bytes past the end of the value.
};

struct rzSigStateItemData {
  enum class Status { kCreated = 0, kAcknowledged = 1 };

  vesk::sigcomp::StateId id{};
  std::vector<uint8_t> value;
  vesk::sigcomp::StateAttributes attributes;
  Status status = Status::kCreated;
  bool isOwn = false;   // The dictionary or our bytecode, which never make way for a peer's state.
  uint64_t serial = 0;  // The order of creation.
};

// A compartment. Its states are sorted by identifier, so those with a common prefix are neighbours.
struct rzSigStateItemInfo {
  std::map<vesk::sigcomp::StateId, rzSigStateItemData> states;
  std::vector<uint8_t> feedbackItem;
};

// The state table of a task (RFC 3320, 6), shared by its compressor and its decompressors. It owns all that it returns,
// which stays valid until a state is next created or freed.
class RzSigStateHandler : public RzSingletonBaseClass {
 public:
  VESK_TRACKED(kSip);

  using Bytes = vesk::sigcomp::Bytes;
  using State = rzSigStateItemData;
  enum class Origin { kPeer, kOwn };

  // What the states of peers may take up together, each counting its length plus 64 (RFC 3320, 6.2). The oldest go.
  static constexpr size_t kPeerStateBudget = 65536;

  struct Lookup {
    RZ_SG_STATE_ACCESS_RET_CODE code = kStateNotFound;
    const State* state = nullptr;  // Only with kStateFound.
    Bytes value;
  };

  // Adds the static dictionary, unless it is there.
  void rzSigInitStatehandler();
  // Both empty the table.
  void rzSigDeInitStatehandler();
  void rzSigCleanupMembers() { rzSigDeInitStatehandler(); }

  // True when the state was created or was there already; false for an empty value or one beyond the budget.
  bool rzSigCreateNewState(const vesk::sigcomp::StateId& id, uint32_t compartmentId, Bytes value,
                           const vesk::sigcomp::StateAttributes& attributes, Origin origin = Origin::kPeer);
  // Frees the state of that compartment that the partial identifier names, if it names exactly one.
  void rzSgFreeStateItem(uint32_t compartmentId, Bytes partialId);

  // The one state, in any compartment, whose identifier starts with `partialId` and that allows so short a one.
  Lookup searchForState(Bytes partialId) const;
  // The same, with `length` bytes of its value from `begin` on; all of it when both are 0.
  Lookup rzSigGetStateValue(Bytes partialId, uint16_t begin, uint16_t length) const;

  // For the first state whose identifier starts as `feedback` does, over the state's minimum access length.
  void rzSigSetStateStatus(Bytes feedback, State::Status status);
  // The acknowledged state with exactly this value, or null.
  const State* rzSipFindStateIDFromStateValue(Bytes value) const;
  bool rzSigIsStatePresent(Bytes value) const;

  // The item that is to be returned to the peer; empty for none. A compartment exists once it has had a state.
  void rzSgSetReqFeedbackItem(uint32_t compartmentId, Bytes item);
  Bytes rzSgGetRetFeedbackItem(uint32_t compartmentId) const;

  // Where `text` first occurs in the local state that the first 6 bytes of `partialId` name, or UINT32_MAX.
  uint32_t rzSigGetOffsetFromLocalState(const char* text, Bytes partialId) const;
  static Bytes rzSipGetStateID(const State& state) { return state.id; }
  static uint16_t rzSigGetStateAddress(const State* state) { return state ? state->attributes.address : 0; }

 private:
  static Lookup rzSigFindState(Bytes partialId, const rzSigStateItemInfo& compartment);
  const State* findByValue(Bytes value, bool onlyAcknowledged) const;
  void evictPeerStates(size_t roomNeeded);

  std::map<uint32_t, rzSigStateItemInfo> m_compartments;
  uint64_t m_nextSerial = 0;
};

class RzSigStateHandler_SO : public vesk::SingletonAccessor<RzSigStateHandler, vesk::kSigStateHandlerSlot> {};
