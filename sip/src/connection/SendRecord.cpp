#include "sip/inc/connection/SendRecord.h"

#include <algorithm>

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/CredentialMask.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/stack/SipConnectionNotifier.h"
#include "sip/inc/stack/VeskSipLib.h"

namespace vesk {
namespace {

constexpr int kResponseSentEvent = 13;
constexpr int kRequestSentEvent = 14;

// What a log line shows of a message: no body and no credentials.
std::string loggableText(std::string_view message) { return maskCredentials(splitOnce(message, "\r\n\r\n").before); }

}  // namespace

SendRecord::SendRecord(VeskSipLib& stack, SipConnection& connection, RzSipTransaction& transaction,
                       std::string_view text)
    : m_stack(stack),
      m_connection(connection),
      m_transaction(transaction),
      m_text(text),
      m_compresses(connection.config()->GetSigcompStatus() == 1) {}

bool SendRecord::postNew() const {
  m_transaction.takeNewMessageId(m_stack.ids());
  return postText(true);
}

bool SendRecord::postReplacement() const { return postText(false); }

bool SendRecord::postRepeat(unsigned int messageId) const {
  DispatcherPost post = begin(RecordType::kRetransmit, messageId);
  SIP_TRACE("SipConnection::rzSipsend | Preparing MafIPC for Retrans");
  post.setLifeSpan(0);
  return finish(post, false);
}

bool SendRecord::postText(bool isNew) const {
  DispatcherPost post =
      begin(m_compresses ? RecordType::kSendCompressed : RecordType::kSend, m_transaction.messageId());
  SIP_TRACE("SipConnection::rzSipsend | Preparing MafIPC for NEW Msg");
  post.setLifeSpan(m_connection.GetLifeSpan());
  m_connection.LogOutgoingSipMessage(&post.logHead());
  return finish(post, isNew);
}

DispatcherPost SendRecord::begin(RecordType type, unsigned int messageId) const {
  SipConnectionNotifier& notifier = *m_connection.notifier();
  notifier.rzSipSetMafAttrs();
  DispatcherPost post(m_stack, notifier, type);
  post.clearRemoteAddress();
  post.setMessageId(messageId);
  SIP_TRACE("SipConnection::rzSipsend| IPC MsgLength:%d", kSendRecordHeadSize + m_text.size());
  return post;
}

bool SendRecord::finish(DispatcherPost& post, bool isNew) const {
  describe(post.descriptor());
  if (!post.sendDescribed(m_compresses ? ToDispatcher::kSendCompressed : ToDispatcher::kSend, m_text)) return false;
  logSent(post.messageId(), isNew);
  return true;
}

void SendRecord::describe(SipMsgToDispatcher& path) const {
  const KelNetAddr& address = *m_transaction.rzSipGetRemoteAddr();
  path.remotePort = m_transaction.rzSipGetRemoteTransPort();
  path.localPort = m_transaction.rzSipGetClientTransPort();
  if (m_transaction.transport() == kTransportUdp) path.protocol = kRecordProtocolUdp;
  if (m_transaction.transport() == kTransportTcp) path.protocol = kRecordProtocolTcp;
  path.remoteAddressType = static_cast<std::uint16_t>(address.type);
  std::copy(std::begin(address.bytes), std::end(address.bytes), path.remoteAddress);
  path.pdpId = m_connection.notifier()->pdpId();
  path.trackPacket = m_transaction.isTracked();
  path.messageId = m_transaction.messageId();

  SIP_TRACE("SipConnection::rzSipsend| m_iRemotePort - %d", path.remotePort);
  SIP_TRACE("SipConnection::rzSipsend| m_iUELocalPort - %d", path.localPort);
  SIP_TRACE("SipConnection::rzSipsend| m_eProtocol - %d", path.protocol);
  SIP_TRACE("SipConnection::rzSipsend| PDP ProfileId - %x", path.pdpId);
  SIP_TRACE("SipConnection::rzSipsend| m_iRemoteIpType - %d", path.remoteAddressType);
  SIP_TRACE("SipConnection::rzSipsend| bTrackPacket - %d", path.trackPacket);
}

void SendRecord::logSent(unsigned int messageId, bool isNew) const {
  SIP_TRACE("\n\nSipConnection = %x", &m_connection);
  SIP_TRACE("\nSent SIP Message:\n%s\n\n", loggableText(m_text));
  const std::string_view callId = m_connection.callId();
  if (callId.empty()) return;

  const bool isResponse = m_connection.isIncoming();
  rzLogEventRecord(isResponse ? kResponseSentEvent : kRequestSentEvent, callId.data(),
                   static_cast<std::uint32_t>(callId.size()));
  if (isResponse) {
    SIP_TRACE("SipConnection::rzSipSend Resp(%s) MsgId = %d", isNew ? "NEW" : "Retrans", messageId);
  } else {
    SIP_TRACE("SipConnection::rzSipSend Request%s MsgId = %d", isNew ? "(NEW)" : " (Retrans)", messageId);
  }
  if (!m_text.empty()) SIP_TRACE("EVENT_SIP_%s_SEND: %s", isResponse ? "RESPONSE" : "REQUEST", loggableText(m_text));
}

}  // namespace vesk
