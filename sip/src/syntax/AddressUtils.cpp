// The utilities that read, compare and escape addresses.

#include <algorithm>
#include <span>
#include <string>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/KelNet.h"
#include "sip/inc/syntax/CharSet.h"
#include "sip/inc/syntax/Grammar.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/src/syntax/NewText.h"

namespace {

constexpr std::size_t kNone = std::string_view::npos;
constexpr std::string_view kSipScheme = "sip:";

struct ViaLogs {
  const char* null;
  const char* empty;
  const char* unknownTransport;
};

// "sip:" and all that follows the sent-protocol, without the spaces outside quotes.
std::optional<std::string> viaAsUri(const char* via, const ViaLogs& logs) {
  if (vesk::viewOf(via).empty()) {
    SIP_ERROR(via ? logs.empty : logs.null);
    return std::nullopt;
  }
  const auto protocol = vesk::readSentProtocol(via);
  if (!protocol || (protocol->transport != "UDP" && protocol->transport != "TCP")) {
    SIP_ERROR(logs.unknownTransport);
    return std::nullopt;
  }
  std::string uri(kSipScheme);
  for (const std::string_view piece : vesk::splitRaw(protocol->rest, ' ', vesk::Shield::kQuotes)) uri += piece;
  return uri;
}

std::string_view userWithoutPassword(const SipAddress& address) {
  return vesk::splitOnce(address.getUser().view(), ':').before;
}

KelNetAddr ipAddressOf(const SipString& host) {
  return rzKelInetPton(std::string(vesk::withoutBrackets(host.view())).c_str());
}

bool sameHost(const SipString& remote, const SipString& local) {
  if (local.empty() || remote.empty()) {
    SIP_ERROR("SipUtils::CompareSIPURI | %s Empty", local.empty() ? "LocalHost" : "RemoteHost");
    return false;
  }
  if (GetHostType(remote.c_str()) != kHostName && GetHostType(local.c_str()) != kHostName) {
    if (ipAddressOf(remote) == ipAddressOf(local)) return true;
    SIP_ERROR("SipUtils::CompareSIPURI | IP Addr Comparision failed");
    return false;
  }
  if (remote.compare(local) == 0) return true;
  SIP_ERROR("SipUtils::CompareSIPURI | FQDN MisMatch");
  return false;
}

// Where the text after "sip:" begins, a quoted display name left aside.
std::optional<std::size_t> findUserInfo(std::string_view text) {
  // Blanks hold no scheme, so the first one found stands beyond them.
  std::size_t scheme = text.find(kSipScheme);
  if (const std::size_t from = text.find_first_not_of(vesk::kBlanks); scheme != kNone && text[from] == '"') {
    const std::size_t quoteEnd = vesk::findClosingQuote(text, from);
    if (quoteEnd == kNone) {
      SIP_ERROR("rzQuoteUserInfo | Uri is malformed");
      return std::nullopt;
    }
    if (scheme < quoteEnd) scheme = text.find(kSipScheme, quoteEnd);
  }
  if (scheme != kNone) return scheme + kSipScheme.size();
  SIP_ERROR("rzQuoteUserInfo | scheme is not present");
  return std::nullopt;
}

// The rest of the URI in which `start` lies: up to ">", to the quote that closes the URI, or to a quoted parameter
// value, since an "@" beyond those is not the URI's.
std::string_view restOfUri(std::string_view text, std::size_t start) {
  const std::string_view before = text.substr(0, start - kSipScheme.size());
  const std::string_view rest = vesk::splitOnce(text.substr(start), '>').before;
  return vesk::splitOnce(rest, before.ends_with('"') ? "\"" : "=\"").before;
}

bool startsWithEscape(std::string_view text) {
  return text.size() > 2 && text[0] == '%' && vesk::hexValue(text[1]) >= 0 && vesk::hexValue(text[2]) >= 0;
}

// Escapes only what may not stand raw in user info (RFC 3261, 25.1). An escape that is there already stays as it
// is: an escaped reserved character is not the same as a raw one (RFC 3261, 19.1.4).
bool standsRaw(std::string_view userInfo, std::size_t at) {
  const char c = userInfo[at];
  return c == ':' || vesk::chars::kUser.contains(c) || startsWithEscape(userInfo.substr(at));
}

std::string escapeUserInfoCharacters(std::string_view userInfo) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  constexpr unsigned kNibble = 4;
  constexpr unsigned kLowNibble = 0xF;
  std::string result;
  result.reserve(userInfo.size());
  for (std::size_t at = 0; at < userInfo.size(); ++at) {
    const char c = userInfo[at];
    if (standsRaw(userInfo, at)) {
      result += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      result.append({'%', kHexDigits[byte >> kNibble], kHexDigits[byte & kLowNibble]});
    }
  }
  return result;
}

