// What a connection writes into the records of the packet log.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/CredentialMask.h"
#include "sip/inc/connection/MessageLog.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/transaction/SipClientConnection.h"

using namespace vesk;

namespace {

constexpr int kRegisterSentEvent = 43;
constexpr int kRegisterAnsweredEvent = 44;
constexpr std::size_t kLoggedTextSize = sizeof RzImsMessageLogPacket::text;

bool mayCarrySdp(std::uint16_t method) {
  return method == kLogInvite || method == kLogPrack || method == kLogAck || method == kLogUpdate;
}

bool belongsToCall(std::uint16_t method) {
  return mayCarrySdp(method) || method == kLogCancel || method == kLogBye || method == kLogRefer || method == kLogInfo;
}

// For the fields that the head of a sent message shares with the record of a received one, in a record that has just
// been cleared.
template <class Record>
void summarise(Record& record, std::string_view callId, std::string_view text) {
  record.callNumber = kNoAppCallId;
  if (!callId.empty()) {
    // A header value holds no NUL, so the field's text is what was stored of it.
    record.callIdLength = static_cast<std::uint8_t>(storeTextPartInCleared(record.callId, callId) + 1);
  }
  if (!text.empty()) {
    record.messageLength = static_cast<std::uint16_t>(text.size());
    record.loggedLength = static_cast<std::uint16_t>(std::min(text.size() + 1, kLoggedTextSize));
  }
}

// Clears the record, unless it is clean already, and puts the start of `text` in it, writing each byte once; it is
// most of a received message's record. Returns the number of text bytes.
std::size_t clearWithText(RzImsMessageLogPacket& record, std::string_view text, bool isClean) {
  auto* bytes = reinterpret_cast<unsigned char*>(&record);
  constexpr std::size_t kTextOffset = offsetof(RzImsMessageLogPacket, text);
  const std::size_t logged = std::min(text.size(), kLoggedTextSize - 1);
  if (!isClean) std::memset(bytes, 0, kTextOffset);
  if (logged != 0) std::memcpy(record.text, text.data(), logged);
  if (!isClean) std::memset(bytes + kTextOffset + logged, 0, sizeof record - kTextOffset - logged);
  return logged;
}

void recordRegistrationEvent(int event, const char* logPrefix, const MirelConfig* config, std::uint16_t status) {
  const auto technology = static_cast<std::uint8_t>(config ? config->accessNetworkSelector() : 0);
  const std::uint8_t payload[] = {technology, 0, 0, static_cast<std::uint8_t>(status),
                                  static_cast<std::uint8_t>(status >> 8)};
  SIP_TRACE("%s: %d Code = %d", logPrefix, event, status);
  SIP_TRACE("%s: %d RAT = %d", logPrefix, event, technology);
  rzLogEventPayloadRecord(event, payload, sizeof payload);
}

// The application's number for the call that a connection is part of.
std::uint32_t callNumberOf(SipConnection& connection) {
  if (const SipDialog* dialog = connection.rzSipGetActiveDialog()) return dialog->appCallId();
  if (!connection.isOutgoing()) return kNoAppCallId;
  const SipClientConnection* request = static_cast<SipClientConnection&>(connection).mainConnection();
  return request ? request->appCallId() : kNoAppCallId;
}

}  // namespace

void SipConnection::LogOutgoingSipMessage(Sip_Log_Packet_t* head) {
  if (!head) {
    SIP_ERROR("SipConnection::LogOutgoingSipMessage | Invalid Argument");
    return;
  }
  *head = {};
  head->outgoing = 1;
  if (isIncoming()) head->statusCode = static_cast<std::uint16_t>(rzSipGetStatusCode());
  summarise(*head, callId(), hasRetransmissionText() ? std::string_view(m_retransmissionText) : messageText());
  head->methodId = methodLogId(method());

  if (mayCarrySdp(head->methodId)) {
    const HeaderStore::Header* contentType = headerStore().find("Content-Type");
    head->hasSdp = contentType && contentType->isNeeded();
  }
  if (belongsToCall(head->methodId)) {
    if (isIncoming() && !m_pSipDialog) {
      SIP_TRACE("SipConnection::LogOutgoingSipMessage | No Dialog/Clinet connection found");
    }
    head->callNumber = callNumberOf(*this);
  } else if (head->methodId == kLogRegister) {
    recordRegistrationEvent(kRegisterSentEvent, "EVENT_SIP_REG_REQ_SENT", config(), head->statusCode);
  }
}

int SipConnection::InitIncomingLogMsg(unsigned char isRequest, RzImsMessageLogPacket* record) {
  if (!record) {
    SIP_ERROR("SipConnection::InitIncomingLogMsg | Invalid Argument");
    return 0;
  }
  return fillIncomingLog(isRequest, *record, false);
}

int SipConnection::fillIncomingLog(unsigned char isRequest, RzImsMessageLogPacket& record, bool isClean) {
  if (callId().size() >= RZ_IMS_MAX_SIP_CALLID_PAYLOAD) {
    SIP_ERROR("SipConnection::InitIncomingLogMsg : callID length exceeded RZ_IMS_MAX_SIP_CALLID_PAYLOAD(155)");
    if (!isClean) record = {};
    record.callNumber = kNoAppCallId;
    return 0;
  }
  const std::size_t logged = clearWithText(record, m_receivedText, isClean);

  summarise(record, callId(), m_receivedText);
  maskCredentialsIn(std::span(record.text, logged));
  record.hasSdp = equalsIgnoreCase(headerValue("Content-Type"), "application/sdp");
  if (!isRequest) {
    record.statusCode = static_cast<std::uint16_t>(rzSipGetStatusCode());
  } else if (rzSipGetMethod()) {
    record.methodId = methodLogId(method());
  }
  return 1;
}

void SipConnection::UpdateMethodIdLogMsg(RzImsMessageLogPacket* record) {
  if (!record) {
    SIP_ERROR("SipConnection::UpdateMethodIdLogMsg | Invalid Argument");
    return;
  }
  if (!rzSipGetMethod()) return;
  record->methodId = methodLogId(method());
  if (record->methodId == kLogRegister && record->statusCode != 0) {
    recordRegistrationEvent(kRegisterAnsweredEvent, "EVENT_SIP_REG_RESP_RCVD ", config(), record->statusCode);
  }
}

void SipConnection::UpdateCallIdLogMsg(RzImsMessageLogPacket* record) {
  if (!record) {
    SIP_ERROR("SipConnection::UpdateCallIdLogMsg | Invalid Argument");
  } else if (belongsToCall(record->methodId)) {
    record->callNumber = callNumberOf(*this);
  }
}
