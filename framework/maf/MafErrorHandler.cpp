#include "framework/maf/MafErrorHandler.h"

#include "base/Log.h"

void MafErrorHandler::RaiseFatalError(MafError error) { MAF_SERIOUS("Fatal-error %d", error); }

void MafErrorHandler::RaiseFatalError(MafError error, int detail) { MAF_SERIOUS("Fatal-error %d, %d", error, detail); }

void MafErrorHandler::DebugString(const char* text) { MAF_TRACE("%s", text); }

void MafErrorHandler::DebugOut(const char* text, signed char a, signed char b, signed char c, signed char d) {
  MAF_TRACE("%s", text);
  MAF_TRACE("%d %d", a, b);
  MAF_TRACE("%d %d", c, d);
}

void MafErrorHandler::AssertString(const char* text, const char* file, int line) {
  MAF_TRACE("%s %s", text, file);
  MAF_TRACE("%d", line);
}