// The text with its `part` replaced by `replacement`, whose colons are escaped.
std::string spliceEscapingColons(std::string_view text, std::string_view part, std::string_view replacement) {
  const std::size_t start = part.data() - text.data();
  constexpr std::size_t kEscapeGrowth = 2;
  std::string result;
  result.reserve(text.size() - part.size() + replacement.size() +
                 kEscapeGrowth * static_cast<std::size_t>(std::count(replacement.begin(), replacement.end(), ':')));
  result.append(text.substr(0, start));
  for (const char c : replacement) result += c == ':' ? "%3A" : std::string_view(&c, 1);
  result.append(text.substr(start + part.size()));
  return result;
}

// Whether escaping leaves the user info as it is; its colons would be escaped. User info is most often all plain
// characters, which a table finds.
bool needsNoEscape(std::string_view userInfo) {
  for (std::size_t at = 0; at < userInfo.size(); ++at) {
    if (vesk::chars::kUser.contains(userInfo[at])) continue;
    if (userInfo[at] == ':' || !startsWithEscape(userInfo.substr(at))) return false;
  }
  return true;
}

// What the escaping does with a text that needs no escapes.
enum class Unchanged { kCopied, kLeftOut };

std::optional<std::string> escapeUserInfo(std::string_view text, Unchanged unchanged = Unchanged::kCopied) {
  const auto start = findUserInfo(text);
  if (!start) return std::nullopt;
  const std::string_view uri = restOfUri(text, *start);
  const std::size_t at = uri.rfind('@');
  if (at == kNone) return std::nullopt;
  if (at == 0) {
    SIP_ERROR("rzQuoteUserInfo | user-info is not present");
    return std::nullopt;
  }
  const std::string_view userInfo = uri.substr(0, at);
  if (needsNoEscape(userInfo)) {
    return unchanged == Unchanged::kLeftOut ? std::nullopt : std::optional<std::string>(text);
  }
  const std::string encoded = escapeUserInfoCharacters(userInfo);
  if (encoded.ends_with(':')) {
    SIP_ERROR("rzQuoteUserInfo | user-info part is not proper");
    return std::nullopt;
  }
  if (unchanged == Unchanged::kLeftOut && encoded == userInfo && !vesk::contains(userInfo, ':')) return std::nullopt;
  return spliceEscapingColons(text, userInfo, encoded);
}

int handOver(const std::optional<std::string>& text, char** out, const char* failureLog) {
  char* copy = text ? vesk::newText(*text, failureLog) : nullptr;
  if (copy) *out = copy;
  return copy ? 1 : 0;
}

}  // namespace

SipAddress* ParseViaHeaderToAdress(const char* via) {
  auto uri = viaAsUri(via, {"rzSipUtils::ParseViaHeaderToAdress | pViaheader is null",
                            "rzSipUtils::ParseViaHeaderToAdress  empty VIA header",
                            "rzSipUtils::ParseViaHeaderToAdress | No or unknown Transport found"});
  if (!uri) return nullptr;
  std::string text = uri->substr(0, uri->find(';'));
  std::replace(text.begin(), text.end(), '"', ' ');
  SIP_TRACE("ParseViaHeaderToAdress: %s ", text);

  auto address = vesk::make<SipAddress>(vesk::escapeUserInfos(text).value_or(text));
  if (address && address->lastError() == kErrNone) return address.release();
  SIP_ERROR(address ? "rzSipUtils::VIA header parsing failure" : "rzSipUtils::ParseViaHeaderToAdress | malloc failed");
  return nullptr;
}

