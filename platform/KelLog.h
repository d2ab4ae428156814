#pragma once

// The device's logs.

#include <cstdint>

#include "platform/KelApi.h"

inline constexpr int kKelLogTrace = 3;
inline constexpr int kKelLogError = 4;
inline constexpr int kKelLogSerious = 5;

// Called at each start of the library, before its first log line, with 0: the library defines no flag.
KEL_API void rzLogInit(int flags);

// Whether lines of this level are kept. The library builds no line that is not. It asks at the start of each of its
// calls, so a change of level counts from the library's next call.
KEL_API bool rzLogIsEnabled(int level);

// One log line. The conversions of `format` take a, b and c in turn. Each is pointer-wide whatever its conversion
// says; for %s it is a NUL-terminated text or null, valid during the call only.
KEL_API void rzLogModuleEventSimple(int level, int module, const char* file, int line, const char* format, uintptr_t a,
                                    uintptr_t b, uintptr_t c);

// A milestone of a session or message, with its Call-ID.
KEL_API void rzLogEventRecord(int event, const char* text, uint32_t length);

// A milestone with a binary payload.
KEL_API void rzLogEventPayloadRecord(int event, const void* payload, uint32_t size);

// A record for the device's packet log. The platform copies it.
KEL_API void rzKelLogPacket(uint32_t code, const void* data, uint32_t size);
