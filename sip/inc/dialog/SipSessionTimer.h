#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Export.h"
#include "base/Memory.h"
#include "base/Weak.h"
#include "framework/maf/MafTimer.h"
#include "sip/inc/syntax/VeskExceptionCodes.h"

class SipClientConnection;
class SipDialog;
class SipServerConnection;

// The RFC 4028 session timer of a dialog, or of a connection that has no dialog yet; that one owns it.
//
// It learns the session interval, Min-SE and the refresher from the messages that are shown to it. The refresher's
// dialog gets kSessionRefreshDueEvent after half the interval; either side gets kSessionExpiredEvent shortly before the
// interval ends, unless a refresh has started it again. Times are in seconds; a larger number than 65535 in a message
// counts as 65535.
class VESK_API SipSessionTimer : public MafTimer {
 public:
  VESK_TRACKED(kSip);

  SipSessionTimer();
  // Takes what `source` has learnt, but neither its dialog nor its running timer.
  explicit SipSessionTimer(const SipSessionTimer* source);
  ~SipSessionTimer() override;

  void TimerEventCallback() override;

  // Starts the timer again from the current values. 0 started, 1 not: also while no interval is known.
  int ResetSessionTimer();
  // Makes this side the refresher although the peer knows nothing of session timers.
  void rzSipStartStandAloneSessionTimer();

  // The messages of a session. 1: the message may go on; 0: it must be dropped.

  // A refused request has been answered (422 or 400) and its connection closed.
  int rzSipProcessIncomingSessionRefreshRequest(SipServerConnection* request);
  int rzSipProcessOutgoing2xxResponse(SipServerConnection* response);
  // Adds Min-SE to the request once one has been learnt.
  int rzSipValidateOutgoingSessionRefreshRequest(SipClientConnection* request);
  int rzSipProcess2xxResponse(SipClientConnection* response);
  int rzSipProcess422Response(SipClientConnection* response);

  // Min-SE only grows. 1 taken, 0 refused: below 90.
  int rzSipProcessMinSEValue(unsigned short value);

  unsigned short getSessionExpiresValue() const { return m_iSessionExpires; }
  unsigned short getMinExpires() const { return m_minSessionExpires; }
  // "uac", "uas" or empty.
  const char* rzSipGetRefresher() const { return m_refresher.c_str(); }

  // The most that kSessionExpiredEvent comes before the end of the interval. 0 is ignored.
  void setSessionTerminateTimeout(unsigned short seconds);
  // The dialog that gets the events.
  void rzSipSetDialog(SipDialog* dialog);

  VESK_EXCEPTION_CODES rzSipGetLastErrorCode() const { return m_lastError; }
  void VeskSetLastErrorCode(VESK_EXCEPTION_CODES code) { m_lastError = code; }

 private:
  static constexpr std::uint16_t kDefaultTerminateTimeout = 32;

  bool isWithinAgreedRange(std::uint16_t interval) const;
  // From the start of the interval, in ms.
  unsigned refreshDelay() const;
  unsigned expiryDelay() const;
  bool learnRefresherOfAnswer(std::string_view refresher);
  bool announceMinSessionExpires(SipClientConnection& request);
  void setRefresher(std::string_view refresher);

  vesk::Weak<SipDialog> m_dialog;
  std::string m_refresher;
  std::uint16_t m_iSessionExpires = 0;
  std::uint16_t m_minSessionExpires = 0;
  std::uint16_t m_terminateTimeout = kDefaultTerminateTimeout;
  bool m_requestsCarryMinSe = false;
  bool m_timerRequired = false;  // by the latest refresh request, whoever sent it
  bool m_weRefresh = false;
  // The refresh has been asked for, and the timer now runs to the end of the interval.
  bool m_isRefreshDue = false;
  VESK_EXCEPTION_CODES m_lastError{};
};
