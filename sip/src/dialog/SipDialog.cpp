// A dialog's life, identity, state and events.

#include "sip/inc/dialog/SipDialog.h"

#include "base/Log.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/dialog/SipSessionTimer.h"

namespace {

constexpr std::size_t kMaxCSeqDigits = 10;

struct DialogTags {
  std::string_view local;
  std::string_view remote;
};

// From names whoever sent the request, also in a response to it.
DialogTags tagsOf(const SipConnection& message) {
  if (message.isIncoming()) return {message.toTag(), message.fromTag()};
  return {message.fromTag(), message.toTag()};
}

VESK_EXCEPTION_CODES validateParties(const SipConnection& message) {
  const VESK_EXCEPTION_CODES from = message.validateHeader("From");
  return from != kErrNone ? from : message.validateHeader("To");
}

}  // namespace

SipDialog::SipDialog(SipConnection* connection)
    : MafTimer(0, 0), m_pSipLatestConnection(connection), m_creatingConnection(connection) {
  rzSipInitDialog();
  if (connection) rzSipSetLocalCSeqValue(connection->cseqNumber());
  SIP_TRACE("SipDialog::SipDialog New Dialog - %x from Connection - %x ", this, connection);
}

SipDialog::~SipDialog() {
  SIP_TRACE("SipDialog::~SipDialog Dialog - %x ", this);
  revokeHandles();
  releaseResources();
}

// Holding.

void SipDialog::IncrementReferenceCount() {
  ++m_openReferences;
  SIP_TRACE("SipDialog::IncrementReferenceCount() Dialog %x  RefCount%d ", this, referenceCount());
}

void SipDialog::Close() {
  m_lastError = kErrNone;
  if (m_openReferences > 0) --m_openReferences;
  SIP_TRACE("SipDialog::Close() Dialog %x  RefCount%d ", this, referenceCount());
  retireIfUnheld();
}

void SipDialog::retireIfUnheld() {
  if (referenceCount() > 0) return;
  SIP_TRACE("Deleted Now");
  retire();
}

void SipDialog::onRetired() { releaseResources(); }

// The session timer is only stopped: its expiry may be what ends the dialog.
void SipDialog::releaseResources() {
  m_events.setListener(nullptr);
  rzSipStopFinalRespTimer();
  if (m_sessionTimer) m_sessionTimer->StopTimer();
  if (m_pKeepDialogAliveConn) CleanupKeepDialogAliveConn(m_pKeepDialogAliveConn.get());
  CleanUpRecentInviteConn();
}

// Identity.

void SipDialog::rzSipInitDialog() {
  const SipConnection* message = m_pSipLatestConnection.get();
  if (!message) {
    SIP_ERROR("SipDialog::rzSipInitDialog | m_pSipLatestConnection is NULL");
    return;
  }
  struct IdentityHeader {
    vesk::HeaderKey name;
    const char* logName;
  };
  static constexpr IdentityHeader kIdentityHeaders[] = {
      {"Call-ID", "RZ_SIP_CALL_ID_STR"}, {"From", "RZ_SIP_FROM_STR"}, {"To", "RZ_SIP_TO_STR"}};
  for (const auto& [header, logName] : kIdentityHeaders) {
    if (!message->hasHeader(header)) {
      SIP_ERROR("SipDialog::rzSipInitDialog() || m_pSipLatestConnection->rzSipGetHeader(%s) is NULL", logName);
      return;
    }
  }
  if (validateParties(*message) != kErrNone) {
    SIP_ERROR("SipDialog::rzSipInitDialog() | parsing error");
    return;
  }
  const DialogTags tags = tagsOf(*message);
  m_pCallIDHdr = message->callId();
  m_pStrLocalTag = tags.local;
  m_pStrRemoteTag = tags.remote;
  updateDialogId();
}

void SipDialog::updateDialogId() {
  const bool complete = !m_pCallIDHdr.empty() && !m_pStrLocalTag.empty() && !m_pStrRemoteTag.empty();
  if (!complete) {
    m_dialogId.clear();
    return;
  }
  const std::string_view parts[] = {m_pCallIDHdr.view(), m_pStrLocalTag.view(), m_pStrRemoteTag.view()};
  m_dialogId.assignJoined(parts);
}

const char* SipDialog::getDialogID() const {
  if (m_dialogId.empty()) SIP_TRACE("SipDialog::getDialogID() : one or more of the dialogID parameters NULL");
  return nullIfEmpty(m_dialogId);
}

