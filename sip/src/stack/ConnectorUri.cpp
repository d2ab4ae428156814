// The grammar of the URIs that a connector opens.

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/BoundedCopy.h"
#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/stack/Connector.h"
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/syntax/SipServerURI.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/inc/syntax/TelAddress.h"

using namespace vesk;

namespace {

using UriKind = rzSipConnParams::UriKind;
using Transport = rzSipConnParams::Transport;

struct Reading {
  Connector::ConnectionType type = Connector::kInvalidUri;
  std::string otherParameters{};
};

UriKind kindOf(const SipString& scheme) {
  if (scheme.view() == "sip") return UriKind::kSip;
  return scheme.view() == "sips" ? UriKind::kSips : UriKind::kOther;
}

Transport transportOf(const SipString* name) {
  constexpr std::pair<const char*, Transport> kTransports[] = {
      {"udp", Transport::kUdp}, {"tcp", Transport::kTcp}, {"sctp", Transport::kSctp}, {"tls", Transport::kTls}};
  if (!name) return Transport::kUdp;
  for (const auto& [text, transport] : kTransports) {
    if (name->caseCompare(text) == 0) return transport;
  }
  return Transport::kOther;
}

// Nothing when the URI names no service tag; empty when the tag has no quoted value.
std::optional<std::string> withEscapedServiceTag(std::string_view uri) {
  for (const std::string_view name : {"+g.3gpp.icsi-ref", "+g.3gpp.iari-ref"}) {
    if (contains(uri, name)) return escapeFeatureTag(uri, name).value_or("");
  }
  return std::nullopt;
}

template <class Address, class Visit>
void forEachParameter(Address& address, Visit visit) {
  for (const SipString** name = address.getParameterNames(); name && *name; ++name) {
    const SipString* value = address.getParameter(**name);
    visit((*name)->view(), value ? value->view() : std::string_view());
  }
}

void appendParameter(std::string& list, std::string_view name, std::string_view value, bool withEquals) {
  list.append(list.empty() ? "" : ";").append(name).append(withEquals ? "=" : "").append(value);
}

// Stores the pieces one after the other, as storeText stores one text.
bool storePieces(std::span<char> field, std::initializer_list<std::string_view> pieces) {
  std::size_t length = 0;
  for (const std::string_view piece : pieces) length += piece.size();
  if (length >= field.size()) {
    std::string joined;
    for (const std::string_view piece : pieces) joined.append(piece);
    return storeText(field, joined);
  }
  auto end = field.begin();
  for (const std::string_view piece : pieces) end = std::copy(piece.begin(), piece.end(), end);
  std::fill(end, field.end(), '\0');
  return true;
}

template <class Address>
Reading clientReading(Address& address, std::initializer_list<std::string_view> target, rzSipConnParams& params) {
  if (!storePieces(params.uri, target)) return {};
  Reading reading{Connector::kClientUri};
  forEachParameter(address, [&reading](std::string_view name, std::string_view value) {
    appendParameter(reading.otherParameters, name, value, !value.empty());
  });
  return reading;
}

Reading readListeningUri(SipServerURI& uri, rzSipConnParams& params) {
  SIP_TRACE("Connector::rzSipDetermineConnectionType | Sip Connection Notifier Case");
  storeText(params.appId, uri.getAppId().view());
  params.port = uri.getPort();
  params.serverUriMode = uri.mode();
  params.uriKind = kindOf(uri.getScheme());
  if (uri.mode() == SipServerURI::kWithPort && uri.getPort() == 0) {
    SIP_TRACE("Connector::rzSipDetermineConnectionType | Port is zero");
    return {};
  }

  Reading reading{Connector::kServerUri};
  forEachParameter(uri, [&](std::string_view name, std::string_view value) {
    if (equalsIgnoreCase(name, "header")) {
      storeText(params.headerParameter, value);
    } else if (!equalsIgnoreCase(name, "type")) {
      appendParameter(reading.otherParameters, name, value, true);
    }
  });
  return reading;
}

Reading readTelUri(const SipString& text, rzSipConnParams& params) {
  params.uriKind = UriKind::kTel;
  TelAddress number(text);
  if (number.lastError() != kErrNone) return {};
  SIP_TRACE("Connector::rzSipDetermineConnectionType | Sip Client Connection with tel uri Case");
  return clientReading(number, {"tel:", number.getPhoneNumber().view()}, params);
}

Reading readPeerUri(const SipString& text, rzSipConnParams& params) {
  SipAddress address(text);
  if (address.getScheme().view() == "tel") return readTelUri(text, params);
  if (address.lastError() != kErrNone) {
    SIP_TRACE("Connector::rzSipDetermineConnectionType | ILLEGAL ARGUMENT EXCEPTION ");
    return {};
  }

  SIP_TRACE("Connector::rzSipDetermineConnectionType | Sip Client Connection Case");
  params.uriKind = kindOf(address.getScheme());
  params.transport = transportOf(address.getParameter("transport"));
  // A Request-URI gets no port that its user did not write, unless the scheme implies another than 5060.
  params.port = address.hasPort() || address.getPort() != SipAddress::kSipPort ? address.getPort() : 0;

  const std::string_view user = address.getUser().view();
  return clientReading(
      address, {address.getScheme().view(), ":", user, user.empty() ? "" : "@", address.getHost().view()}, params);
}

Reading readUri(std::string_view given, rzSipConnParams& params) {
  const std::optional<std::string> tagged = withEscapedServiceTag(given);
  const SipString text(tagged ? std::string_view(*tagged) : given);
  SipServerURI listening(text, nullptr);
  if (listening.mode() != SipServerURI::kInvalid && listening.getScheme().view() != "tel") {
    return readListeningUri(listening, params);
  }
  // The user info is escaped in the URI as given, without the escaped tag.
  std::optional<std::string> escaped;
  if (contains(given, "sip:")) escaped = tagged ? escapeUserInfos(given) : changedUserInfos(given);
  return escaped ? readPeerUri(SipString(std::move(*escaped)), params) : readPeerUri(text, params);
}

}  // namespace

Connector::ConnectionType Connector::rzSipDetermineConnectionType(const char* uri, rzSipConnParams* params) {
  m_lastError = kErrInvalidArgument;
  if (viewOf(uri).empty() || !params) {
    SIP_ERROR("Connector::rzSipDetermineConnectionType | Invalid parameters");
    return kInvalidUri;
  }
  SIP_TRACE("Connector::rzSipDetermineConnectionType | setup Uri :%s", uri);

  const Reading reading = readUri(uri, *params);
  if (reading.type == kInvalidUri) return kInvalidUri;
  if (storeText(params->parameters, reading.otherParameters)) {
    m_lastError = kErrNone;
  } else {
    SIP_ERROR("Connector::rzSipDetermineConnectionType | Lentgh Parameter name/value is more than 100. Not Supported");
  }
  return reading.type;
}
