#pragma once

// Operations on NUL-terminated texts that the stack and the services share. A new text or byte array belongs to the
// caller, who frees it with __free; a new object is deleted by the caller. libvesk.so exports only those marked
// VESK_API; the others serve the library itself.

#include <optional>
#include <string>
#include <string_view>

#include "base/Export.h"
#include "platform/KelNet.h"

namespace vesk {
struct Via;
}

class SipAddress;
class SipHeader;

// Cuts `text` at the first occurrence of the whole delimiter, points `*rest` behind it and returns `text`; null, with
// nothing changed, when there is none.
char* NSIP_strtok(char* text, const char* delimiter, char** rest);

// Overwrites trailing spaces with NULs and returns the first character that is not a space.
char* RemoveSpaces(char* text);

// The sent-by of a UDP or TCP Via value as the address "sip:host:port"; null for any other value.
SipAddress* ParseViaHeaderToAdress(const char* via);

// A UDP or TCP Via value as a header with the value "sip:host:port" and the Via parameters; null for any other value.
SipHeader* ParseViaHeaderToHeader(const char* via);

inline constexpr unsigned char kNoQValue = 255;

// The index of the largest q-value; kNoQValue when one is malformed or two are equal.
VESK_API unsigned char ValidateAndGetMaxQValue(const char* const* values, unsigned char count);

// 1 when `value` is among the values of a header: at most 20, ended by a null entry when fewer.
int rzSipCheckIfHeaderValuePresent(const char* const* values, const char* value, int caseInsensitive);

// 1 when both URIs parse and have the same user, host and port. IP addresses are compared by value.
VESK_API int CompareSIPURI(const char* remote, const char* local);

// A new text in which the ";"-separated feature tags of one name are merged and repeated values are dropped.
VESK_API char* rzSortfeatureTagStrings(char** tags);

// Drops the repeated values of one feature tag, freeing `*tag` and replacing it by a new text.
void rzSortSinglefeatureTags(char** tag);

// Sorts the items of `*text`, which ";" separates, in place. 1, or 0 for a null text.
int rzSortCommaSepStrings(char** text);

// The value of a text of digits only; 0 for any other text and for a value beyond 32 bits.
unsigned int rzAtoi32(const char* text);

// A new text such as "UTC+05:30", with the quotes, for P-Access-Network-Info.
char* rzGetLocalTimeZoneForPANI();

// A new array of the `*length` bytes that pairs of hexadecimal digits stand for; null for any other text.
unsigned char* strToH8(const char* hex, unsigned short* length);

// Escapes the user info of one "sip:" URI or name-addr: each character that may not stand raw there, and each colon.
// The %HH escapes that it holds stay as they are. 1 with a new text in `*out`; 0 when there is no user info.
int rzQuoteUserInfo(const char* uri, char** out);

// The same for a comma-separated list, whose items without user info stay as they are.
int rzQuoteUserInfoInSipUri(const char* uris, char** out);

// Escapes the colons in the quoted value of a feature tag. 1 with the whole text, as a new one, in `*out`; 0 when the
// tag is missing or has no quoted value.
int rzQuoteFeatureTagValue(const char* text, const char* tagName, char** out);

// A new text with the first 15 characters grouped 8-6-1 (RFC 7254); null when there are fewer.
char* SipFormatIMEInumber(const char* imei);

enum SipHostType : int { kHostName = 0, kHostIPv4 = 1, kHostIPv6 = 2 };

// Tells IP addresses, with or without square brackets, from everything else.
SipHostType GetHostType(const char* host);

// The address of an IPv4 or IPv6 literal, with or without square brackets; of type kKelIpUnknown for any other text.
KelNetAddr addressOfLiteral(std::string_view host);
// The same for a host of `via`: its sent-by host, its received or its maddr. The sent-by host's numbers are those that
// the reading of the Via found.
KelNetAddr addressOfLiteral(const vesk::Via& via, std::string_view host);

namespace vesk {

// A host that begins with "[" without its first and last character; any other host as it is.
constexpr std::string_view withoutBrackets(std::string_view host) {
  return host.size() >= 2 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
}

// rzQuoteUserInfoInSipUri and rzQuoteFeatureTagValue for callers inside the library: nothing where those answer 0.
std::optional<std::string> escapeUserInfos(std::string_view uris);
// The same, but nothing where no user info needs an escape, which spares the copy.
std::optional<std::string> changedUserInfos(std::string_view uris);
// Whether the value is one URI whose user info needs no escape, found without escaping it and without a log line.
bool hasPlainUserInfo(std::string_view uris);
std::optional<std::string> escapeFeatureTag(std::string_view text, std::string_view tagName);
// The same, but nothing where the value has no colon to escape.
std::optional<std::string> changedFeatureTag(std::string_view text, std::string_view tagName);

}  // namespace vesk