void SipDialog::rzSipUpDateLocalTag(const char* tag) {
  if (!tag) {
    SIP_TRACE(" SipDialog::rzSipUpDateLocalTag ::Tag is NULL ..returning");
    return;
  }
  if (m_pStrLocalTag.view() == tag) return;
  m_pStrLocalTag = tag;
  updateDialogId();
}

int SipDialog::rzSipIsSameDialog(SipConnection* connection) {
  SIP_TRACE("SipDialog::rzSipIsSameDialog called on dialog %x ", this);
  const auto differs = [this](VESK_EXCEPTION_CODES error, const char* reason) {
    SIP_TRACE("SipDialog::rzSipIsSameDialog %s", reason);
    m_lastError = error;
    return 0;
  };
  if (!connection) return differs(kErrNullArgument, "|| n_pSipConnection is NULL");
  if (m_dialogId.empty()) return differs(kErrGeneral, "|| m_strLocalTag or m_strRemoteTag is NULL");
  if (connection->callId().empty()) {
    return differs(kErrGeneral, "|| m_pCallIDHdr or n_pSipConnection->rzSipGetHeader(RZ_SIP_CALL_ID_STR)");
  }
  if (connection->callId() != m_pCallIDHdr.view()) return differs(kErrNone, "|| callID does not match");
  if (const auto error = validateParties(*connection); error != kErrNone) {
    return differs(error, " | sip header parsing error");
  }

  const DialogTags tags = tagsOf(*connection);
  if (tags.local.empty() || tags.remote.empty()) return differs(kErrGeneral, "| no tag parameters");
  if (tags.local != m_pStrLocalTag.view() || tags.remote != m_pStrRemoteTag.view()) {
    return differs(kErrGeneral, "| localtag/remotetag does not match");
  }
  m_lastError = kErrNone;
  return 1;
}

int SipDialog::isSameDialog(SipConnection* connection) {
  if (!isTerminated()) return rzSipIsSameDialog(connection);
  SIP_TRACE("SipDialog::isSameDialog Dialog is in terminated state");
  return 0;
}

// State.

void SipDialog::rzSipSetDialogState(RZ_SIP_DIALOG_STATES state) {
  if (isTerminated()) {
    SIP_ERROR("SipDialog::rzSipSetDialogState() | Illegal. Dialog is already in Terminated state");
    return;
  }
  const bool movesOn = state == RZ_SIP_DIALOG_ACCEPTED_STATE || state == RZ_SIP_DIALOG_TERMINATED_STATE;
  if (m_state == RZ_SIP_DIALOG_CONFIRMED_STATE && !movesOn) {
    SIP_ERROR("SipDialog::rzSipSetDialogState()..Not setting the dialog state.Invalid state");
    return;
  }
  m_state = state;
  if (isTerminated()) m_givenToApp = false;
}

int SipDialog::getState() const {
  SIP_TRACE(" SipDialog::getState():: state %d connection %x ", m_state, latestConnection());
  switch (m_state) {
    case RZ_SIP_DIALOG_NEW_STATE:
    case RZ_SIP_DIALOG_EARLY_STATE:
      return RZ_SIP_DIALOG_EARLY_STATE;
    case RZ_SIP_DIALOG_CONFIRMED_STATE:
    case RZ_SIP_DIALOG_ACCEPTED_STATE:
      return RZ_SIP_DIALOG_CONFIRMED_STATE;
    case RZ_SIP_DIALOG_TERMINATED_STATE:
      return RZ_SIP_DIALOG_TERMINATED_STATE;
  }
  return RZ_SIP_DIALOG_NEW_STATE;
}

VESK_EXCEPTION_CODES SipDialog::GetLastErrorCode() const {
  return m_lastError == kErrNoMemory ? kErrGeneral : m_lastError;
}

// Kept values.

void SipDialog::rzSipSetLocalCSeqValue(unsigned int number) {
  SIP_TRACE("SipDialog::rzSipSetLocalCSeqValue | Previous = %u New = %u", m_localCSeq, number);
  m_localCSeq = number;
}

void SipDialog::rzSipSetRemoteCSeq(const char* cseq) {
  if (!cseq) {
    SIP_ERROR("SipDialog::rzSipSetRemoteCSeq | input parameter is null");
    return;
  }
  // The number runs from the first character that is not blank to the next blank or the end of the text, found in one
  // scan rather than by measuring and trimming the whole value first.
  const char* start = cseq;
  while (vesk::isBlank(*start)) ++start;
  const char* end = start;
  while (*end != '\0' && !vesk::isBlank(*end)) ++end;
  const std::string_view number(start, static_cast<std::size_t>(end - start));
  if (number.size() > kMaxCSeqDigits) {
    SIP_ERROR("SipDialog::rzSipSetRemoteCSeq | More Digits in CSeq then Max allowed!");
    return;
  }
  const std::uint32_t received = vesk::readDecimalSaturating(vesk::leadingDigits(number)).value_or(0);
  SIP_TRACE("SipDialog::rzSipSetRemoteCSeq | Previous = %u New = %u", m_remoteCSeq, received);
  m_remoteCSeq = received;
}

