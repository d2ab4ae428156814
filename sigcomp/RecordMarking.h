#pragma once

// Record marking, which delimits SigComp messages on a stream (RFC 3320, 4.2.2).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sigcomp/SigCompTypes.h"

namespace vesk {

// The longest message of any kind that is taken from a stream.
inline constexpr size_t kMaxStreamMessageLength = 65534;

// What was found at the front of a stream.
enum class Framing : uint8_t { kIncomplete, kComplete, kBroken };

namespace sigcomp {

inline constexpr std::string_view kEndOfRecord = "\xFF\xFF";

// The message with its 0xFF bytes quoted and the end marker behind it.
std::vector<uint8_t> markRecord(Bytes message);

// Decodes one record. Each call is given the whole stream so far, and goes on where the previous one stopped.
class RecordDecoder {
 public:
  Framing scan(std::string_view stream);

  const std::string& message() const { return m_message; }
  // The stream bytes that the complete record takes up, with its end marker.
  size_t length() const { return m_position; }

 private:
  Framing readEscape(std::string_view rest);

  std::string m_message;
  size_t m_position = 0;
};

}  // namespace sigcomp
}  // namespace vesk
