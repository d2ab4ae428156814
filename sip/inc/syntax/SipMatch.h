#pragma once

// The grammar rules as objects that run against a stream. The rules themselves are in Grammar.h, and code that holds
// a string_view calls them there.

#include "sip/inc/syntax/Grammar.h"
#include "sip/inc/syntax/SipStrStream.h"

// One grammar rule. A matcher never moves the stream.
class SipMatch {
 public:
  virtual ~SipMatch() = default;

  // The number of bytes that the rule matches `offset` after the stream's position; 0 for no match.
  unsigned int match(const SipStrStream& stream, unsigned int offset);
  unsigned int lastLength() const { return m_length; }

 protected:
  virtual unsigned int doMatch(const SipStrStream& stream, unsigned int offset) = 0;

 private:
  unsigned int m_length = 0;
};

// A run of the bytes that matchChar accepts.
class SipMatchCharSet : public SipMatch {
 protected:
  unsigned int doMatch(const SipStrStream& stream, unsigned int offset) override;
  virtual bool matchChar(char c) = 0;
};

// A run of the bytes that matchChar accepts, which must not include "%", and of "%" HEX HEX escapes.
class SipMatchEscapedCharSet : public SipMatch {
 protected:
  unsigned int doMatch(const SipStrStream& stream, unsigned int offset) override;
  virtual bool matchChar(char c) = 0;
};

namespace vesk {

template <grammar::Rule kRule, typename Base = SipMatch>
class RuleMatch : public Base {
 protected:
  unsigned int doMatch(const SipStrStream& stream, unsigned int offset) override { return kRule(stream.rest(offset)); }
};

template <const CharSet& kSet, typename Base = SipMatchCharSet>
class SetMatch : public Base {
 protected:
  bool matchChar(char c) override { return kSet.contains(c); }
};

template <const CharSet& kSet>
using EscapedSetMatch = SetMatch<kSet, SipMatchEscapedCharSet>;

}  // namespace vesk

// One character with optional white space on both sides.
class SipMatchLWSChar : public SipMatch {
 public:
  explicit SipMatchLWSChar(char separator) : m_separator(separator) {}

 protected:
  unsigned int doMatch(const SipStrStream& stream, unsigned int offset) override;

 private:
  char m_separator;
};

// A literal, compared with its case.
class SipMatchSpecificString : public SipMatch {
 public:
  explicit SipMatchSpecificString(const SipString& literal) : m_literal(literal) {}

 protected:
  unsigned int doMatch(const SipStrStream& stream, unsigned int offset) override;

 private:
  SipString m_literal;
};

// A quoted string with both its delimiters.
class SipMatchQuotedString : public SipMatch {
 protected:
  unsigned int doMatch(const SipStrStream& stream, unsigned int offset) override;
  // The length of the delimiter at the offset, or 0.
  virtual unsigned int matchQuote(const SipStrStream& stream, unsigned int offset);
};

// General rules and hosts.
class SipMatchToken : public vesk::SetMatch<vesk::chars::kToken> {};
class SipMatchDigit : public vesk::SetMatch<vesk::chars::kDigit> {};
class SipMatchHexDigit : public vesk::SetMatch<vesk::chars::kHexDigit> {};
class SipMatchAlpha : public vesk::SetMatch<vesk::chars::kAlpha> {};
class SipMatchUric : public vesk::EscapedSetMatch<vesk::chars::kUric> {};
class SipMatchOtherParam : public vesk::EscapedSetMatch<vesk::chars::kUriParam> {};
class SipMatchLWS : public vesk::RuleMatch<vesk::grammar::lws> {};
class SipMatchUTF8NonASCII : public vesk::RuleMatch<vesk::grammar::utf8NonAscii> {};
class SipMatchILabel : public vesk::RuleMatch<vesk::grammar::domainLabel, vesk::SetMatch<vesk::chars::kLabel>> {};
class SipMatchHostname : public vesk::RuleMatch<vesk::grammar::hostname> {};
class SipMatchIIPV4DecOctet : public vesk::RuleMatch<vesk::grammar::decOctet> {};
class SipMatchIIPV4Address : public vesk::RuleMatch<vesk::grammar::ipv4Address> {};
class SipMatchIIPV6H16 : public vesk::RuleMatch<vesk::grammar::h16> {};
class SipMatchIIPV6Address : public vesk::RuleMatch<vesk::grammar::ipv6Address> {};
class SipMatchHost : public vesk::RuleMatch<vesk::grammar::host> {};

