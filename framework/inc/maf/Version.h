#pragma once

#include "base/Export.h"

extern "C" {

VESK_API const char* getVeskVersionString();
VESK_API int getVeskVersion();
}
