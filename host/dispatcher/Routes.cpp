/*
 * Picks the endpoint that a received message goes to. Once there are two or more, a bound Call-ID
 * decides first; without a usable binding, the endpoints are rated against the message and the
 * highest rating wins. They stay in the order in which they were added, which settles ties. A
 * binding names a link and an identity instead of pointing at an endpoint, so it survives the
 * endpoint's removal.
 */
#include "host/dispatcher/Routes.h"

#include <algorithm>
#include <tuple>

#include "base/BoundedCopy.h"
#include "base/Text.h"

namespace vesk::host {
namespace {

// The endpoint that the library keeps for connections without an application. Nobody listens on it.
constexpr std::string_view kOrphanage = "DummyApp-ID";

bool anyHeaderHolds(const MessageView& message, std::string_view name, std::string_view text) {
  const auto values = message.headers(name);
  return std::any_of(values.begin(), values.end(), [&](auto value) { return containsIgnoreCase(value, text); });
}

// Compares greater the better an endpoint suits a message. Of equals, the one registered first is the default.
auto suitability(const Endpoint& endpoint, const MessageView& message, uint16_t localPort) {
  const bool asksMethod = !endpoint.method.empty();
  const bool asksHeader = !endpoint.headerName.empty();
  // A response has an empty method, so it does not meet a criterion that names one.
  const bool criteriaHold = (!asksMethod || endpoint.method == message.method()) &&
                            (!asksHeader || anyHeaderHolds(message, endpoint.headerName, endpoint.headerValue));
  // An identity is a feature tag, which a caller asks for in Accept-Contact (RFC 3841).
  const bool isAskedFor = !endpoint.identity.empty() && anyHeaderHolds(message, "Accept-Contact", endpoint.identity);
  const bool isChosen = criteriaHold && (asksMethod || asksHeader || isAskedFor);
  const bool portFits = endpoint.port == 0 || endpoint.port == localPort;
  // The first difference from the left decides, so priority counts last. Say both ports fit and no
  // identity is asked for: for a MESSAGE request, an endpoint that wants MESSAGE at priority 1
  // beats one without criteria at priority 9, since only the first is chosen. For an INVITE its
  // criteria fail and the other wins.
  return std::tuple(endpoint.identity != kOrphanage, portFits, criteriaHold, isChosen, endpoint.priority);
}

}  // namespace

Endpoint::Endpoint(LinkId from, const AppInformation_t& app)
    : link(from),
      identity(fieldText(app.appIdentity)),
      notifierIndex(app.notifierIndex),
      port(app.port),
      priority(app.priority),
      method(fieldText(app.routingMethod)),
      headerName(fieldText(app.routingHeaderName)),
      headerValue(fieldText(app.routingHeaderValue)) {}

void Routes::add(Endpoint endpoint) { m_endpoints.push_back(std::move(endpoint)); }

void Routes::remove(LinkId link, std::string_view identity) {
  const auto registered = std::find_if(m_endpoints.begin(), m_endpoints.end(), [&](const Endpoint& other) {
    return other.link == link && other.identity == identity;
  });
  if (registered != m_endpoints.end()) m_endpoints.erase(registered);
}

void Routes::bind(std::string_view callId, LinkId link, std::string_view identity) {
  Binding& binding = m_calls[callId];
  binding.link = link;
  binding.identity = identity;
}

const Endpoint* Routes::find(const MessageView& message, uint16_t localPort) const {
  // A sole endpoint gets everything, whatever its port and criteria. The pointer holds only until
  // the list changes.
  if (m_endpoints.size() < 2) return m_endpoints.empty() ? nullptr : &m_endpoints.front();
  if (const Endpoint* bound = findBound(message.header("Call-ID"))) return bound;
  return &*std::max_element(m_endpoints.begin(), m_endpoints.end(), [&](const Endpoint& a, const Endpoint& b) {
    return suitability(a, message, localPort) < suitability(b, message, localPort);
  });
}

const Endpoint* Routes::findBound(std::string_view callId) const {
  const Binding* call = m_calls.find(callId);
  if (!call) return nullptr;
  const Endpoint* onSameLink = nullptr;
  for (const Endpoint& endpoint : m_endpoints) {
    if (endpoint.link != call->link) continue;
    if (endpoint.identity == call->identity) return &endpoint;
    // Kept in case the exact identity is not found; the last endpoint of the link then stands in.
    // Null, when the link has none, sends find() on to the ratings.
    onSameLink = &endpoint;
  }
  return onSameLink;
}

}  // namespace vesk::host
