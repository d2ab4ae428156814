#pragma once

#include <string_view>

#include "host/dispatcher/Transport.h"
#include "sigcomp/SigCompDecompDisp.h"

namespace vesk::host {

// SigComp for the dispatcher, through the library's own compressor and decompressor. It is called on the task. A result
// is valid until the next call, or for as long as the argument where it is the argument.
class Compression {
 public:
  // What goes on the wire. A text that cannot be compressed goes as it is.
  std::string_view compress(std::string_view text, Protocol protocol) const;

  // A plain text comes back as it is. Empty when decompression fails.
  std::string_view decompress(std::string_view message);

 private:
  SigCompDecompDisp m_decompressor;
};

}  // namespace vesk::host
