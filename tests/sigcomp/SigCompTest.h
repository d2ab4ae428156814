/*
 * Gives SigComp tests short calls for hex, sample messages, compression and decompression.
 * Compression goes through the dispatcher instance and needs the task that the constructor starts,
 * while decompression uses one decompressor that all calls within a test share. Both copy their
 * result into a string and show failure as an empty string or as nullopt.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/BoundedCopy.h"
#include "base/Text.h"
#include "sigcomp/RzSigStateHandler.h"
#include "sigcomp/SigCompDecompDisp.h"
#include "sigcomp/SigComprDispatcher.h"
#include "tests/support/Files.h"
#include "tests/support/HostTest.h"

namespace vesk::test {

class SigCompTest : public HostTest {
 protected:
  SigCompTest() { task.start(); }

  static RzSigStateHandler& states() { return *RzSigStateHandler_SO::Instance(); }

  // Blanks are for the reader.
  static std::string fromHex(std::string hex) {
    std::erase(hex, ' ');
    return std::string(asText(decodeHex(hex).value()));
  }
  static std::string toHex(std::string_view bytes) { return encodeHex(asBytes(bytes)); }

  static std::string sample(const std::string& name) {
    return readFile(VESK_TESTS_DIR "/../bench/messages/" + name + ".sip");
  }

  // These work on the current task. An empty message is a refusal.
  static std::string compress(std::string_view text) {
    // Goes in as the size of the text and comes back as the size of the message.
    auto length = static_cast<uint32_t>(text.size());
    const uint8_t* message =
        SigComprDispatcher_SO::Instance()->compressSipMessage(text.data(), sigcomp::kPeerCompartment, &length);
    return message ? std::string(asText({message, length})) : "";
  }

  std::optional<std::string> decompress(std::string_view message) {
    const std::vector<uint8_t> exact(message.begin(), message.end());  // So that any over-read shows.
    auto length = static_cast<uint32_t>(exact.size());
    const char* text = m_decompressor.deCompressMessage(exact.data(), &length);
    if (!text) {
      // A refusal must also bring the length down to zero.
      EXPECT_EQ(length, 0U);
      return std::nullopt;
    }
    // The terminator stands just past the counted text.
    EXPECT_EQ(text[length], '\0');
    return std::string(text, length);
  }

 private:
  SigCompDecompDisp m_decompressor;
};

}  // namespace vesk::test
