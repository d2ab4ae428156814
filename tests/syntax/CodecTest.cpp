/*
 * Checks base64 and MD5 against the test vectors of their RFCs, and MD5 also against OpenSSL for
 * texts of many lengths. The base64 cases run each vector both ways, then try foreign characters,
 * broken groups and empty input.
 */
#include <openssl/evp.h>

#include "base/Text.h"
#include "sip/inc/syntax/OvBase64.h"
#include "sip/inc/syntax/RzMd5.h"
#include "tests/syntax/Helpers.h"

namespace vesk::test {
namespace {

std::string decoded(const char* text) {
  char bytes[16];
  const int length = OvBase64::DecodeBase64(text, bytes);
  // The length is passed on, so zero bytes in the result are kept, and a negative one is turned
  // into text that a table can hold.
  return length < 0 ? "error " + std::to_string(length) : std::string(bytes, length);
}

TEST(Base64, MatchesRfc4648AndNeedsRoomForTheNul) {
  const TextCase cases[] = {{"f", "Zg=="},           {"fo", "Zm8="},        {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="},    {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
                            {"\xFB\xFF\xFE", "+//+"}};
  for (const auto& [plain, encoded] : cases) {
    const int length = static_cast<int>(viewOf(plain).size());
    const int size = static_cast<int>(viewOf(encoded).size()) + 1;
    std::vector<char> out(size);
    // One byte less than the text and its NUL need gives null: "Zg==" needs five, so four are
    // refused.
    EXPECT_EQ(OvBase64::EncodeBase64(plain, length, out.data(), size - 1), nullptr);
    EXPECT_STREQ(OvBase64::EncodeBase64(plain, length, out.data(), size), encoded);
    EXPECT_EQ(decoded(encoded), plain);
  }
  char empty = 'x';
  // Even an empty result writes its NUL, so one byte of room is both needed and enough.
  EXPECT_STREQ(OvBase64::EncodeBase64("", 0, &empty, 1), "");
}

TEST(Base64, SkipsForeignCharactersAndRefusesIncompleteGroups) {
  const TextCase cases[] = {
      {"\"YW Jj\"", "abc"}, {"YQ==\r\n", "a"}, {"====", ""}, {"YWJ", "error -1"}, {"", "error -3"}};
  for (const auto& [input, expected] : cases) EXPECT_EQ(decoded(input), expected);
  // This case stands outside the table because a C string would end at its first zero byte.
  EXPECT_EQ(decoded("AAAAAA=="), std::string(4, '\0'));
}

TEST(Md5, MatchesRfc1321) {
  const TextCase cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(md5Hex({input}), expected);
}

TEST(Md5, AgreesWithOpenSslAcrossBlockBoundaries) {
  // The lengths run from 0 to 199, which takes in 55 and 56, where the padding spills into another
  // block, and the multiples of 64.
  for (std::string text; text.size() < 200; text += static_cast<char>(text.size() * 7)) {
    unsigned char digest[16];
    unsigned char expected[33];
    EVP_Digest(text.data(), text.size(), digest, nullptr, EVP_md5(), nullptr);
    rzMd5CvtHex(digest, expected);
    // The digest is fed in two pieces, so the first may leave a block partly filled: 100 bytes are
    // cut into 33 and 67.
    const std::size_t cut = text.size() / 3;
    EXPECT_EQ(md5Hex({text.substr(0, cut), text.substr(cut)}), reinterpret_cast<char*>(expected)) << text.size();
  }
}

}  // namespace
}  // namespace vesk::test
