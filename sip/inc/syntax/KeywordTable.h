#pragma once

// The method names, header names and fixed texts of the SIP core services.

#include <array>
#include <cstdint>

// The rows of the table. A service names its request in progress by the id of the method.
enum CC_STR_ID : std::uint32_t {
  CC_METHOD_REGISTER = 0,
  CC_METHOD_INVITE = 1,
  CC_METHOD_ACK = 2,
  CC_METHOD_BYE = 3,
  CC_METHOD_CANCEL = 4,
  CC_METHOD_REFER = 5,
  CC_METHOD_INFO = 6,
  CC_METHOD_SUBSCRIBE = 7,
  CC_METHOD_PUBLISH = 8,
  CC_METHOD_PUBLISH_ALT = 9,
  CC_METHOD_NOTIFY = 10,
  CC_METHOD_MESSAGE = 11,
  CC_HDR_REQUEST_URI = 12,
  CC_HDR_EXPIRES = 13,
  CC_HDR_SUPPORTED = 14,
  CC_HDR_CONTENT_TYPE = 15,
  CC_HDR_CONTENT_LENGTH = 16,
  CC_HDR_USER_AGENT = 17,
  CC_HDR_ROUTE = 18,
  CC_HDR_REQUIRE = 19,
  CC_HDR_EVENT = 20,
  CC_HDR_ACCEPT = 21,
  CC_HDR_CONTACT = 22,
  CC_HDR_SERVER = 23,
  CC_HDR_PROXY_AUTHORIZATION = 24,
  CC_HDR_AUTHORIZATION = 25,
  CC_HDR_WWW_AUTHENTICATE = 26,
  CC_HDR_CSEQ = 27,
  CC_TEXT_PRESENCE = 28,
  CC_TYPE_CPIM_PIDF = 29,
  CC_TYPE_SDP = 30,
  CC_TEXT_ZERO = 31,
  CC_TEXT_5000 = 32,
  CC_METHOD_NONE = 33,  // no request
  CC_HDR_CALL_ID = 34,
  CC_METHOD_UPDATE = 35,
  CC_METHOD_PRACK = 36,
  CC_METHOD_GENERIC = 37,
  CC_METHOD_OPTIONS = 38,
  CC_HDR_SIP_IF_MATCH = 39,
  CC_HDR_SIP_ETAG = 40,
  CC_METHOD_REINVITE = 41,
  CC_TYPE_PIDF_DIFF = 42,
  CC_HDR_AUTHENTICATION_INFO = 43,
  CC_HDR_VIA = 44,
};

namespace vesk {

struct Keyword {
  CC_STR_ID id;
  char text[26];
  std::uint16_t length;  // not reliable (see CC_TYPE_SDP): measure the text instead
};

}  // namespace vesk

inline constexpr vesk::Keyword CC_STR_TABLE[] = {
    {CC_METHOD_REGISTER, "REGISTER", 8},
    {CC_METHOD_INVITE, "INVITE", 6},
    {CC_METHOD_ACK, "ACK", 3},
    {CC_METHOD_BYE, "BYE", 3},
    {CC_METHOD_CANCEL, "CANCEL", 6},
    {CC_METHOD_REFER, "REFER", 5},
    {CC_METHOD_INFO, "INFO", 4},
    {CC_METHOD_SUBSCRIBE, "SUBSCRIBE", 9},
    {CC_METHOD_PUBLISH, "PUBLISH", 7},
    {CC_METHOD_PUBLISH_ALT, "PUBLISH", 7},
    {CC_METHOD_NOTIFY, "NOTIFY", 6},
    {CC_METHOD_MESSAGE, "MESSAGE", 7},
    {CC_HDR_REQUEST_URI, "Request-Uri", 11},
    {CC_HDR_EXPIRES, "Expires", 7},
    {CC_HDR_SUPPORTED, "Supported", 9},
    {CC_HDR_CONTENT_TYPE, "Content-Type", 12},
    {CC_HDR_CONTENT_LENGTH, "Content-Length", 14},
    {CC_HDR_USER_AGENT, "User-Agent", 10},
    {CC_HDR_ROUTE, "Route", 5},
    {CC_HDR_REQUIRE, "Require", 7},
    {CC_HDR_EVENT, "Event", 5},
    {CC_HDR_ACCEPT, "Accept", 6},
    {CC_HDR_CONTACT, "Contact", 7},
    {CC_HDR_SERVER, "Server", 6},
    {CC_HDR_PROXY_AUTHORIZATION, "Proxy-Authorization", 19},
    {CC_HDR_AUTHORIZATION, "Authorization", 13},
    {CC_HDR_WWW_AUTHENTICATE, "WWW-Authenticate", 16},
    {CC_HDR_CSEQ, "CSeq", 4},
    {CC_TEXT_PRESENCE, "Presence", 8},
    {CC_TYPE_CPIM_PIDF, "application/cpim-pidf", 21},
    {CC_TYPE_SDP, "application/sdp", 14},
    {CC_TEXT_ZERO, "0", 1},
    {CC_TEXT_5000, "5000", 4},
    {CC_METHOD_NONE, "", 0},
    {CC_HDR_CALL_ID, "Call-ID", 7},
    {CC_METHOD_UPDATE, "UPDATE", 6},
    {CC_METHOD_PRACK, "PRACK", 5},
    {CC_METHOD_GENERIC, "GENERIC", 7},
    {CC_METHOD_OPTIONS, "OPTIONS", 7},
    {CC_HDR_SIP_IF_MATCH, "SIP-If-Match", 12},
    {CC_HDR_SIP_ETAG, "SIP-ETag", 8},
    {CC_METHOD_REINVITE, "REINVITE", 8},
    {CC_TYPE_PIDF_DIFF, "application/pidf-dfif+xml", 25},
    {CC_HDR_AUTHENTICATION_INFO, "Authentication-Info", 19},
    {CC_HDR_VIA, "Via", 3},
};

// The text of a row; empty for an id outside the table.
constexpr const char* CC_GET_STR(std::uint32_t id) { return id < std::size(CC_STR_TABLE) ? CC_STR_TABLE[id].text : ""; }
