#pragma once

// Enumerations and result codes that connections, transactions, dialogs and services share.

#include <cstdint>

// Why a connection exists. Only a response carrier goes without a request companion.
enum RZ_SIP_CONNECTION_CATEGORY : std::int32_t {
  kServerSideConnection = 0,  // also notifiers, keep-alive connections and the founders of early dialogs
  kResponseCarrier = 1,
  kRequestSender = 2,
};

// What the stack queues for an application on a connection, a dialog or a connector.
enum VESK_SIP_GENERIC_STACK_EVENT : std::int32_t {
  kNoStackEvent = -1,
  kDeferredSendDoneEvent = 1,  // a send that waited for DNS went out
  kDeferredSendFailedEvent = 2,
  kDedicatedPortsRequestedEvent = 3,
  kDedicatedPortsReadyEvent = 4,
  kDedicatedPortsFailedEvent = 5,
  VESK_SIP_FINAL_TIMER_FIRED_EVENT = 6,
  kFinalResponseWaitExpiredEvent = 7,
  kProvisionalNotAcknowledgedEvent = 8,
  kRetransmit2xxEvent = 9,
  kSessionRefreshDueEvent = 10,
  kSessionExpiredEvent = 11,
};

enum RZ_SIP_DNS_STATUS : std::int32_t {
  RZ_SIP_DNS_QUERY_IDLE = -3,
  RZ_SIP_DNS_QUERY_TRYING = -4,
  RZ_SIP_DNS_SUCCESS = -5,
  RZ_SIP_DNS_QUERY_SUCCESS = RZ_SIP_DNS_SUCCESS,
  RZ_SIP_DNS_QUERY_FAILURE = -6,
};

// Where a connection's remote address came from.
enum RZ_SIP_CONN_PROFILE_STATUS : std::int32_t {
  kNoConnProfile = 0,
  kClientConnProfile = 1,  // the next hop of a request
  kServerConnProfile = 2,  // the sent-by of a received request
};

// The messages that an application's extra header goes into.
enum RZE_KEL_WHICH_SIP_MSG : std::uint32_t {
  kSipRequests = 1,
  kSipResponses = 2,
  kAllSipMessages = 3,
};

enum rzTransportCodes : std::int32_t {
  kTransportUnknown = -1,
  kTransportUdp = 0,
  kTransportTcp = 1,
  kTransportSctp = 2,
  kTransportTls = 3,
};

enum RZ_SIP_TRANSACTION_TYPE : std::int32_t {
  kNoTransactionType = -1,
  RZ_SIP_INVITE_TRANSACTION = 0,
  RZ_SIP_NON_INVITE_TRANSACTION = 1,
};

// The side of a transaction, and of the connection that holds it. A notifier has neither.
enum RZ_SIP_TRANSACTION_CATEGORY : std::int32_t {
  kNoTransactionCategory = -1,
  kClientTransaction = 0,
  kServerTransaction = 1,
};

// RFC 3261, section 17.
enum RZ_SIP_TRAN_STATES : std::int32_t {
  RZ_SIP_INITIAL_STATE = 0,  // a server transaction before its first response
  RZ_SIP_CALLING_STATE = 1,
  RZ_SIP_TRYING_STATE = 2,  // also a server INVITE transaction while its 101-299 (other than 183) is being sent
  RZ_SIP_PROCEEDING_STATE = 3,
  RZ_SIP_COMPLETED_STATE = 4,
  RZ_SIP_CONFIRMED_STATE = 5,
  RZ_SIP_TERMINATED_STATE = 6,
};

// The timers of RFC 3261, table 4, and two more.
enum RZ_SIP_TIMER_IDS : std::int32_t {
  kNoTimer = -1,
  kTimerUnset = 0,
  kTimerA = 3,
  kTimerB = 4,
  kTimerC = 5,
  kTimerD = 6,
  kTimerE = 7,
  kTimerF = 8,
  kTimerG = 9,
  kTimerH = 10,
  kTimerI = 11,
  kTimerJ = 12,
  kTimerK = 13,
  kTimerR = 14,         // repeats a reliable provisional response (RFC 3262)
  kTimerAnswered = 15,  // never started: the back-off of an INVITE transaction in the trying state
  kTimerKalon = 16,     // the operator's limit on an unanswered INVITE
};

namespace vesk {

// Results of SipConnection::send and rzSipSend.
inline constexpr int kSent = 0;
inline constexpr int kSendFailed = 1;
inline constexpr int kSendWaitsForQuery = RZ_SIP_DNS_QUERY_IDLE;  // no next hop has been asked for yet
inline constexpr int kSendWaitsForDns = RZ_SIP_DNS_QUERY_TRYING;  // the answer resumes the send
inline constexpr int kSendDnsFailed = RZ_SIP_DNS_QUERY_FAILURE;
inline constexpr int kSendNotRegistered = -13;
inline constexpr int kSentWithoutTransaction = -14;  // a response went out, but no valid transaction is left

// Pseudo status codes: what a connection shows in place of a response when a timer ends its transaction.
inline constexpr short kStatusNoFinalResponse = 777;
inline constexpr short kStatusRegisterNotSent = 804;
inline constexpr short kStatusRegisterUnanswered = 805;
inline constexpr short kStatusEventRequestUnanswered = 806;  // SUBSCRIBE or PUBLISH
inline constexpr short kStatusEventRequestNotSent = 807;
inline constexpr short kStatusCleanUp = 888;
inline constexpr short kStatusOperatorTimeout = 900;
inline constexpr short kStatusTransactionTimeout = 999;

// Results of transaction matching other than a slot number.
inline constexpr std::uint16_t kNoTransactionMatch = 65535;
inline constexpr std::uint16_t kUnparsableForMatch = 65534;

inline constexpr int kMaxTransactions = 10;
constexpr bool isTransactionSlot(int slot) { return slot >= 0 && slot < kMaxTransactions; }

// The call number of a connection or dialog that the application has not numbered.
inline constexpr std::uint32_t kNoAppCallId = 255;

// Transaction timeouts last this many times T1 (RFC 3261, 17.1).
inline constexpr std::uint32_t kTimeoutFactor = 64;

constexpr bool isProvisional(int status) { return status >= 100 && status <= 199; }
constexpr bool isSuccess(int status) { return status >= 200 && status <= 299; }
constexpr bool isFailure(int status) { return status >= 300 && status <= 699; }

}  // namespace vesk
