#include "sigcomp/InflateBytecode.h"

#include "base/Text.h"

namespace vesk::sigcomp {
namespace {

// [n] is the word at address n.
// clang-format off
constexpr std::string_view kBytecode =
    // The dictionary goes behind the code, to the start of the circular buffer.
    "1fa2720600ad8ca27800"      // 320: STATE-ACCESS 626, 6, 0, 3468, 632, 0
    // The registers; [70] is the output pointer. Then extra bits and base of each length code and each distance code.
    "0f867a"                    // 330: MULTILOAD 64, 122, ...
    "a2788d05b0040003000400050006000700080009000a010b010d010f011102130217021b021f0323032b0333033b04a04304a05304a0"
    "6304a07305a08305a0a305a0c305a0e300a1020001000200030004010501070209020d031103190421043105a04105a06106a08106a0"
    "c107a10107a18108a20108a30109a40109a6010aa8010aac010bb0010bb8010c8020010c8030010d8040010d806001"
    // The block header, then one literal or length code: 256 and up come out as 16401 and up.
    "1d03229fb4"                // 488: INPUT-BITS 3, 34, 412
    "1e20a06504"                // 493: INPUT-HUFFMAN 32, 594, 4, ...
    "0700178040110130a0bf0000a0c0a0c780402901a190a1ffa090"
    "175080401109a04613"        // 524: COMPARE [32], 16401, 533, 594, 543
    // A literal.
    "222101"                    // 533: OUTPUT 33, 1
    "13210123"                  // 536: COPY-LITERAL 33, 1, [70]
    "169fd1"                    // 540: JUMP 493
    // A length. Four times its code is, modulo 2^16, the address of its pair in the table.
    "081004"                    // 543: MULTIPLY [32], 4
    "12500422"                  // 546: COPY [32], 4, 34
    "1d51229fd7"                // 550: INPUT-BITS [34], 34, 509
    "061251"                    // 555: ADD [36], [34]
    // Its distance, likewise, and the copy.
    "1e209fcf0105001f2f"        // 558: INPUT-HUFFMAN 32, 509, 1, 5, 0, 31, 47
    "081004"                    // 567: MULTIPLY [32], 4
    "12500426"                  // 570: COPY [32], 4, 38
    "1d5326f6"                  // 574: INPUT-BITS [38], 38, 564
    "061453"                    // 578: ADD [40], [38]
    "0e2063"                    // 581: LOAD 32, [70]
    "14545223"                  // 584: COPY-OFFSET [40], [36], [70]
    "225052"                    // 588: OUTPUT [32], [36]
    "169f9e"                    // 591: JUMP 493
    // The end: the feedback request is put together at 42, with the identifier of this code as its item.
    "0e2aa486"                  // 594: LOAD 42, 1158
    "0fa13804a138a140a14006"    // 598: MULTILOAD 312, 4, 312, 320, 320, 6
    "0da138a1402c"              // 609: SHA-1 312, 320, 44
    "232a00a138a140a1400600"    // 615: END-MESSAGE 42, 0, 312, 320, 320, 6, 0
    "fbe507dfe5e6";             // 626: the partial identifier of the dictionary
// clang-format on

}  // namespace

std::vector<uint8_t> inflateBytecode() { return decodeHex(kBytecode).value_or(std::vector<uint8_t>()); }

}  // namespace vesk::sigcomp
