#include "host/kel/Log.h"

#include <array>
#include <climits>
#include <cstdio>
#include <string_view>

namespace vesk::host {
namespace {

std::function<void(const LogEntry&)> logSink;
int lowestLoggedLevel = INT_MAX;

// `width` is what stands between the percent sign and the conversion, less any length modifier.
std::string formatArgument(std::string_view width, char conversion, uintptr_t argument) {
  if (conversion == 's') return argument ? reinterpret_cast<const char*>(argument) : "(null)";
  if (conversion == 'c') return {static_cast<char>(argument)};

  const bool isSigned = conversion == 'd' || conversion == 'i';
  const char base = conversion == 'X' ? 'X' : conversion == 'x' || conversion == 'p' ? 'x' : isSigned ? 'd' : 'u';
  const std::string format = "%" + std::string(width) + "ll" + base;
  char text[32];
  std::snprintf(text, sizeof text, format.c_str(), static_cast<long long>(argument));
  return text;
}

// Never hands the format to printf: the arguments are all pointer-wide, and there are only three.
std::string formatLine(std::string_view format, const std::array<uintptr_t, 3>& arguments) {
  std::string line;
  size_t used = 0;
  for (size_t percent = format.find('%'); percent != format.npos; percent = format.find('%')) {
    const size_t widthEnd = format.find_first_not_of("-+ #0123456789.", percent + 1);
    const size_t end = format.find_first_not_of("hlzjt", widthEnd);
    if (end == format.npos) break;
    line += format.substr(0, percent);
    if (format[end] == '%') {
      line += '%';
    } else if (used < arguments.size()) {
      line += formatArgument(format.substr(percent + 1, widthEnd - percent - 1), format[end], arguments[used++]);
    }
    format.remove_prefix(end + 1);
  }
  return line += format;
}

void record(LogEntry::Kind kind, int code, const void* data, size_t size) {
  if (logSink) logSink({kind, 0, code, data ? std::string(static_cast<const char*>(data), size) : std::string()});
}

}  // namespace

void setLogSink(std::function<void(const LogEntry&)> sink, int lowestLevel) {
  lowestLoggedLevel = sink ? lowestLevel : INT_MAX;
  logSink = std::move(sink);
}

}  // namespace vesk::host

using namespace vesk::host;

void rzLogInit(int /*flags*/) {}

bool rzLogIsEnabled(int level) { return level >= lowestLoggedLevel; }

void rzLogModuleEventSimple(int level, int module, const char* /*file*/, int /*line*/, const char* format, uintptr_t a,
                            uintptr_t b, uintptr_t c) {
  if (rzLogIsEnabled(level)) logSink({LogEntry::Kind::kLine, level, module, formatLine(format, {a, b, c})});
}

void rzLogEventRecord(int event, const char* text, uint32_t length) {
  record(LogEntry::Kind::kEvent, event, text, length);
}

void rzLogEventPayloadRecord(int event, const void* payload, uint32_t size) {
  record(LogEntry::Kind::kEvent, event, payload, size);
}

void rzKelLogPacket(uint32_t code, const void* data, uint32_t size) {
  record(LogEntry::Kind::kPacket, static_cast<int>(code), data, size);
}
