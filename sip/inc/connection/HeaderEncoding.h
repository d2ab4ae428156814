#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// Whether `text` holds a CR or an LF.
bool hasLineBreak(std::string_view text);

// `text` with each fold (a line end and the white space after it, RFC 3261, 7.3.1) replaced by one
// blank. Nothing when it holds any other CR or LF, which would start a line of its own on the wire.
std::optional<std::string> unfold(std::string_view text);

// `text` with its %HH escapes decoded, except those of control characters.
std::string decodeEscapes(std::string_view text);
// The same, written to `out`, which may be `text.data()` itself since the decoded text is never longer. Returns the
// length of the decoded text.
std::size_t decodeEscapesInto(std::string_view text, char* out);

// decodeEscapes for an Authorization value. What came with the challenge, or was hashed with it,
// stays as it is: realm, nonce, cnonce, opaque and token.
std::string decodeCredentialEscapes(std::string_view credentials);

// `text` as a quoted string (RFC 3261, 25.1).
std::string quotedString(std::string_view text);

}  // namespace vesk
