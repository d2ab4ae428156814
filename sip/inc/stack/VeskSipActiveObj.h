#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/Memory.h"
#include "base/Retire.h"
#include "framework/maf/MafActiveObject.h"
#include "platform/KelNet.h"
#include "sip/inc/stack/ConnectionIndex.h"

class SipClientConnection;
class SipConnection;
class SipConnectionNotifier;
class SipServerConnection;

namespace vesk {
class StackRegistry;
}  // namespace vesk

// What parsing has made of a received message. The positive values are the status codes that refuse it.
enum VESK_SIP_MESSAGE_VALIDATION : std::int32_t {
  kMessageNotParsed = -1,
  kMessageValid = 0,
  kMessageMalformed = 400,
  kMessageTooLarge = 513,
};

// Receives all that is sent to the SIP stack's port: the dispatcher's messages and the expiries of transaction timers.
//
// It takes each received SIP message to its notifier or client connection. On the way it refuses bad requests and
// absorbs retransmissions, so that the layers above see each message once.
class VeskSipActiveObj : public MafActiveObject {
 public:
  VESK_TRACKED(kSip);

  explicit VeskSipActiveObj(vesk::StackRegistry& registry) : m_registry(registry) {}
  ~VeskSipActiveObj() override;

  // The receive callback of every notifier's link to the dispatcher. It only queues the message for ProcessMessage.
  static void handleIPCMessage(NetConnProfile* profile, KelnetNetAddr* peer, void* message, void* userData);

  // 1 for a message that is cut short, or that names no notifier although it needs one.
  int ProcessMessage(MafMessage& message) override;
  int CanBeDeleted() override { return 0; }

  // The connection whose dialog, subscription or transaction a request belongs to, or null.
  SipConnection* rzSipFindRequestMatchingConnection(SipConnection& request) const;
  // 0 for an acceptable request, else the status code to refuse it with.
  static int rzSipValidateRequest(SipConnection& request, SipConnection* matching);

 private:
  using Payload = std::span<const std::uint8_t>;

  // VeskSipActiveObj.cpp
  static void rzProcessTimerFiredMsg(int timerId);
  int onSipMessage(std::uint32_t notifierIndex, Payload payload);
  int onPendingCountQuery(std::uint32_t configId, Payload payload);
  int onConfigChanged();
  void rzSipDeleteAllTransactions(std::uint32_t configId);
  int onMessageSent(Payload payload);
  int rzSipSearchPendingTransactionsOnTCP(Payload payload);
  unsigned short pendingTransactionCount(unsigned short port) const;
  SipConnectionNotifier* findAddressee(std::uint32_t notifierIndex, Payload payload) const;
  SipConnectionNotifier* rzSipFindNotifierByAppIdentity(const char* identity, std::uint32_t configId) const;

  // IncomingMessage.cpp. These texts include their NUL.
  vesk::Owned<SipConnection> rzSipMessageFraming(std::string_view text);
  vesk::Owned<SipConnection> rzSipParseAndCreateSipConn(std::string_view text, VESK_SIP_MESSAGE_VALIDATION& result);
  static vesk::Owned<SipServerConnection> asRequest(vesk::Owned<SipConnection> received);
  static void rzSipRejectInvalidRequest(vesk::Owned<SipServerConnection> request, int statusCode);
  // Hands the request to its notifier's list. One without any header is dropped instead, and gives null.
  static SipServerConnection* rzSipSetServerConnection(vesk::Owned<SipServerConnection> request);

  // IncomingRequest.cpp and IncomingResponse.cpp. These texts are for the packet log.
  void rzReceiveIncomingRequests(vesk::Owned<SipServerConnection> request, std::string_view text);
  static void admitRequest(vesk::Owned<SipServerConnection> request, SipConnection* matching);
  // As rzSipFindRequestMatchingConnection, with the listed requests of its call found.
  SipConnection* findRequestMatchingConnection(SipConnection& request,
                                               vesk::ConnectionIndex<SipServerConnection>::CallMembers call) const;
  void rzReceiveIncomingResponse(SipClientConnection& response, std::string_view text);
  static bool rzSipValidateResponse(const SipClientConnection& response);

  vesk::StackRegistry& m_registry;
};
