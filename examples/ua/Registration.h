#pragma once

#include <optional>
#include <string>

#include "examples/ua/Phone.h"
#include "platform/KelAuth.h"
#include "sip/inc/connection/SipListeners.h"

namespace ua {

// In a device a component outside the library registers, and notes the result in a record that both share. This class
// plays that component, on a plain SipClientConnection. The caller holds a Task::Scope of the phone.
class Registration : private SipConnectionListener {
 public:
  explicit Registration(Phone& phone);
  // Removes the binding, without waiting long for an answer.
  ~Registration() override;

  // Registers, unless the last time was recent enough. Throws Failure.
  void renewIfDue();
  // When renewIfDue will register again; nothing before the first registration.
  std::optional<Millis> renewalTime() const { return m_renewalTime; }

 private:
  void exchange(unsigned seconds, Millis patience);
  void prepare(unsigned seconds);
  void addCredentials(int status, const std::string& challenge);
  std::string askSim(const std::string& challenge);
  unsigned grantedSeconds() const;

  void notifyResponse(SipClientConnection* response) override;
  void notifyRequest(SipConnectionNotifier* /*notifier*/) override {}

  Phone& m_phone;
  SipClientConnection* m_request = nullptr;  // the connector's
  std::string m_callId;
  int m_finalStatus = 0;
  std::optional<Millis> m_renewalTime;  // set while registered
};

}  // namespace ua
