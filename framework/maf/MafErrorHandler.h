#pragma once

#include "base/Export.h"
#include "base/Log.h"

// The code of a fatal error: kMafNoGlobals, or the result of a module that failed to initialise.
enum MafError : int {
  kMafNoGlobals = 3,
};

// The framework's reports. Each only writes to the log; none stops the program.
class VESK_API MafErrorHandler {
 public:
  static void RaiseFatalError(MafError error);
  static void RaiseFatalError(MafError error, int detail);
  static void DebugString(const char* text);
  static void DebugOut(const char* text, signed char a, signed char b, signed char c, signed char d);
  static void AssertString(const char* text, const char* file, int line);
};

// Reports that something that should hold at this line does not.
#define MAF_ASSERT_FAILURE() MafErrorHandler::AssertString("ASSERT Failure:", __FILE_NAME__, __LINE__)

// Reports a failed assertion and the serious error behind it.
#define MAF_ASSERT_SERIOUS(text) (MAF_ASSERT_FAILURE(), MAF_SERIOUS(text))
