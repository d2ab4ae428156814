#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/Export.h"
#include "base/Memory.h"
#include "framework/inc/maf/SingletonAccessor.h"
#include "sigcomp/SigCompTypes.h"

class SigCompartment;
namespace vesk::sigcomp {
class DeflatePool;
}

// The compressor dispatcher of RFC 3320, one for each task: turns SIP texts into SigComp messages that any decompressor
// with the RFC 3485 dictionary can run. It owns what it returns.
class VESK_API SigComprDispatcher : public RzSingletonBaseClass {
 public:
  VESK_TRACKED(kSip);

  SigComprDispatcher();
  ~SigComprDispatcher() override;

  // `length` is the text's length on entry and the message's on return; the message stays valid until the next one is
  // made. It returns the feedback of `compartmentId`; the decompressor keeps that in vesk::sigcomp::kPeerCompartment.
  // Null, with `length` unchanged, for a text that is empty, longer than 3,071 bytes or made longer by deflating, and
  // for a message that would pass 3,072 bytes.
  const uint8_t* compressSipMessage(const char* text, uint32_t compartmentId, uint32_t* length);

  // For a stream: replaces message and length by the record-marked form, valid until the next call. 1, or 0 for null.
  int EncodeUsingRecordMarking(const uint8_t** message, uint32_t* length);

  // Recorded, and without effect.
  void SetStateMemorySize(uint16_t size);

  // The deflate buffers, which body compression shares (sigcomp/deflate/VeskDeflate.h). Each gives 1, or 0 for failure.
  int rzSigAllocateZlibBuffs();
  int AllocateState(uint32_t size);
  int rzSigMemSetZlibBuffers();
  vesk::sigcomp::DeflatePool& deflatePool() { return *m_pool; }

  // Releases the compartment and all buffers; nothing can be compressed afterwards.
  void rzSigCleanupMembers();

 private:
  std::unique_ptr<SigCompartment> m_pSigCompartment;
  std::unique_ptr<vesk::sigcomp::DeflatePool> m_pool;
  std::vector<uint8_t> m_record;
};

class SigComprDispatcher_SO : public vesk::SingletonAccessor<SigComprDispatcher, vesk::kSigCompDispatcherSlot> {};
