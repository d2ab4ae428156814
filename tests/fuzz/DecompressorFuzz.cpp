// The input is SigComp messages for one state table, with "NEXT" between them. Whatever they do, our own messages must
// still decompress afterwards.

#include <cstdlib>
#include <vector>

#include "base/BoundedCopy.h"
#include "base/Text.h"
#include "host/kel/Task.h"
#include "host/kel/VirtualWorld.h"
#include "sigcomp/SigCompDecompDisp.h"
#include "sigcomp/SigComprDispatcher.h"

// Feeds every message to one decompressor, so what an earlier message leaves behind is there for
// the later ones.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::host::VirtualWorld world;
  vesk::host::Task task(world);
  task.start();
  const vesk::host::Task::Scope scope(task);

  SigCompDecompDisp decompressor;
  for (std::string_view rest = vesk::asText({data, size}); !rest.empty();) {
    const auto halves = vesk::splitOnce(rest, "NEXT");
    // A copy of exactly the message's size lets a memory checker notice a read past its end.
    const std::vector<uint8_t> message(halves.before.begin(), halves.before.end());
    auto length = static_cast<uint32_t>(message.size());
    const char* text = decompressor.deCompressMessage(message.data(), &length);
    // A null result is a fair answer to bad input. A text must keep to the limit and have its
    // terminator at the reported length.
    if (text && (length > vesk::sigcomp::kMaxTextLength || text[length] != '\0')) std::abort();
    rest = halves.after;
  }

  constexpr std::string_view kText = "SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n";
  // `length` is the size of the text, then of the compressed message, and finally of the text
  // again.
  uint32_t length = kText.size();
  const uint8_t* own =
      SigComprDispatcher_SO::Instance()->compressSipMessage(kText.data(), vesk::sigcomp::kPeerCompartment, &length);
  if (vesk::viewOf(decompressor.deCompressMessage(own, &length)) != kText) std::abort();
  return 0;
}
