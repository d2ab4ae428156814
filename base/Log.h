#pragma once

// Log lines. Each macro takes a format and up to three arguments: integers, enumerations, pointers, and for %s
// `const char*`, std::string or std::string_view. While a level is off its arguments are not even evaluated.
//
//   SIP_ERROR("SipDialog::Close | count = %d", count);

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/Export.h"
#include "platform/KelLog.h"

namespace vesk {

enum class LogModule : int {
  kBoundedCopy = 6052,
  kFramework = 6053,
  kSip = 6054,
  kRegistration = 6055,
  kIms = 6062,
  kHandover = 6067,
  kSigComp = 6068,
  kPolicy = 6070,
};

class LogArgument {
 public:
  constexpr LogArgument() = default;
  template <typename Number, typename = std::enable_if_t<std::is_integral_v<Number> || std::is_enum_v<Number>>>
  LogArgument(Number number) : m_word(static_cast<uintptr_t>(number)) {}
  LogArgument(std::nullptr_t) {}
  LogArgument(const void* pointer) : m_word(reinterpret_cast<uintptr_t>(pointer)) {}
  LogArgument(const char* text) : m_word(reinterpret_cast<uintptr_t>(text)), m_kind(Kind::kText) {}
  LogArgument(const std::string& text) : LogArgument(text.c_str()) {}
  LogArgument(std::string_view text)
      : m_word(reinterpret_cast<uintptr_t>(text.data())), m_size(text.size()), m_kind(Kind::kView) {}

  // The word that the platform gets. A %s never gets anything but a terminated text, made in `storage` if need be.
  uintptr_t word(bool forText, std::string& storage) const;

 private:
  enum class Kind : uint8_t { kNumber, kText, kView };

  uintptr_t m_word = 0;
  size_t m_size = 0;
  Kind m_kind = Kind::kNumber;
};

// Which of the three levels the platform keeps. A library call checks hundreds of lines, so the levels are asked once
// at the start of each outermost call into the library (see CallScope) and of each message that a worker delivers,
// and a change of level counts from the next call or message. Outside any call, each check asks the platform.
struct KnownLogLevels {
  std::uint8_t on = 0;
  std::uint8_t off = 0;
};
[[gnu::tls_model("initial-exec")]] VESK_API extern constinit thread_local KnownLogLevels knownLogLevels;

constexpr std::uint8_t knownLevelBit(int level) {
  return level >= kKelLogTrace && level <= kKelLogSerious ? static_cast<std::uint8_t>(1u << (level - kKelLogTrace)) : 0;
}

inline bool isLogged(int level) {
  const std::uint8_t bit = knownLevelBit(level);
  if (knownLogLevels.off & bit) return false;
  if (knownLogLevels.on & bit) return true;
  return rzLogIsEnabled(level);
}

// For the start and the end of an outermost call.
VESK_API void askLogLevels();
inline void forgetLogLevels() { knownLogLevels = {}; }

[[gnu::cold]] VESK_API void writeLog(int level, LogModule module, const char* file, int line, const char* format,
                                     const LogArgument& a = {}, const LogArgument& b = {}, const LogArgument& c = {});

}  // namespace vesk

#define VESK_LOG(level, module, ...)                                                                                  \
  (::vesk::isLogged(level) ? ::vesk::writeLog(level, ::vesk::LogModule::module, __FILE_NAME__, __LINE__, __VA_ARGS__) \
                           : void())

#define MAF_TRACE(...) VESK_LOG(kKelLogTrace, kFramework, __VA_ARGS__)
#define MAF_ERROR(...) VESK_LOG(kKelLogError, kFramework, __VA_ARGS__)
#define MAF_SERIOUS(...) VESK_LOG(kKelLogSerious, kFramework, __VA_ARGS__)

#define SIP_TRACE(...) VESK_LOG(kKelLogTrace, kSip, __VA_ARGS__)
#define SIP_ERROR(...) VESK_LOG(kKelLogError, kSip, __VA_ARGS__)
#define SIP_SERIOUS(...) VESK_LOG(kKelLogSerious, kSip, __VA_ARGS__)

#define IMS_TRACE(...) VESK_LOG(kKelLogTrace, kIms, __VA_ARGS__)
#define IMS_ERROR(...) VESK_LOG(kKelLogError, kIms, __VA_ARGS__)
#define IMS_SERIOUS(...) VESK_LOG(kKelLogSerious, kIms, __VA_ARGS__)

#define SIGCOMP_TRACE(...) VESK_LOG(kKelLogTrace, kSigComp, __VA_ARGS__)
#define SIGCOMP_ERROR(...) VESK_LOG(kKelLogError, kSigComp, __VA_ARGS__)
#define SIGCOMP_SERIOUS(...) VESK_LOG(kKelLogSerious, kSigComp, __VA_ARGS__)

#define REG_TRACE(...) VESK_LOG(kKelLogTrace, kRegistration, __VA_ARGS__)
#define REG_ERROR(...) VESK_LOG(kKelLogError, kRegistration, __VA_ARGS__)
#define REG_SERIOUS(...) VESK_LOG(kKelLogSerious, kRegistration, __VA_ARGS__)

#define POLICY_TRACE(...) VESK_LOG(kKelLogTrace, kPolicy, __VA_ARGS__)
#define POLICY_ERROR(...) VESK_LOG(kKelLogError, kPolicy, __VA_ARGS__)
#define POLICY_SERIOUS(...) VESK_LOG(kKelLogSerious, kPolicy, __VA_ARGS__)

#define HO_TRACE(...) VESK_LOG(kKelLogTrace, kHandover, __VA_ARGS__)
#define HO_ERROR(...) VESK_LOG(kKelLogError, kHandover, __VA_ARGS__)
#define HO_SERIOUS(...) VESK_LOG(kKelLogSerious, kHandover, __VA_ARGS__)