void SipDialog::rzSipSetPrevCSeqRecv(const char* cseq) {
  if (!cseq) {
    SIP_ERROR("SipDialog::rzSipSetPrevCSeqRecv | inputparametr is null");
    return;
  }
  m_previousCSeq = cseq;
}

void SipDialog::rzSetPrivacyHeader(const char* value) {
  if (!value) {
    SIP_ERROR("SipDialog::rzSetPrivacyHeader | inputparametr is null");
    return;
  }
  m_privacy = value;
}

int SipDialog::rzSipSetSessionTimerConfigParams(const rzSessionTimerConfigParams* settings) {
  if (!settings) {
    SIP_ERROR("SipDialog::rzSipSetSessionTimerConfigParams | Input Parameter NULL");
    return 0;
  }
  m_sessionTimerConfig = *settings;
  return 1;
}

void SipDialog::StoreLastContent(SipConnection* message, const char* body, unsigned int length) {
  SIP_TRACE("SipDialog::StoreLastContent : Enter");
  if (!message || !body || length == 0) {
    SIP_TRACE("SipDialog::StoreLastContent : Message Body Length is 0");
    return;
  }
  if (message->hasHeader("Content-Type")) keepLastContent(*message, vesk::SharedText({body, length}));
}

void SipDialog::StoreLastContent(SipConnection* message, const vesk::SharedText& body) {
  SIP_TRACE("SipDialog::StoreLastContent : Enter");
  if (!message || body.empty()) {
    SIP_TRACE("SipDialog::StoreLastContent : Message Body Length is 0");
    return;
  }
  if (message->hasHeader("Content-Type")) keepLastContent(*message, body);
}

void SipDialog::keepLastContent(const SipConnection& message, vesk::SharedText body) {
  m_lastContentBody.emplace();
  m_lastContentBody->share(std::move(body));
  m_lastContentType = message.headerValue("Content-Type");
  SIP_TRACE("SipDialog::StoreLastContent : SDP Body Stored");
}

// Timers and events.

void SipDialog::rzSipSetSessionTimer(SipSessionTimer* timer) {
  if (timer != m_sessionTimer.get()) m_sessionTimer.reset(timer);
  if (timer) timer->rzSipSetDialog(this);
}

void SipDialog::rzSipStartFinalRespTimer() {
  const MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) {
    SIP_SERIOUS("SipDialog::rzSipStartFinalRespTimer | Critical member NULL");
    m_lastError = kErrNoMemory;
    return;
  }
  if (isTimerRunning()) return;

  const SipConnection* latest = latestConnection();
  const unsigned wait = vesk::kTimeoutFactor * config->GetTimerT1(latest ? latest->configId() : kMirelNormal);
  SIP_TRACE("SipDialog::rzSipStartFinalRespTimer | Dialog - %x and Value - %u", this, wait);
  StartTimer(wait);
}

void SipDialog::rzSipStopFinalRespTimer() { StopTimer(); }

void SipDialog::TimerEventCallback() {
  SIP_TRACE("SipDialog::TimerEventCallback | Enter");
  rzSipSetDialogState(RZ_SIP_DIALOG_TERMINATED_STATE);
  QueueEventAndNotify(kFinalResponseWaitExpiredEvent);
}

void SipDialog::SetDialogEventListener(SipDialogEventListener* listener) { m_events.setListener(listener); }

SipDialogEventListener* SipDialog::eventListener() const { return m_events.listener(); }

void SipDialog::QueueEventAndNotify(VESK_SIP_GENERIC_STACK_EVENT event) {
  SIP_TRACE("SipDialog::QueueEventAndNotify | Enter");
  SipDialogEventListener* listener = m_events.listener();
  if (!listener) return;
  if (!m_events.queue()->enQueue(event)) {
    SIP_ERROR("SipDialog::QueueEventAndNotify::Not notifying app,Enqueue Error");
    return;
  }
  const vesk::CallScope scope;
  listener->notifyDialogEvent(this);
}

int SipDialog::GetDialogEvent() {
  if (m_events.queue()) return m_events.queue()->deQueue();
  SIP_ERROR("SipDialog::GetDialogEvent() ::m_pConnectionEventQueue is NULL");
  return kNoStackEvent;
}
