#pragma once

// The records that the library and the dispatcher exchange over local IPC. Their layouts are a wire format: integers
// are little-endian, and every padding byte is a named member so that a record never carries stray memory.

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the records are laid out in memory as they travel");

inline constexpr std::size_t RZ_IMS_MAX_SIP_CALLID_PAYLOAD = 155;  // with the NUL

using RZ_DISP_APP_IDENTITY = char[512];
using RZ_RemoteIPAddr = std::uint8_t[16];

// The summary of one SIP message for the packet log.
struct Sip_Log_Packet_t {
  std::uint8_t version;
  std::uint8_t outgoing;
  std::uint8_t hasSdp;
  std::uint8_t callIdLength;  // with the NUL; 0 without a Call-ID
  std::uint16_t messageLength;
  std::uint16_t loggedLength;  // with the NUL
  std::uint16_t methodId;
  std::uint16_t statusCode;
  std::uint32_t callNumber;
  char callId[RZ_IMS_MAX_SIP_CALLID_PAYLOAD];
  std::uint8_t padding;
};
static_assert(sizeof(Sip_Log_Packet_t) == 172);
static_assert(offsetof(Sip_Log_Packet_t, messageLength) == 4);
static_assert(offsetof(Sip_Log_Packet_t, methodId) == 8);
static_assert(offsetof(Sip_Log_Packet_t, callNumber) == 12);
static_assert(offsetof(Sip_Log_Packet_t, callId) == 16);

// What the dispatcher knows of one endpoint. Each notifier keeps one, and a copy heads each of its records.
struct AppInformation_t {
  RZ_DISP_APP_IDENTITY appIdentity;
  char remoteAddress[512];
  char callId[RZ_IMS_MAX_SIP_CALLID_PAYLOAD];
  char routingHeaderName[50];
  char routingHeaderValue[100];
  std::uint8_t attribute;
  std::uint16_t port;
  std::uint32_t messageId;
  std::uint32_t lifeSpanMs;  // how long to keep a message for retransmission
  std::uint8_t priority;
  std::uint8_t padding1[3];
  std::uint32_t pdpId;
  std::uint32_t dcmProfile;  // the low half of the data-connection profile's address
  std::uint16_t configId;
  char routingMethod[15];
  std::uint8_t padding2[3];
  std::uint32_t notifierIndex;  // the notifier's slot plus 1; comes back with each received message
  Sip_Log_Packet_t logHead;
};
using RZ_DISP_APP_INFO = AppInformation_t;
static_assert(sizeof(AppInformation_t) == 1548);
static_assert(offsetof(AppInformation_t, remoteAddress) == 512);
static_assert(offsetof(AppInformation_t, callId) == 1024);
static_assert(offsetof(AppInformation_t, routingHeaderName) == 1179);
static_assert(offsetof(AppInformation_t, routingHeaderValue) == 1229);
static_assert(offsetof(AppInformation_t, attribute) == 1329);
static_assert(offsetof(AppInformation_t, port) == 1330);
static_assert(offsetof(AppInformation_t, messageId) == 1332);
static_assert(offsetof(AppInformation_t, lifeSpanMs) == 1336);
static_assert(offsetof(AppInformation_t, priority) == 1340);
static_assert(offsetof(AppInformation_t, pdpId) == 1344);
static_assert(offsetof(AppInformation_t, dcmProfile) == 1348);
static_assert(offsetof(AppInformation_t, configId) == 1352);
static_assert(offsetof(AppInformation_t, routingMethod) == 1354);
static_assert(offsetof(AppInformation_t, notifierIndex) == 1372);
static_assert(offsetof(AppInformation_t, logHead) == 1376);

