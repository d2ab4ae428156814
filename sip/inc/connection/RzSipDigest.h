#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/Export.h"
#include "base/Memory.h"
#include "framework/inc/mirelConfig/MirelTypes.h"

enum RZ_SIP_DIGEST_AUTH_PARAM : std::uint32_t {
  RZ_SIP_AUTH_REALM = 1,
  RZ_SIP_AUTH_NONCE = 2,
  RZ_SIP_AUTH_OPAQUE = 3,
  RZ_SIP_AUTH_QOP = 4,
  RZ_SIP_AUTH_PASSWORD = 5,
  RZ_SIP_AUTH_RESPONSE = 6,
  RZ_SIP_AUTH_CNONCE = 7,
  RZ_SIP_AUTH_URI = 8,
  RZ_SIP_AUTH_NC = 9,
  RZ_SIP_AUTH_ALGORITHM = 10,
  RZ_SIP_AUTH_DOMAIN = 11,
  RZ_SIP_AUTH_USERNAME = 12,
  RZ_SIP_AUTH_STALE = 13,
  RZ_SIP_AUTH_METHOD = 14,
  RZ_SIP_AUTH_ENTITY_BODY = 15,
  RZ_SIP_AUTH_EXTRA_A2 = 16,  // Optional; hashed behind the digest URI.
};

enum RZ_SIP_QOP_TYPE : std::uint32_t {
  RZ_SIP_QOP_AUTH_INT = 0,
  RZ_SIP_QOP_AUTH = 1,
  RZ_SIP_QOP_NONE = 2,
};

// A 64-byte accumulator for RzSipDigest::CopyData.
struct DigestData {
  std::uint8_t length;
  std::uint8_t data[64];
};

// Computes the MD5 Digest response of RFC 2617 for SIP and HTTP. Set the parameters, without their
// quotes, then call FillAuthorization. The algorithm is not consulted: AKA differs only in its password.
class VESK_API RzSipDigest {
 public:
  VESK_TRACKED(kSip);

  // The size of a buffer for 32 hexadecimal digits and their NUL.
  static constexpr std::size_t kHashTextSize = 33;

  // Store a copy; null is ignored. The second form is for bytes: an AKA result, a binary body.
  void rzAuthSetParamValue(RZ_SIP_DIGEST_AUTH_PARAM id, const char* value);
  void rzAuthSetParamValue(RZ_SIP_DIGEST_AUTH_PARAM id, const char* bytes, unsigned int length);
  // Null when the parameter is not set.
  const char* parameter(RZ_SIP_DIGEST_AUTH_PARAM id) const;

  // Chooses the qop and returns the response, which the calculator owns. Null when a parameter that
  // this qop needs is missing.
  const char* FillAuthorization();
  // The qop that FillAuthorization chose.
  RZ_SIP_QOP_TYPE qopType() const { return m_qopType; }

  // These write kHashTextSize bytes. 0 done, 1 failed.

  int SipGenrateAuthRes(char* response, RZ_SIP_QOP_TYPE qop) const;
  // The hash of the user name.
  int SipGenrateCnonce(char* cnonce) const;
  static int GetMd5CheckSum(const char* text, char* hash);

  // Adds 1 to the eight-digit nonce count in place, and stores it in the configuration.
  static void IncrementNcByOne(char* nc, RZ_SIP_MIREL_ID id);

  // Lower-case hexadecimal text. A count has eight digits.

  static void AddHex(char* count, const char* addend);
  // -1 for anything but a lower-case digit.
  static int ConvertToInt(char digit);
  static char ConvertToHex(int value);
  // Writes eight digits and no NUL.
  static void DecToHex(int value, char* count);
  // Adds the count's value to `*sum`.
  static void HexToDec(int* sum, const char* count);
  // Writes two digits and no NUL.
  static void Md5DecToHex(int byte, char* digits);
  // The bytes that `hex` spells, `*length` of them; null for any other text. The caller frees them with __free.
  static unsigned char* strToH8(const char* hex, unsigned short* length);

  static void initDigestData(DigestData* accumulator);
  // Appends; a full accumulator starts again from its beginning.
  static void CopyData(const char* source, DigestData* accumulator, unsigned char length);

 private:
  static constexpr std::size_t kParameterCount = 20;

  bool hasInputsFor(RZ_SIP_QOP_TYPE qop) const;
  std::string_view value(RZ_SIP_DIGEST_AUTH_PARAM id) const;
  std::string hashA2(RZ_SIP_QOP_TYPE qop) const;

  std::array<std::optional<std::string>, kParameterCount> m_pDigestChallenge;
  RZ_SIP_QOP_TYPE m_qopType = RZ_SIP_QOP_NONE;
};
