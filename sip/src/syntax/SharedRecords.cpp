/*
 * Logs when each record is made and destroyed; the credentials record also owns its texts and
 * releases them in its destructor.
 */
#include <initializer_list>

#include "base/Log.h"
#include "sip/inc/syntax/Credentials.h"
#include "sip/inc/syntax/SipConnParams.h"

rzSipConnParams::rzSipConnParams() { SIP_TRACE("rzSipConnParams::rzSipConnParams: %x", this); }

rzSipConnParams::~rzSipConnParams() { SIP_TRACE("rzSipConnParams::~rzSipConnParams: %x", this); }

rzCredentialsStruct::rzCredentialsStruct() { SIP_TRACE("rzCredentialsStruct::rzCredentialsStruct : %x", this); }

rzCredentialsStruct::~rzCredentialsStruct() {
  // Whoever fills these fields must hand over memory that __free accepts.
  for (char* text : {m_pAuthChallange, m_pUsername, m_pCnonce, m_pDigestURI, m_pNonceCount, m_pMethod, m_pEntityBody}) {
    __free(text);
  }
  __free(m_pPassword);
  SIP_TRACE("rzCredentialsStruct::~rzCredentialsStruct : %x", this);
}
