/*
 * Wraps SigComp around the dispatcher's messages, falling back to plain text when sending but not
 * when a compressed message fails to unpack.
 */
#include "host/dispatcher/Compression.h"

#include "base/BoundedCopy.h"
#include "framework/maf/Globals.h"
#include "sigcomp/SigComprDispatcher.h"

namespace vesk::host {

std::string_view Compression::compress(std::string_view text, Protocol protocol) const {
  SigComprDispatcher* compressor = Globals::IsDead() ? nullptr : SigComprDispatcher_SO::Instance();
  if (!compressor) return text;

  auto length = static_cast<uint32_t>(text.size());
  const uint8_t* message = compressor->compressSipMessage(text.data(), sigcomp::kPeerCompartment, &length);
  // TCP keeps no message boundaries, so the compressed bytes also need record marking, which may
  // replace both pointer and length.
  if (!message || (protocol == Protocol::kTcp && !compressor->EncodeUsingRecordMarking(&message, &length))) return text;
  return asText({message, length});
}

std::string_view Compression::decompress(std::string_view message) {
  const auto bytes = asBytes(message);
  if (bytes.empty() || (bytes.front() & sigcomp::kHeaderPrefix) != sigcomp::kHeaderPrefix) return message;
  // Checked after the prefix, so plain texts still pass once the globals are dead.
  if (Globals::IsDead()) return {};

  auto length = static_cast<uint32_t>(bytes.size());
  const char* text = m_decompressor.deCompressMessage(bytes.data(), &length);
  return text ? std::string_view(text, length) : std::string_view();
}

}  // namespace vesk::host
