#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

struct HttpServer {
  std::string name;  // an IPv6 address without its brackets
  uint16_t port = 0;
};

// Reads "host", "host:port" or either with a bracketed IPv6 address. Nothing for a missing bracket or a bad port.
std::optional<HttpServer> readHttpServer(std::string_view authority, bool secure);

// Where a request goes.
struct HttpTarget {
  bool secure = false;
  std::string authority;
  std::string requestUri;
};

// Resolves a Location against the request that it answers (RFC 3986, 5.2). The request URI is absolute when the
// Location names a server. Nothing unless the result is an http or https URI that is safe to put into a request.
std::optional<HttpTarget> resolveLocation(std::string_view location, const HttpTarget& base);

}  // namespace vesk
