#pragma once

// The host's side of the device's logs. They are one for the process, and off until someone listens.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/KelLog.h"

namespace vesk::host {

struct LogEntry {
  enum class Kind { kLine, kEvent, kPacket };

  Kind kind;
  int level;         // of a line
  int code;          // the module of a line, the number of an event, the code of a packet
  std::string text;  // the formatted line, or the bytes of the event or packet
};

// Sends events, packets and the lines of `lowestLevel` and above to `sink`. An empty sink switches the logs off.
KEL_API void setLogSink(std::function<void(const LogEntry&)> sink, int lowestLevel = kKelLogTrace);

}  // namespace vesk::host
