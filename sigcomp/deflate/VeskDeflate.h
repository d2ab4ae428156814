#pragma once

// zlib's deflate set-up, end and copy, with its arguments and results, on the compressor's preallocated buffers. There
// is one set of them in a task: run a stream to its end before the next set-up, and before any SigComp compression.

#include <zlib.h>

#include "sigcomp/deflate/DeflatePool.h"

// `memLevel` is at most 4.
int veskDeflateInit2_(z_stream* stream, int level, int method, int windowBits, int memLevel, int strategy,
                      const char* version, int streamSize);
// A stream on the shared buffers holds nothing else and need not be ended; a copy must be.
int veskDeflateEnd(z_stream* stream);
int veskDeflateCopy(z_stream* destination, z_stream* source);

namespace vesk::sigcomp {

// The set-up without the limit on the memory level, for a window small enough to leave room for a higher one.
int startPooledDeflate(z_stream& stream, const DeflateSettings& settings);

}  // namespace vesk::sigcomp
