#include "host/dispatcher/SourceVia.h"

#include "sip/inc/syntax/CharSet.h"

namespace vesk::host {

bool plainlyNamesSource(std::string_view via, std::string_view sourceHost) {
  // The protocol, its version and a transport token with nothing between them, then one space (RFC 3261, 20.42).
  constexpr std::string_view kProtocol = "SIP/2.0/";
  if (sourceHost.empty() || !via.starts_with(kProtocol)) return false;
  via.remove_prefix(kProtocol.size());
  const size_t transport = chars::kToken.span(via);
  if (transport == 0 || transport == via.size() || via[transport] != ' ') return false;
  const std::string_view sentBy = via.substr(transport + 1);
  if (!sentBy.starts_with(sourceHost)) return false;
  // The port, the parameters or the next value follow.
  if (sentBy.size() == sourceHost.size()) return true;
  const char next = sentBy[sourceHost.size()];
  return next == ':' || next == ';' || next == ',';
}

}  // namespace vesk::host