SipHeader* ParseViaHeaderToHeader(const char* via) {
  const auto uri = viaAsUri(via, {"rzSipUtils::ParseViaHeaderToHeader | n_pViaheader is null",
                                  "rzSipUtils::ParseViaHeaderToHeader::  empty VIA header",
                                  "rzSipUtils::ParseViaHeaderToHeader :: No or unknown Transport found"});
  if (!uri) return nullptr;
  SIP_TRACE("ParseViaHeaderToHeader: %s ", *uri);

  auto header = vesk::make<SipHeader>("Via", *uri);
  if (header && header->lastError() == kErrNone) return header.release();
  SIP_ERROR(header ? "rzSipUtils::ParseViaHeaderToHeader VIA header parsing failure"
                   : "rzSipUtils::ParseViaHeaderToHeader :: malloc failed");
  return nullptr;
}

SipHostType GetHostType(const char* host) {
  if (vesk::viewOf(host).empty()) {
    SIP_ERROR("GetHostType | Invalid Arg");
    return kHostName;
  }
  const std::string_view bare = vesk::withoutBrackets(host);
  if (!bare.empty() && vesk::grammar::ipv6Address(bare) == bare.size()) {
    SIP_TRACE("GetHostType | IPv6 = %s %s", host, bare);
    return kHostIPv6;
  }
  if (!bare.empty() && vesk::grammar::ipv4Address(bare) == bare.size()) {
    SIP_TRACE("GetHostType | IPv4 = %s %s", host, bare);
    return kHostIPv4;
  }
  SIP_TRACE("GetHostType | UNKNOWN IP Type %s %s", host, bare);
  return kHostName;
}

KelNetAddr addressOfLiteral(std::string_view host) {
  const std::string_view bare = vesk::withoutBrackets(host);
  if (bare.empty()) return {};
  // Most addresses that a peer writes are IPv4, whose numbers the grammar reads as it matches them.
  if (KelNetAddr v4{kKelIpV4};
      vesk::grammar::ipv4Address(bare, std::span(v4.bytes).first<vesk::grammar::kIpv4Octets>()) == bare.size()) {
    return v4;
  }
  if (vesk::grammar::ipv6Address(bare) != bare.size()) return {};
  return rzKelInetPton(std::string(bare).c_str());
}

KelNetAddr addressOfLiteral(const vesk::Via& via, std::string_view host) {
  const bool isSentByHost = host.data() == via.host.data() && host.size() == via.host.size();
  if (!isSentByHost || !via.hostIpv4) return addressOfLiteral(host);
  KelNetAddr v4{kKelIpV4};
  std::copy(via.hostIpv4->begin(), via.hostIpv4->end(), std::begin(v4.bytes));
  return v4;
}

int CompareSIPURI(const char* remote, const char* local) {
  if (!remote || !local) {
    SIP_ERROR("SipUtils::CompareSIPURI | Invalid Args RemoteAddr=%x LocalAddr=%x", remote, local);
    return 0;
  }
  const SipAddress remoteAddress(remote);
  const SipAddress localAddress(local);
  if (remoteAddress.lastError() != kErrNone || localAddress.lastError() != kErrNone) {
    SIP_ERROR("SipUtils::CompareSIPURI | Decode Error RemotStr=%d LocalStr=%x", remoteAddress.lastError(),
              localAddress.lastError());
    return 0;
  }
  if (userWithoutPassword(remoteAddress) != userWithoutPassword(localAddress)) {
    SIP_ERROR("SipUtils::CompareSIPURI | UserName MisMatch ");
    return 0;
  }
  if (remoteAddress.getPort() != localAddress.getPort()) {
    SIP_ERROR("SipUtils::CompareSIPURI | PortMisMatch Remote = %d Local = %d", remoteAddress.getPort(),
              localAddress.getPort());
    return 0;
  }
  return sameHost(remoteAddress.getHost(), localAddress.getHost()) ? 1 : 0;
}

