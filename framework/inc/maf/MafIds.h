// The numbers under which the framework knows its modules, ports, singletons and messages.
#pragma once

namespace vesk {

// Results of the framework's operations.
inline constexpr int kMafOk = 0;
inline constexpr int kMafFailed = 1;

inline constexpr signed char kModuleCount = 9;
inline constexpr signed char kMafModuleId = 1;
inline constexpr signed char kSipStackModuleId = 4;

inline constexpr signed char kPortCount = 25;
inline constexpr signed char kNoPort = -1;
inline constexpr signed char kCleanUpPort = 1;
inline constexpr signed char kEventPort = 2;
inline constexpr signed char kSipStackPort = 6;

inline constexpr signed char kWorkerCount = 2;
inline constexpr signed char kMainWorkerClass = 0;
inline constexpr signed char kMainThreadId = 0;

inline constexpr signed char kSingletonSlotCount = 21;
inline constexpr signed char kTraceFilterSlot = 0;
inline constexpr signed char kSipEventManagerSlot = 1;
inline constexpr signed char kSysErrEventManagerSlot = 2;
inline constexpr signed char kMirelConfigSlot = 3;
inline constexpr signed char kSipLibSlot = 4;
inline constexpr signed char kCallEventManagerSlot = 5;
inline constexpr signed char kImsCommonDataSlot = 6;
inline constexpr signed char kSigStateHandlerSlot = 7;
inline constexpr signed char kSigCompDispatcherSlot = 8;

inline constexpr signed char kProtocolCount = 15;
inline constexpr signed char kFrameworkProtocol = 0;
inline constexpr signed char kNetworkProtocol = 3;
inline constexpr signed char kSipStackProtocol = 5;

// The message that a timer sends, under the protocol that it was given.
inline constexpr signed char kTimerExpiredMessage = 0;

// Messages of kFrameworkProtocol.
inline constexpr signed char kEventMessage = 1;
inline constexpr signed char kCleanUpMessage = 2;

// Messages of kNetworkProtocol.
inline constexpr signed char kNetworkDataMessage = 1;
inline constexpr signed char kSocketClosedMessage = 18;
inline constexpr signed char kSocketAcceptedMessage = 19;
inline constexpr signed char kSocketConnectedMessage = 20;

}  // namespace vesk
