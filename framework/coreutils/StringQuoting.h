// Quoted strings and percent-encoding. All texts are NUL-terminated. `size` is the size of `dst` including the NUL, and
// output that does not fit is cut. The functions that write to `dst` answer the length written, and 0 for a null
// argument.
#pragma once

#include "base/Export.h"

// The length that rzKelStrquote gives the text.
VESK_API unsigned int rzKelStrqlen(const char* text);

// Copies a token as it is, and anything else as a quoted string. `size` is at least 2.
VESK_API unsigned int rzKelStrquote(char* dst, const char* src, unsigned int size);

// Removes the quotes and backslash escapes of a quoted string, in place. Other texts stay as they are.
VESK_API void rzKelStrDequote(char* text);

// Ends the first token of `text` with a NUL and returns it, or null when there is none. Delimiters do not count inside
// double quotes. `*next` is set to the rest of the text.
VESK_API char* rzKelStrqtok(char* text, const char* delimiters, char** next);

// Percent-encodes all but letters, digits and `!$&'()*+,-./:;=?_~`.
VESK_API unsigned int rzKelStrURIQuote(char* dst, const unsigned char* src, unsigned int size);

// Like rzKelStrURIQuote, but encodes `:;=` too.
VESK_API unsigned int rzKelStrURIQuoteForHttp(char* dst, const unsigned char* src, unsigned int size);

// Mode 0 is rzKelStrURIQuote, any other rzKelStrURIQuoteForHttp. An escape that does not fit ends the output.
VESK_API unsigned int rzKelStrURIQuoteByMode(char* dst, const unsigned char* src, unsigned int size, unsigned int mode);

// Decodes %HH escapes in place; malformed ones stay.
VESK_API void rzKelStrURIDequote(char* text);

// rzKelStrURIQuote for a plain text.
inline unsigned int rzKelStrURIQuote(char* dst, const char* src, unsigned int size) {
  return rzKelStrURIQuote(dst, reinterpret_cast<const unsigned char*>(src), size);
}
