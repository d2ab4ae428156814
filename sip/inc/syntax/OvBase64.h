#pragma once

#include "base/Export.h"

// Base64 with the standard alphabet (RFC 4648, 4).
class VESK_API OvBase64 {
 public:
  static constexpr int kBadLength = -1;
  static constexpr int kMissingArgument = -3;

  // Writes the text and a NUL to `out` and returns it; null, with nothing written, when they do not fit.
  static char* EncodeBase64(const char* in, int inLength, char* out, int outSize);

  // Writes the decoded bytes, without a NUL, and returns their number or one of the codes above. Characters outside
  // the alphabet are skipped. `out` needs room for three bytes per four characters of `in`.
  static int DecodeBase64(const char* in, char* out);
};

// Fills a table of 256 entries: the index of each character of the alphabet, 0 for "=" and -1 for any other byte.
void Base64DecodeInit(const char* alphabet, int* table);
