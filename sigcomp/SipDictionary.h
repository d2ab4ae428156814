#pragma once

// The static SIP/SDP dictionary of RFC 3485.

#include "sigcomp/Sha1.h"
#include "sigcomp/SigCompTypes.h"

namespace vesk::sigcomp {

inline constexpr Sha1Digest kSipDictionaryId = {0xfb, 0xe5, 0x07, 0xdf, 0xe5, 0xe6, 0xaa, 0x5a, 0xf2, 0xab,
                                                0xb9, 0x14, 0xce, 0xaa, 0x05, 0xf9, 0x9c, 0xe6, 0x1b, 0xa5};

// All of it: the strings, then the table of their lengths and offsets.
Bytes sipDictionary();

// The strings alone.
Bytes sipDictionaryText();

}  // namespace vesk::sigcomp
