#pragma once

#include <cstdint>

enum RZ_CANCEL_STATES : std::int32_t {
  kCancelNoProvisional = 0,
  kCancelGotTrying = 1,
  kCancelGotProvisional = 2,
  kCancelWaiting = 3,  // asked for before any provisional response
  kCancelSent = 4,     // the CANCEL that waited has gone out
};

namespace vesk {

// A CANCEL must not overtake its INVITE, so it waits for the first provisional response (RFC 3261, 9.1).
class CancelProgress {
 public:
  RZ_CANCEL_STATES state() const { return m_state; }
  void setState(RZ_CANCEL_STATES state) { m_state = state; }
  bool isWaiting() const { return m_state == kCancelWaiting; }

  // What arrived for an earlier request says nothing about this one, but a wish to cancel still stands.
  void onNewRequest() {
    if (!isWaiting()) m_state = kCancelNoProvisional;
    m_isSent = false;
  }

  // Whether a CANCEL of this request has gone out, whoever asked for it.
  void markSent() { m_isSent = true; }
  bool isSent() const { return m_isSent; }

  // A CANCEL that waits goes on waiting until it has been sent.
  void onProvisional(bool isTrying) {
    if (!isWaiting()) m_state = isTrying ? kCancelGotTrying : kCancelGotProvisional;
  }

 private:
  RZ_CANCEL_STATES m_state = kCancelNoProvisional;
  bool m_isSent = false;
};

}  // namespace vesk
