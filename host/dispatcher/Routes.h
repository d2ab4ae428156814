#pragma once

#include <string>
#include <vector>

#include "base/FlatMap.h"
#include "host/dispatcher/MessageView.h"
#include "host/kel/Profiles.h"
#include "sip/inc/connection/DispatcherRecords.h"

namespace vesk::host {

// One application identity that the library has registered.
struct Endpoint {
  Endpoint(LinkId from, const AppInformation_t& app);

  LinkId link;
  std::string identity;
  uint32_t notifierIndex;
  uint16_t port;
  uint8_t priority;
  std::string method;
  std::string headerName;
  std::string headerValue;
};

// Decides which endpoint a received message is for.
class Routes {
 public:
  void add(Endpoint endpoint);
  // The endpoint of that link with that identity.
  void remove(LinkId link, std::string_view identity);
  const std::vector<Endpoint>& endpoints() const { return m_endpoints; }

  // Binds the Call-ID to the endpoint of that link with that identity, or to another of the link if it has gone.
  void bind(std::string_view callId, LinkId link, std::string_view identity);
  void unbind(std::string_view callId) { m_calls.erase(callId); }
  void unbindAll() { m_calls.clear(); }
  size_t boundCallIds() const { return m_calls.size(); }
  bool isBound(std::string_view callId) const { return m_calls.contains(callId); }

  // The endpoint of the message's Call-ID; else the one whose criteria fit it best; null when there is no endpoint.
  const Endpoint* find(const MessageView& message, uint16_t localPort) const;

 private:
  struct Binding {
    LinkId link;
    std::string identity;
  };

  const Endpoint* findBound(std::string_view callId) const;

  std::vector<Endpoint> m_endpoints;
  FlatMap<std::string, Binding> m_calls;
};

}  // namespace vesk::host
