// Where the platform enters the library. Everything here runs on the library's task.
#pragma once

#include "base/Export.h"
#include "platform/KelTask.h"

extern "C" {

// Raises a call event for the platform's call-event message. `data` comes from `__malloc` and is freed with the event.
VESK_API void OsihCall(unsigned short id, int param, void* data);

VESK_API const char* getVeskVersionString();
VESK_API int getVeskVersion();
}

// The main entry, rzKelOnMessageApp, passes its arguments to one of these handlers and then drains the work queue.
void OsihAppInit(unsigned short id, int param, void* data);
void OsihAppQuit(unsigned short id, int param, void* data);
void OsihMafMessage(unsigned short id, int param, void* data);
void OsihIpc(unsigned short id, int param, void* data);
void OsihNetwork(unsigned short id, int param, void* data);

// Creates the modules above the framework, once the task has its registry and its worker. The SIP stack defines it.
void InitServiceModules();
