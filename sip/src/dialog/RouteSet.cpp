#include "sip/inc/dialog/RouteSet.h"

#include <span>

#include "base/Text.h"
#include "sip/inc/syntax/HeaderText.h"

namespace vesk {
namespace {

std::string joinRoutes(std::span<const std::string> routes) {
  std::string list;
  for (const std::string& route : routes) {
    if (!list.empty()) list += ',';
    list += route;
  }
  return list;
}

// A route's URI as a Request-URI may carry it: without its headers and its method parameter (RFC 3261, 19.1.1).
std::string requestUriOf(std::string_view route) {
  std::string uri(routeUri(route));
  while (findParameter(uri, "method")) uri = withoutParameter(uri, "method");
  return uri;
}

}  // namespace

bool RouteSet::assign(std::vector<std::string> routes, std::string_view target) {
  *this = {};
  m_header = joinRoutes(routes);
  if (routes.empty() || isLooseRouter(routes.front())) return true;
  if (target.empty()) return false;

  m_routesBehindStrictRouter = joinRoutes(std::span(routes).subspan(1));
  m_strictRouter = requestUriOf(routes.front());
  retarget(target);
  return true;
}

void RouteSet::retarget(std::string_view target) {
  if (m_strictRouter.empty() || target.empty()) return;
  m_header = m_routesBehindStrictRouter;
  if (!m_header.empty()) m_header += ',';
  const bool bracketed = contains(target, '<') && contains(target, '>');
  m_header += bracketed ? std::string(target) : '<' + std::string(target) + '>';
}

}  // namespace vesk
