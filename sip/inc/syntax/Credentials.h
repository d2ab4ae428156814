#pragma once

#include <cstdint>

#include "base/Export.h"
#include "base/Memory.h"

// What a client connection needs to answer a digest challenge. The record owns everything that it points to: fill it
// from the platform's allocator (vesk::copyText), and its destructor frees it.
struct VESK_API rzCredentialsStruct {
  VESK_TRACKED(kSip);

  rzCredentialsStruct();
  rzCredentialsStruct(const rzCredentialsStruct&) = delete;
  rzCredentialsStruct& operator=(const rzCredentialsStruct&) = delete;
  ~rzCredentialsStruct();

  char* m_pAuthChallange = nullptr;  // the value of WWW-Authenticate or Proxy-Authenticate
  char* m_pUsername = nullptr;
  unsigned char* m_pPassword = nullptr;  // bytes; null for an empty password
  std::uint32_t m_passwordLength = 0;  // 0: a NUL-terminated text, used when the challenge names an algorithm but AKAv1
  char* m_pCnonce = nullptr;
  char* m_pDigestURI = nullptr;
  char* m_pNonceCount = nullptr;
  char* m_pMethod = nullptr;
  char* m_pEntityBody = nullptr;         // for the qop "auth-int"
  std::uint32_t m_entityBodyLength = 0;  // 0: the body ends at its first NUL
};
