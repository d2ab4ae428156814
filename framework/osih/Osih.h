// Where the platform enters the library. Everything here runs on the library's task.
#pragma once

#include "base/Export.h"
#include "framework/inc/maf/Version.h"
#include "platform/KelTask.h"

// The second entry: raises a call event for kKelMsgCallEvent. `data` comes from `__malloc` and is freed with the event.
extern "C" VESK_API void OsihCall(unsigned short id, int param, void* data);

// The main entry, rzKelOnMessageApp, passes its arguments to one of these handlers and then drains the work queue.
void OsihAppInit(unsigned short id, int param, void* data);
void OsihAppQuit(unsigned short id, int param, void* data);
void OsihMafMessage(unsigned short id, int param, void* data);
void OsihIpc(unsigned short id, int param, void* data);
void OsihNetwork(unsigned short id, int param, void* data);

// Creates the modules above the framework, once the task has its registry and its worker. The SIP stack defines it.
void InitServiceModules();
