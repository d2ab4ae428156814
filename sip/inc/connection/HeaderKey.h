#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/Export.h"
#include "base/Text.h"
#include "sip/inc/syntax/HeaderNames.h"

namespace vesk {

// The headers that have a compact form or that the stack treats in a way of their own.
enum class HeaderId : std::uint8_t {
  kOther,
  kAcceptContact,
  kAllowEvents,
  kAuthenticationInfo,
  kAuthorization,
  kCallId,
  kContact,
  kContentEncoding,
  kContentLength,
  kContentType,
  kCSeq,
  kEvent,
  kFrom,
  kPath,
  kProxyAuthenticate,
  kProxyAuthorization,
  kRecordRoute,
  kReferredBy,
  kReferTo,
  kRoute,
  kSecurityClient,
  kSecurityServer,
  kSecurityVerify,
  kServiceRoute,
  kSessionExpires,
  kSipETag,
  kSipIfMatch,
  kSubject,
  kSupported,
  kTo,
  kVia,
  kWwwAuthenticate,  // The last
};

struct KnownHeaderName {
  std::string_view text = "";
  HeaderId id = HeaderId::kOther;
};

// The long name of each kind but kOther.
inline constexpr KnownHeaderName kKnownHeaderNames[] = {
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

// Kinds as a set of bits, so that a kind is tested against the whole set in one test.
template <HeaderId... kIds>
constexpr std::uint64_t headerKinds() {
  static_assert(static_cast<unsigned>(HeaderId::kWwwAuthenticate) < 64, "every kind has a bit of the set");
  return ((std::uint64_t{1} << static_cast<unsigned>(kIds)) | ...);
}

// A view of a header name that is quick to compare. Names are equal whatever their case, and a long name equals its
// compact form (RFC 3261, 7.3.3).
class VESK_API HeaderKey {
 public:
  // A name written in the code, whose kind is found as the code is compiled. A name that is read into a constant
  // array at run time is not one: pass it as a std::string_view.
  template <std::size_t kSize>
  consteval HeaderKey(const char (&text)[kSize])
      : m_text(text), m_id(compiledIdOf(m_text)), m_bit(bitOf(hashOf(m_text))) {}
  // A name read into a buffer at run time.
  template <std::size_t kSize>
  HeaderKey(char (&text)[kSize]) : HeaderKey(std::string_view(text)) {}
  // A name known only at run time. A template, so that a literal takes the first constructor rather than decaying to a
  // pointer.
  template <std::convertible_to<const char*> Text>
  HeaderKey(Text text) : HeaderKey(std::string_view(text)) {}
  HeaderKey(std::string_view text);

  constexpr std::string_view text() const { return m_text; }
  constexpr HeaderId id() const { return m_id; }
  // The place of the name in a set of 64 bits, from its hash: equal names have the same. It tells most names of kOther
  // apart without reading their texts.
  constexpr unsigned bit() const { return m_bit; }

  // Authorization or Proxy-Authorization.
  bool isCredentials() const { return isAmong<HeaderId::kAuthorization, HeaderId::kProxyAuthorization>(); }
  // One of the four headers that carry a challenge or credentials.
  bool isAuthentication() const {
    return isAmong<HeaderId::kAuthorization, HeaderId::kProxyAuthorization, HeaderId::kWwwAuthenticate,
                   HeaderId::kProxyAuthenticate>();
  }
  // One of the three headers of RFC 3329.
  bool isSecurityAgreement() const {
    return isAmong<HeaderId::kSecurityClient, HeaderId::kSecurityServer, HeaderId::kSecurityVerify>();
  }
  // The value identifies something to the peer, which must get it back byte for byte.
  static constexpr std::uint64_t kOpaque =
      headerKinds<HeaderId::kCallId, HeaderId::kCSeq, HeaderId::kVia, HeaderId::kWwwAuthenticate,
                  HeaderId::kProxyAuthenticate, HeaderId::kAuthenticationInfo, HeaderId::kSipETag,
                  HeaderId::kSipIfMatch>();
  bool isOpaque() const { return isIn(kOpaque); }
  // Contact, From or To.
  static constexpr std::uint64_t kParties = headerKinds<HeaderId::kContact, HeaderId::kTo, HeaderId::kFrom>();
  // Refer-To or Referred-By: the target of a transfer and who asked for it.
  static constexpr std::uint64_t kTransfers = headerKinds<HeaderId::kReferTo, HeaderId::kReferredBy>();
  // Record-Route, Route, Path, Service-Route or Via: each value names one hop, so a value that repeats an earlier one
  // is a hop of its own (a proxy that the request passes twice).
  static constexpr std::uint64_t kHops =
      headerKinds<HeaderId::kRecordRoute, HeaderId::kRoute, HeaderId::kPath, HeaderId::kServiceRoute, HeaderId::kVia>();
  // Whether the kind is one of `kinds`, a set of headerKinds.
  bool isIn(std::uint64_t kinds) const { return ((kinds >> static_cast<unsigned>(m_id)) & 1U) != 0; }
  bool namesParty() const { return isIn(kParties); }
  bool namesTransfer() const { return isIn(kTransfers); }
  bool namesHops() const { return isIn(kHops); }

  // A hash of a name, from its length and its outer letters, that is the same whatever their case.
  static constexpr std::size_t hashOf(std::string_view text) {
    // Letters of either case differ only in this bit.
    constexpr unsigned kCaseBit = 0x20;
    // Factors under which no two long names of the known kinds share a bucket of the kind table.
    constexpr std::size_t kLengthFactor = 2;
    constexpr std::size_t kFirstFactor = 19;
    const auto folded = [](char c) { return std::size_t{static_cast<unsigned char>(c)} | kCaseBit; };
    return text.empty() ? 0 : text.size() * kLengthFactor + folded(text.front()) * kFirstFactor + folded(text.back());
  }

  bool operator==(const HeaderKey& other) const {
    return m_id == other.m_id &&
           (m_id != HeaderId::kOther || (m_text.size() == other.m_text.size() && hasSameText(other)));
  }

  // The same name as a view of `copy`, which holds the same text.
  HeaderKey viewing(std::string_view copy) const {
    HeaderKey name = *this;
    name.m_text = copy;
    return name;
  }

 private:
  // The run-time constructor, given the hash of `text`.
  HeaderKey(std::string_view text, std::size_t hash);
  static constexpr std::uint8_t bitOf(std::size_t hash) {
    constexpr std::size_t kBits = 64;
    return static_cast<std::uint8_t>(hash % kBits);
  }
  // The run-time lookup takes a hash table instead.
  static constexpr HeaderId compiledIdOf(std::string_view text) {
    const std::string_view name = longHeaderName(text);
    for (const KnownHeaderName& known : kKnownHeaderNames) {
      if (equalsIgnoreCase(name, known.text)) return known.id;
    }
    return HeaderId::kOther;
  }
  bool hasSameText(const HeaderKey& other) const;
  // One test of a bit set, which the compiler builds.
  template <HeaderId... kIds>
  bool isAmong() const {
    constexpr std::uint64_t kSet = headerKinds<kIds...>();
    return isIn(kSet);
  }

  std::string_view m_text;
  HeaderId m_id;
  std::uint8_t m_bit;
};

}  // namespace vesk