namespace vesk {
namespace {

std::optional<std::string> escapeUserInfosIn(std::string_view uris, Unchanged unchanged) {
  if (!contains(uris, kSipScheme)) {
    SIP_ERROR("rzQuoteUserInfoInSipUri | scheme is not present");
    return std::nullopt;
  }
  if (findUnshielded(uris, ',', Shield::kQuotes) == kNone) return escapeUserInfo(uris, unchanged);

  std::string result;
  bool hasChanged = false;
  for (const std::string_view item : splitRaw(uris, ',', Shield::kQuotes)) {
    const auto escaped = escapeUserInfo(item, unchanged);
    hasChanged |= escaped.has_value();
    result.append(escaped ? *escaped : item).append(",");
  }
  if (unchanged == Unchanged::kLeftOut && !hasChanged) return std::nullopt;
  result.pop_back();
  return result;
}

}  // namespace
}  // namespace vesk

// The usual shape, one URI with neither quotes nor a list: that between "sip:" and the last "@" before any ">" is all
// plain. Any other value goes the whole way.
bool vesk::hasPlainUserInfo(std::string_view uris) {
  if (contains(uris, '"') || contains(uris, ',')) return false;
  const std::size_t scheme = uris.find(kSipScheme);
  if (scheme == kNone) return false;
  const std::string_view uri = splitOnce(uris.substr(scheme + kSipScheme.size()), '>').before;
  const std::size_t at = uri.rfind('@');
  return at != kNone && at != 0 && chars::kUser.covers(uri.substr(0, at));
}

std::optional<std::string> vesk::escapeUserInfos(std::string_view uris) {
  return escapeUserInfosIn(uris, Unchanged::kCopied);
}

std::optional<std::string> vesk::changedUserInfos(std::string_view uris) {
  if (hasPlainUserInfo(uris)) return std::nullopt;
  return escapeUserInfosIn(uris, Unchanged::kLeftOut);
}

namespace vesk {
namespace {

std::optional<std::string> escapeFeatureTagIn(std::string_view text, std::string_view tagName, Unchanged unchanged) {
  constexpr std::string_view kValueOpening = "=\"";
  const std::string_view afterName = splitOnce(text, tagName).after;
  if (afterName.starts_with(kValueOpening)) {
    const TextHalves value = splitOnce(afterName.substr(kValueOpening.size()), '"');
    if (value.found && unchanged == Unchanged::kLeftOut && !contains(value.before, ':')) return std::nullopt;
    if (value.found) return spliceEscapingColons(text, value.before, value.before);
  }
  SIP_ERROR("rzQuoteFeatureTagValue | reference %s not found", tagName);
  return std::nullopt;
}

}  // namespace
}  // namespace vesk

std::optional<std::string> vesk::escapeFeatureTag(std::string_view text, std::string_view tagName) {
  return escapeFeatureTagIn(text, tagName, Unchanged::kCopied);
}

std::optional<std::string> vesk::changedFeatureTag(std::string_view text, std::string_view tagName) {
  return escapeFeatureTagIn(text, tagName, Unchanged::kLeftOut);
}

int rzQuoteUserInfo(const char* uri, char** out) {
  if (!uri || !out) {
    SIP_ERROR("rzQuoteUserInfo | input parameter NULL");
    return 0;
  }
  return handOver(escapeUserInfo(uri), out, "rzQuoteUserInfo | Malloc Failed");
}

int rzQuoteUserInfoInSipUri(const char* uris, char** out) {
  if (!uris || !out) {
    SIP_ERROR("rzQuoteUserInfoInSipUri | input parameter NULL");
    return 0;
  }
  return handOver(vesk::escapeUserInfos(uris), out, "rzQuoteUserInfoInSipUri | Malloc Failed");
}

int rzQuoteFeatureTagValue(const char* text, const char* tagName, char** out) {
  if (!text || !tagName || !out) {
    SIP_ERROR("rzQuoteFeatureTagValue | input parameter NULL");
    return 0;
  }
  return handOver(vesk::escapeFeatureTag(text, tagName), out, "rzQuoteFeatureTagValue | Malloc Failed");
}
