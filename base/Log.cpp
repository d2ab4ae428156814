#include "base/Log.h"

#include <cstring>

namespace vesk {
namespace {

// Steps `format` past its next conversion and tells whether that is a %s.
bool nextConversionIsText(const char*& format) {
  while (const char* percent = std::strchr(format, '%')) {
    format = percent + 1 + std::strspn(percent + 1, "-+ #0123456789.hlzjt");
    if (*format == '\0') return false;
    const char conversion = *format++;
    if (conversion != '%') return conversion == 's';
  }
  return false;
}

}  // namespace

[[gnu::tls_model("initial-exec")]] constinit thread_local KnownLogLevels knownLogLevels;

// Several times for each message, so the three levels are asked one after the other rather than in a loop.
void askLogLevels() {
  KnownLogLevels known;
  const auto ask = [&known](int level) { (rzLogIsEnabled(level) ? known.on : known.off) |= knownLevelBit(level); };
  ask(kKelLogTrace);
  ask(kKelLogError);
  ask(kKelLogSerious);
  knownLogLevels = known;
}

uintptr_t LogArgument::word(bool forText, std::string& storage) const {
  if (!forText || m_kind == Kind::kText) return m_word;
  if (m_kind == Kind::kNumber) return 0;
  storage = std::string_view(reinterpret_cast<const char*>(m_word), m_size);
  return reinterpret_cast<uintptr_t>(storage.c_str());
}

void writeLog(int level, LogModule module, const char* file, int line, const char* format, const LogArgument& a,
              const LogArgument& b, const LogArgument& c) {
  std::string texts[3];
  const char* rest = format;
  const uintptr_t first = a.word(nextConversionIsText(rest), texts[0]);
  const uintptr_t second = b.word(nextConversionIsText(rest), texts[1]);
  const uintptr_t third = c.word(nextConversionIsText(rest), texts[2]);
  rzLogModuleEventSimple(level, static_cast<int>(module), file, line, format, first, second, third);
}

}  // namespace vesk