// SIP URIs.
class SipAddressMatchScheme : public vesk::RuleMatch<vesk::grammar::scheme> {};
class SipAddressMatchSchemeTrailing : public vesk::SetMatch<vesk::chars::kScheme> {};
class SipAddressMatchUser : public vesk::EscapedSetMatch<vesk::chars::kUser> {};
class SipAddressMatchPassword : public vesk::EscapedSetMatch<vesk::chars::kPassword> {};
class SipAddressMatchParamChar : public vesk::EscapedSetMatch<vesk::chars::kUriParam> {};
class SipAddressMatchHNameValue : public vesk::EscapedSetMatch<vesk::chars::kUriHeader> {};
class SipAddressMatchUserInfo : public vesk::RuleMatch<vesk::grammar::userInfo> {};
class SipAddressMatchDisplayName : public vesk::RuleMatch<vesk::grammar::displayName> {};
class SipAddressMatchHeaders : public vesk::RuleMatch<vesk::grammar::uriHeaders> {};

// Tel URIs.
class TelAddressMatchPhoneDigit : public vesk::SetMatch<vesk::chars::kPhoneDigit> {};
class TelAddressMatchPhoneDigitHex : public vesk::SetMatch<vesk::chars::kPhoneDigitHex> {};
class TelAddressMatchParamName : public vesk::SetMatch<vesk::chars::kTelParamName> {};
class TelAddressMatchGlobalPhoneNumber : public vesk::RuleMatch<vesk::grammar::globalNumber> {};
class TelAddressMatchLocalPhoneNumber : public vesk::RuleMatch<vesk::grammar::localNumber> {};
class TelAddressMatchContext : public vesk::RuleMatch<vesk::grammar::phoneContext> {};

enum RZ_SIP_TELURI_TYPE : std::uint32_t { kTelUriUnset = 0, kTelUriLocal = 1, kTelUriGlobal = 2 };

// A number of the given type.
class TelAddressMatchPhoneNumber : public SipMatch {
 public:
  explicit TelAddressMatchPhoneNumber(RZ_SIP_TELURI_TYPE type) : m_type(type) {}

 protected:
  unsigned int doMatch(const SipStrStream& stream, unsigned int offset) override;

 private:
  RZ_SIP_TELURI_TYPE m_type;
};

// Listening URIs.
class SipServerURIIMatchQuote : public vesk::RuleMatch<vesk::grammar::serverQuote> {};
class SipServerURIIMatchToken : public vesk::RuleMatch<vesk::grammar::serverToken> {};

// A quoted string that may open or close with "%22".
class SipServerURIIMatchQuotedString : public SipMatchQuotedString {
 protected:
  unsigned int matchQuote(const SipStrStream& stream, unsigned int offset) override;
};

// A quoted string with unescaped quotes inside.
class SipServerURIMatchNestedQuotedString : public vesk::RuleMatch<vesk::grammar::nestedQuotedString> {
 public:
  unsigned int doMatchQuotedString(const SipStrStream& stream, unsigned int offset) { return doMatch(stream, offset); }
  static unsigned int matchQuote(const SipStrStream& stream, unsigned int offset) {
    return vesk::grammar::doubleQuote(stream.rest(offset));
  }
};

// Header values.
class SipHeaderMatchIHeaderChars : public vesk::RuleMatch<vesk::grammar::headerChars> {};
class SipNonAuthHeaderMatchValue : public vesk::RuleMatch<vesk::grammar::plainHeaderValue> {};
class SipHeaderMatchAbsoluteURI : public vesk::RuleMatch<vesk::grammar::absoluteUri> {};

enum RZ_SIP_SIPHEADER_TYPE : std::uint32_t {
  kHeaderTypeUnset = 0,
  kHeaderTypeAuth = 1,   // a scheme, then parameters separated by commas
  kHeaderTypeOther = 2,  // a value, then parameters separated by semicolons
};

// The value, without parameters, of a header of the given type.
class SipHeaderMatchValue : public SipMatch {
 public:
  explicit SipHeaderMatchValue(RZ_SIP_SIPHEADER_TYPE type) : m_type(type) {}

 protected:
  unsigned int doMatch(const SipStrStream& stream, unsigned int offset) override;

 private:
  RZ_SIP_SIPHEADER_TYPE m_type;
};
