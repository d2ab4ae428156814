/*
 * Gives zlib's deflate calls a stream whose memory comes from the dispatcher's pool. Set-up checks
 * the arguments, readies the pool's blocks and then starts the stream, and failures come back as
 * zlib's own codes.
 */
#include "sigcomp/deflate/VeskDeflate.h"

#include "base/Log.h"
#include "sigcomp/SigComprDispatcher.h"

using vesk::sigcomp::DeflatePool;

namespace {

// zlib cannot use a window of 8 bits, and widens it by itself only in its own format.
int usableWindowBits(int windowBits) {
  constexpr int kGzip = 16;
  // Raw -8 becomes -9 and gzip's 24 becomes 25; 8 is left for zlib to widen.
  return windowBits == -8 ? -9 : windowBits == kGzip + 8 ? kGzip + 9 : windowBits;
}

}  // namespace

int vesk::sigcomp::startPooledDeflate(z_stream& stream, const DeflateSettings& settings) {
  SigComprDispatcher* dispatcher = SigComprDispatcher_SO::Instance();
  if (!dispatcher) {
    SIGCOMP_SERIOUS("veskDeflateInit2_ | Critical member NULL");
    return Z_STREAM_ERROR;
  }
  // The state comes first, because zeroing fails without it. Both must precede start(), which
  // allocates from the blocks as it finds them.
  if (!dispatcher->AllocateState(DeflatePool::kStateSize) || !dispatcher->rzSigMemSetZlibBuffers()) {
    SIGCOMP_SERIOUS("veskDeflateInit2_ | All Buffers are not allocated");
    return Z_MEM_ERROR;
  }
  return dispatcher->deflatePool().start(stream, settings);
}

int veskDeflateInit2_(z_stream* stream, int level, int method, int windowBits, int memLevel, int strategy,
                      const char* version, int streamSize) {
  // Like zlib, compares only the first character of the version, and the size of the record.
  if (!version || version[0] != ZLIB_VERSION[0] || streamSize != sizeof(z_stream)) return Z_VERSION_ERROR;
  // The memory level is checked only on this path; direct callers of startPooledDeflate must see
  // to it that their buffers fit.
  if (!stream || memLevel > DeflatePool::kMaxMemLevel) return Z_STREAM_ERROR;
  return vesk::sigcomp::startPooledDeflate(*stream, {level, method, usableWindowBits(windowBits), memLevel, strategy});
}

int veskDeflateEnd(z_stream* stream) { return deflateEnd(stream); }

int veskDeflateCopy(z_stream* destination, z_stream* source) {
  return destination && source ? DeflatePool::copy(*destination, *source) : Z_STREAM_ERROR;
}
