/*
 * Passes SIP texts to the compartment for compression, frames messages for streams, and turns the
 * deflate pool's results into 1 or 0. The pool object lives as long as the dispatcher, while its
 * buffers and the compartment can be released earlier.
 */
#include "sigcomp/SigComprDispatcher.h"

#include "base/Log.h"
#include "sigcomp/RecordMarking.h"
#include "sigcomp/SigCompartment.h"
#include "sigcomp/deflate/DeflatePool.h"

SigComprDispatcher::SigComprDispatcher()
    : m_pSigCompartment(vesk::make<SigCompartment>()), m_pool(std::make_unique<vesk::sigcomp::DeflatePool>()) {
  // A failure is only logged here and the object still comes to exist; a later deflate set-up then
  // fails when it tries to zero the missing buffers.
  if (!rzSigAllocateZlibBuffs()) {
    SIGCOMP_SERIOUS(
        "SigComprDispatcher::SigComprDispatcher | Calloc Failed. Could not Allocate Memory for Zlib Buffers");
  }
}

SigComprDispatcher::~SigComprDispatcher() = default;

const uint8_t* SigComprDispatcher::compressSipMessage(const char* text, uint32_t compartmentId, uint32_t* length) {
  // After rzSigCleanupMembers the compartment is null, so the result is null and `length` keeps
  // its value.
  return m_pSigCompartment ? m_pSigCompartment->compressMessage(text, length, compartmentId) : nullptr;
}

int SigComprDispatcher::EncodeUsingRecordMarking(const uint8_t** message, uint32_t* length) {
  if (!message || !*message || !length) {
    SIGCOMP_ERROR("SigComprDispatcher::EncodeUsingRecordMarking | Input parameter NULL");
    return 0;
  }
  m_record = vesk::sigcomp::markRecord({*message, *length});
  *message = m_record.data();
  *length = static_cast<uint32_t>(m_record.size());
  return 1;
}

void SigComprDispatcher::SetStateMemorySize(uint16_t size) {
  if (m_pSigCompartment) m_pSigCompartment->SetStateMemorySize(size);
}

int SigComprDispatcher::rzSigAllocateZlibBuffs() {
  if (m_pool->allocateBuffers()) return 1;
  SIGCOMP_SERIOUS("SigComprDispatcher::rzSigAllocateZlibBuffs | Calloc Failed");
  return 0;
}

int SigComprDispatcher::AllocateState(uint32_t size) {
  if (m_pool->allocateState(size)) return 1;
  SIGCOMP_SERIOUS("SigComprDispatcher::AllocateState | Calloc Failed");
  return 0;
}

int SigComprDispatcher::rzSigMemSetZlibBuffers() {
  if (m_pool->zeroBuffers()) return 1;
  SIGCOMP_SERIOUS("SigComprDispatcher::rzSigMemSetZlibBuffers | All Buffers are not allocated");
  return 0;
}

void SigComprDispatcher::rzSigCleanupMembers() {
  // The pool is emptied rather than destroyed, because deflatePool() dereferences it without a
  // check. Assigning a new vector also gives up the record's storage, which clear() would keep.
  m_pSigCompartment.reset();
  *m_pool = {};
  m_record = std::vector<uint8_t>();
}