namespace vesk {

enum class RecordType : std::uint16_t {
  kRegisterApp = 1,
  kDeregisterApp = 2,
  kAddCallId = 3,
  kRemoveCallId = 4,
  kDropAllCallIds = 5,  // followed by the Call-IDs, each with a "," behind it, and a NUL
  kSendCompressed = 6,  // 6, 7 and 9 are followed by a SipMsgToDispatcher and the text, without a NUL
  kSend = 7,
  kPendingCount = 8,
  kRetransmit = 9,    // without a text: the stored one
  kDropMessage = 10,  // 10, 11 and 12 are followed by a SipMsgToDispatcher of zeros
  kCloseTcp = 11,
  kCleanTcpBuffer = 12,
  kAppCapability = 14,  // followed by an RZ_APP_CAPABILITY
};

// IPC message ids, library to dispatcher.
enum class ToDispatcher : std::int8_t {
  kRouting = 4,  // records 1 to 5
  kSendCompressed = 10,
  kSend = 11,          // also records 10 to 12
  kPendingCount = 13,  // first parameter: the count
  kKeepAlive = 17,     // an rzVeskSSIPCForKeepAlive, no record
  kAppCapability = 20,
};

// IPC message ids, dispatcher to library.
enum class FromDispatcher : std::int8_t {
  kSipMessage = 6,           // first parameter: notifier index; the identity, the text, a NUL, the old-SA flag byte
  kQueryPendingCount = 13,   // first parameter: configuration id; the identity, a 16-bit local port
  kConfigChanged = 14,       // no payload
  kDeleteTransactions = 15,  // first parameter: configuration id
  kMessageSent = 18,         // a SipMsgToDispatcher
  kTcpFailed = 19,           // a SipMsgToDispatcher
};

// The address of every IPC message to the dispatcher.
inline constexpr std::int8_t kDispatcherTask = 2;
inline constexpr std::int8_t kDispatcherSource = 1;
inline constexpr std::int8_t kDispatcherProtocol = 4;
inline constexpr std::uint16_t kDispatcherLoopbackPort = 23456;

// Values of SipMsgToDispatcher::protocol.
inline constexpr std::uint16_t kRecordProtocolTcp = 1;
inline constexpr std::uint16_t kRecordProtocolUdp = 2;

// The value of AppInformation_t::attribute in a record.
inline constexpr std::uint8_t kRecordAttribute = 5;

}  // namespace vesk

// The head of every record.
struct RZ_DISP_MSG_DATA {
  vesk::RecordType type;
  std::uint16_t padding;
  AppInformation_t app;
};
static_assert(sizeof(RZ_DISP_MSG_DATA) == 1552);
static_assert(offsetof(RZ_DISP_MSG_DATA, app) == 4);

// The send descriptor: where a message goes. The dispatcher echoes it when it reports on that message.
struct SipMsgToDispatcher {
  std::uint32_t remotePort;
  std::uint32_t localPort;
  std::uint16_t protocol;
  std::uint16_t remoteAddressType;
  RZ_RemoteIPAddr remoteAddress;
  std::uint32_t pdpId;
  std::uint32_t trackPacket;  // not 0: report when the message has gone out
  std::uint32_t messageId;
  std::uint32_t reserved;
};
using VESK_SIP_MSG_DATA = SipMsgToDispatcher;
static_assert(sizeof(SipMsgToDispatcher) == 44);
static_assert(offsetof(SipMsgToDispatcher, protocol) == 8);
static_assert(offsetof(SipMsgToDispatcher, remoteAddress) == 12);
static_assert(offsetof(SipMsgToDispatcher, pdpId) == 28);
static_assert(offsetof(SipMsgToDispatcher, messageId) == 36);

// Asks the dispatcher for a keep-alive packet along the path of an INVITE.
struct rzVeskSSIPCForKeepAlive {
  std::uint32_t pdpId;
  std::uint16_t localPort;
  std::uint16_t padding1;
  RZ_RemoteIPAddr remoteAddress;
  std::uint16_t remotePort;
  std::uint8_t remoteAddressType;
  std::uint8_t padding2;
  std::uint16_t transport;  // an rzTransportCodes
  std::uint16_t padding3;
};
static_assert(sizeof(rzVeskSSIPCForKeepAlive) == 32);
static_assert(offsetof(rzVeskSSIPCForKeepAlive, remoteAddress) == 8);
static_assert(offsetof(rzVeskSSIPCForKeepAlive, remotePort) == 24);
static_assert(offsetof(rzVeskSSIPCForKeepAlive, transport) == 28);

// An application's capabilities. The library reads the two feature tags and passes the rest on.
struct RZ_APP_CAPABILITY {
  char featureTags[2][100];
  std::uint8_t applicationData[2100];
};
static_assert(sizeof(RZ_APP_CAPABILITY) == 2300);

namespace vesk {

// Records 1 to 4 and 8 travel with one more byte, which means nothing.
inline constexpr std::size_t kRoutingRecordSize = sizeof(RZ_DISP_MSG_DATA) + 1;

// Where the text of a send record begins, and the most that the 16-bit IPC length leaves for it.
inline constexpr std::size_t kSendRecordHeadSize = sizeof(RZ_DISP_MSG_DATA) + sizeof(SipMsgToDispatcher);
inline constexpr std::size_t kMaxSendTextSize = UINT16_MAX - kSendRecordHeadSize;

}  // namespace vesk
