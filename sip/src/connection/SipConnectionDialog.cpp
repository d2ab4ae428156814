// A connection's dialog and its RFC 4028 session timer.

#include <algorithm>

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/connection/SipConnection.h"
#include "sip/inc/dialog/SipDialog.h"
#include "sip/inc/dialog/SipSessionTimer.h"
#include "sip/inc/stack/SipConnectionNotifier.h"

SipDialog* SipConnection::rzSipGetDialog() {
  if (m_pSipDialog || m_hasEnded) return m_pSipDialog.get();

  SIP_TRACE("SipConnection::rzSipGetDialog() %s", "New Dialog is Created Now");
  m_dialogReference.reset(vesk::make<SipDialog>(this).release());
  m_pSipDialog = m_dialogReference.get();
  if (!m_pSipDialog) {
    SIP_SERIOUS("SipConnection::rzSipGetDialog() | new failed");
    VeskSetLastErrorCode(kErrNoMemory);
  }
  return m_pSipDialog.get();
}

SipDialog* SipConnection::getDialog() {
  SIP_TRACE("SipConnection::getDialog() on connection  %x", this);
  return rzSipGetDialog();
}

void SipConnection::rzSetDialog(SipDialog* dialog) {
  const vesk::CallScope scope;
  if (!dialog) {
    SIP_TRACE("SipConnection::rzSetDialog | Setting Dialog as NULL for connection: %x", this);
    m_receiveDialog.reset();
  } else if (m_pSipDialog) {
    SIP_SERIOUS("SipConnection::rzSetDialog | ILLEGAL!!! Setting Dialog when Already existing");
  }
  m_pSipDialog = dialog;
  m_dialogReference.reset(m_keepsDialogAlive ? nullptr : dialog);
}

void SipConnection::rzSipSetRecieveDialog(SipDialog* dialog) { m_receiveDialog = dialog; }

SipSessionTimer* SipConnection::rzSipActivateSessionTimer() {
  const auto supported = headerValues("Supported");
  if (std::none_of(supported.begin(), supported.end(),
                   [](std::string_view option) { return vesk::equalsIgnoreCase(option, "timer"); })) {
    SIP_TRACE("SipConnection::rzSipActivateSessionTimer | Supported Header with Timer param is Not Present");
    return nullptr;
  }

  SIP_TRACE("SipConnection::rzSipActivateSessionTimer | Supported Hdr has Timer parameter");
  m_sessionTimer = vesk::make<SipSessionTimer>();
  if (!m_sessionTimer) {
    SIP_SERIOUS("SipConnection::rzSipActivateSessionTimer | new Failed");
    VeskSetLastErrorCode(kErrNoMemory);
    return nullptr;
  }
  if (m_pConnNotifier) m_sessionTimer->setSessionTerminateTimeout(m_pConnNotifier->sessionTerminateTimeout());
  SIP_TRACE("SipConnection::rzSipActivateSessionTimer | Session Timer is Activated: %x", m_sessionTimer.get());
  return m_sessionTimer.get();
}

SipSessionTimer* SipConnection::rzSipGetSessionTimerHandler() {
  if (!m_pConnNotifier) {
    SIP_ERROR("SipConnection::rzSipGetSessionTimerHandler() ::m_pConnNotifier is NULL");
    return nullptr;
  }
  if (!m_pConnNotifier->isSessionTimerEnabled()) {
    SIP_TRACE("SipConnection::rzSipGetSessionTimerHandler ::Session Timer not enabled for notifier %x", notifier());
    return nullptr;
  }

  if (m_pSipDialog) {
    SIP_TRACE("SipConnection::rzSipGetSessionTimerHandler | Dialog May hold the Session Timer");
    const bool mayStartOne = isIncoming() && (hasMethod("INVITE") || hasMethod("UPDATE"));
    if (m_pSipDialog->sessionTimer() || !mayStartOne) return m_pSipDialog->sessionTimer();
  } else if (m_sessionTimer) {
    SIP_TRACE("SipConnection::rzSipGetSessionTimerHandler | Connection holds the Session Timer");
    return m_sessionTimer.get();
  }

  SipSessionTimer* timer = rzSipActivateSessionTimer();
  if (!timer) {
    SIP_TRACE("SipConnection::rzSipGetSessionTimerHandler | Session Timer is Not Activated");
  } else if (m_pSipDialog) {
    handSessionTimerTo(*m_pSipDialog);
  }
  return timer;
}

void SipConnection::handSessionTimerTo(SipDialog& dialog) {
  if (!m_sessionTimer) return;
  m_sessionTimer->rzSipSetDialog(&dialog);
  dialog.rzSipSetSessionTimer(m_sessionTimer.release());
}

unsigned short SipConnection::getMinExpires() {
  const SipSessionTimer* timer = rzSipGetSessionTimerHandler();
  VeskSetLastErrorCode(timer ? kErrNone : kErrGeneral);
  if (timer) return timer->getMinExpires();
  SIP_ERROR("SipConnection::getMinExpires | pSessionTimer is NULL");
  return 0;
}

unsigned short SipConnection::getSessionExpiresValue() {
  if (const SipSessionTimer* timer = rzSipGetSessionTimerHandler()) return timer->getSessionExpiresValue();
  SIP_ERROR("SipConnection::getSessionExpiresValue | pSessionTimer is NULL");
  return 0;
}
