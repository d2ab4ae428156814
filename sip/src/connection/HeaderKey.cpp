#include "sip/inc/connection/HeaderKey.h"

#include <array>

#include "base/Text.h"
#include "sip/inc/syntax/HeaderNames.h"

namespace vesk {
namespace {

struct KnownName {
  std::string_view text = "";
  HeaderId id = HeaderId::kOther;
};

constexpr KnownName kKnownNames[] = {
    {"Accept-Contact", HeaderId::kAcceptContact},
    {"Allow-Events", HeaderId::kAllowEvents},
    {"Authentication-Info", HeaderId::kAuthenticationInfo},
    {"Authorization", HeaderId::kAuthorization},
    {"Call-ID", HeaderId::kCallId},
    {"Contact", HeaderId::kContact},
    {"Content-Encoding", HeaderId::kContentEncoding},
    {"Content-Length", HeaderId::kContentLength},
    {"Content-Type", HeaderId::kContentType},
    {"CSeq", HeaderId::kCSeq},
    {"Event", HeaderId::kEvent},
    {"From", HeaderId::kFrom},
    {"Path", HeaderId::kPath},
    {"Proxy-Authenticate", HeaderId::kProxyAuthenticate},
    {"Proxy-Authorization", HeaderId::kProxyAuthorization},
    {"Record-Route", HeaderId::kRecordRoute},
    {"Referred-By", HeaderId::kReferredBy},
    {"Refer-To", HeaderId::kReferTo},
    {"Route", HeaderId::kRoute},
    {"Security-Client", HeaderId::kSecurityClient},
    {"Security-Server", HeaderId::kSecurityServer},
    {"Security-Verify", HeaderId::kSecurityVerify},
    {"Service-Route", HeaderId::kServiceRoute},
    {"Session-Expires", HeaderId::kSessionExpires},
    {"SIP-ETag", HeaderId::kSipETag},
    {"SIP-If-Match", HeaderId::kSipIfMatch},
    {"Subject", HeaderId::kSubject},
    {"Supported", HeaderId::kSupported},
    {"To", HeaderId::kTo},
    {"Via", HeaderId::kVia},
    {"WWW-Authenticate", HeaderId::kWwwAuthenticate},
};

// The known names stand in a hash table with linear probing.
constexpr std::size_t kBucketCount = 128;

constexpr std::size_t bucketOf(std::string_view name) {
  const auto folded = [](char c) { return std::size_t{static_cast<unsigned char>(toLowerAscii(c))}; };
  return (name.size() * 31 + folded(name.front()) * 7 + folded(name.back())) % kBucketCount;
}

constexpr auto kBuckets = [] {
  std::array<KnownName, kBucketCount> buckets{};
  for (const KnownName& known : kKnownNames) {
    std::size_t at = bucketOf(known.text);
    while (!buckets[at].text.empty()) at = (at + 1) % kBucketCount;
    buckets[at] = known;
  }
  return buckets;
}();

HeaderId idOf(std::string_view name) {
  if (name.empty()) return HeaderId::kOther;
  if (name.size() == 1) name = longHeaderName(name);
  for (std::size_t at = bucketOf(name); !kBuckets[at].text.empty(); at = (at + 1) % kBucketCount) {
    // Names are mostly written as the RFCs write them, which one comparison of the bytes finds.
    if (name == kBuckets[at].text || equalsIgnoreCase(name, kBuckets[at].text)) return kBuckets[at].id;
  }
  return HeaderId::kOther;
}

}  // namespace

HeaderKey::HeaderKey(std::string_view text) : m_text(text), m_id(idOf(text)) {}

bool HeaderKey::isCredentials() const {
  return m_id == HeaderId::kAuthorization || m_id == HeaderId::kProxyAuthorization;
}

bool HeaderKey::isAuthentication() const {
  return isCredentials() || m_id == HeaderId::kWwwAuthenticate || m_id == HeaderId::kProxyAuthenticate;
}

bool HeaderKey::isSecurityAgreement() const {
  return m_id == HeaderId::kSecurityClient || m_id == HeaderId::kSecurityServer || m_id == HeaderId::kSecurityVerify;
}

bool HeaderKey::isOpaque() const {
  switch (m_id) {
    case HeaderId::kCallId:
    case HeaderId::kCSeq:
    case HeaderId::kVia:
    case HeaderId::kWwwAuthenticate:
    case HeaderId::kProxyAuthenticate:
    case HeaderId::kAuthenticationInfo:
    case HeaderId::kSipETag:
    case HeaderId::kSipIfMatch:
      return true;
    default:
      return false;
  }
}

bool HeaderKey::namesHops() const {
  switch (m_id) {
    case HeaderId::kRecordRoute:
    case HeaderId::kRoute:
    case HeaderId::kPath:
    case HeaderId::kServiceRoute:
    case HeaderId::kVia:
      return true;
    default:
      return false;
  }
}

bool HeaderKey::hasSameText(const HeaderKey& other) const { return equalsIgnoreCase(m_text, other.m_text); }

}  // namespace vesk
