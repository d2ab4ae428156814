// Bodies with Content-Encoding: gzip (RFC 1952).

#include <cstring>

#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "imscore/inc/CommonComponentsBase.h"
#include "sigcomp/deflate/VeskDeflate.h"

namespace {

// 16 plus zero window bits lets inflate take the window size from the gzip header, so any size a
// sender picked is accepted.
constexpr int kGzipWrapper = 16;  // added to the window bits; on its own, the window is the member's
constexpr int kMemoryLevel = 4;

using Bytes = vesk::Block<unsigned char>;

Bytes makeBytes(size_t size, const char* operation) {
  Bytes bytes = vesk::makeBlock<unsigned char>(vesk::MemoryCategory::kIms, size);
  if (!bytes) IMS_SERIOUS("CommonComponentsBase::%s | calloc failed", operation);
  return bytes;
}

// The const cast is there because zlib declares next_in as non-const; it reads the input and does
// not write to it.
void attach(z_stream& stream, const void* in, unsigned int inSize, const Bytes& out, unsigned int outSize) {
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(in));
  stream.avail_in = inSize;
  stream.next_out = out.get();
  stream.avail_out = outSize;
}

// Gives the caller a copy that is no larger than what it holds.
unsigned int handOver(const Bytes& work, size_t size, unsigned char** out, const char* operation) {
  // A size of zero skips the allocation and ends as a return of 0 with *out untouched, the same
  // answer as a failed allocation. Ownership moves to the caller at release().
  Bytes result = size ? makeBytes(size, operation) : nullptr;
  if (!result) return 0;
  std::memcpy(result.get(), work.get(), size);
  *out = result.release();
  return static_cast<unsigned int>(size);
}

}  // namespace

unsigned int CommonComponentsBase::DeCompressGzipData(const unsigned char* in, unsigned short length,
                                                      unsigned char** out) {
  constexpr const char* kOperation = "DeCompressGzipData";
  if (!in || !out) {
    IMS_ERROR("CommonComponentsBase::DeCompressGzipData | input param is NULL");
    return 0;
  }
  const MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) {
    IMS_SERIOUS("CommonComponentsBase::DeCompressGzipData | Critical member NULL");
    return 0;
  }

  // The configured multiplier caps the output: with a multiplier of 10, a body of 300 bytes may
  // grow to 3000. A larger one cannot reach Z_STREAM_END and yields 0.
  const unsigned int limit = unsigned{config->GetGzipDecodingOutBufferMultiplier()} * length;
  const Bytes work = makeBytes(limit, kOperation);
  if (!work) return 0;

  z_stream stream{};
  attach(stream, in, length, work, limit);
  int status = inflateInit2(&stream, kGzipWrapper);
  // Z_FINISH expects the whole member in this one call, so a truncated body does not end with
  // Z_STREAM_END either.
  if (status == Z_OK) status = inflate(&stream, Z_FINISH);
  // Ending the stream frees zlib's state but leaves total_out readable for handOver.
  inflateEnd(&stream);

  // Only at the end of the member have its length and CRC been checked.
  if (status == Z_STREAM_END) return handOver(work, stream.total_out, out, kOperation);
  IMS_ERROR("DeCompressGzipData | ERROR %d", status);
  return 0;
}

unsigned int CommonComponentsBase::compMessageWithDeflate(const char* in, unsigned char** out, unsigned int length) {
  constexpr const char* kOperation = "compMessageWithDeflate";
  const Bytes work = in && out ? makeBytes(length, kOperation) : nullptr;
  if (!work) return 0;

  z_stream stream{};
  // 16 + 15 gives 31, a gzip wrapper around the largest window.
  if (veskDeflateInit2_(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWrapper + MAX_WBITS, kMemoryLevel,
                        Z_DEFAULT_STRATEGY, ZLIB_VERSION, sizeof stream) != Z_OK) {
    IMS_ERROR("CommonComponentsBase::compMessageWithDeflate | veskDeflateInit2 Failed");
    return 0;
  }
  // The output space equals the input length, so a body that gzip cannot shrink returns 0. The
  // header and trailer alone take 18 bytes.
  attach(stream, in, length, work, length);
  return deflate(&stream, Z_FINISH) == Z_STREAM_END ? handOver(work, stream.total_out, out, kOperation) : 0;
}
