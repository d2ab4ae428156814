#include "http/HttpUrl.h"

#include <algorithm>
#include <vector>

#include "base/Text.h"
#include "http/HttpHeaders.h"
#include "sip/inc/syntax/HeaderText.h"

namespace vesk {
namespace {

constexpr uint16_t kHttpPort = 80;
constexpr uint16_t kHttpsPort = 443;
constexpr size_t kLongestHostName = 255;

// The parts of a URI reference, without its fragment. The query keeps its "?".
struct Reference {
  std::string_view scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::string_view query;
};

Reference readReference(std::string_view text) {
  Reference reference;
  text = splitOnce(text, '#').before;
  if (const size_t end = text.find_first_of(":/?"); end != text.npos && text[end] == ':') {
    reference.scheme = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  if (text.starts_with("//")) {
    const size_t end = std::min(text.find_first_of("/?", 2), text.size());
    reference.authority = text.substr(2, end - 2);
    text.remove_prefix(end);
  }
  reference.path = splitOnce(text, '?').before;
  reference.query = text.substr(reference.path.size());
  return reference;
}

// RFC 3986, 5.2.4. The result starts with "/".
std::string withoutDotSegments(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string_view> segments;
  bool endsInDots = false;
  for (const std::string_view segment : splitRaw(path, '/', Shield::kNothing)) {
    endsInDots = segment == "." || segment == "..";
    if (segment == ".." && !segments.empty()) segments.pop_back();
    if (!endsInDots) segments.push_back(segment);
  }
  std::string result;
  for (const std::string_view segment : segments) result.append("/").append(segment);
  return endsInDots ? result + "/" : result;
}

std::string resolvePathAndQuery(const Reference& reference, const Reference& base) {
  std::string path(reference.path);
  std::string_view query = reference.query;
  if (!reference.authority && path.empty()) {
    path = base.path;
    if (query.empty()) query = base.query;
  } else if (!reference.authority && !path.starts_with('/')) {
    path.insert(0, base.path.substr(0, base.path.rfind('/') + 1));
  }
  return withoutDotSegments(path).append(query);
}

}  // namespace

std::optional<HttpServer> readHttpServer(std::string_view authority, bool secure) {
  TextHalves parts = splitOnce(authority, ':');
  if (authority.starts_with('[')) {
    const TextHalves bracketed = splitOnce(authority.substr(1), ']');
    if (!bracketed.found) return std::nullopt;
    parts = splitOnce(bracketed.after, ':');
    parts.before = bracketed.before;
  }
  // An empty port is the scheme's own (RFC 3986, 3.2.3).
  const uint16_t defaultPort = secure ? kHttpsPort : kHttpPort;
  const auto port = parts.after.empty() ? defaultPort : readDecimal<uint16_t>(leadingDigits(parts.after));
  if (!port || parts.before.empty() || parts.before.size() > kLongestHostName) return std::nullopt;
  return HttpServer{std::string(parts.before), *port};
}

std::optional<HttpTarget> resolveLocation(std::string_view location, const HttpTarget& base) {
  if (!isOneWord(location) || contains(location, '"')) return std::nullopt;
  const Reference reference = readReference(location);

  HttpTarget target = base;
  if (!reference.scheme.empty()) {
    target.secure = equalsIgnoreCase(reference.scheme, "https");
    if (!reference.authority || !(target.secure || equalsIgnoreCase(reference.scheme, "http"))) return std::nullopt;
  }
  target.requestUri = resolvePathAndQuery(reference, readReference(base.requestUri));
  if (!reference.authority) return target;

  // User information in an http URI mostly serves to disguise the host (RFC 9110, 4.2.4).
  if (contains(*reference.authority, '@') || !readHttpServer(*reference.authority, target.secure)) return std::nullopt;
  target.authority = *reference.authority;
  target.requestUri.insert(0, (target.secure ? "https://" : "http://") + target.authority);
  return target;
}

}  // namespace vesk
