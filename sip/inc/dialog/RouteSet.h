#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// The way that the requests of a dialog take (RFC 3261, 12.2.1.1). Peers' texts are kept as they came.
class RouteSet {
 public:
  // `routes` are in the order in which requests visit them. False when the first one is a strict router and `target`
  // is empty: the routes are then used as if it were a loose one.
  bool assign(std::vector<std::string> routes, std::string_view target);
  // Behind a strict router the remote target travels as the last route.
  void retarget(std::string_view target);

  // The value of the Route header; empty when there is none.
  const std::string& header() const { return m_header; }
  // The URI of the strict router, as the Request-URI that it becomes; empty when there is none.
  const std::string& strictRouter() const { return m_strictRouter; }

 private:
  std::string m_header;
  std::string m_strictRouter;
  std::string m_routesBehindStrictRouter;
};

}  // namespace vesk
