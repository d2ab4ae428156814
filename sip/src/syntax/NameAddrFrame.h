#pragma once

#include "sip/inc/syntax/SipString.h"

namespace vesk {

// What is written around a URI: a display name, if there is one, and the angle brackets, which a display name or the
// URI itself may call for.
class NameAddrFrame {
 public:
  NameAddrFrame(const SipString& displayName, bool uriNeedsBrackets)
      : m_displayName(displayName), m_bracketed(uriNeedsBrackets || !displayName.empty()) {}

  unsigned int length() const {
    return (m_displayName.empty() ? 0 : m_displayName.length() + 1) + (m_bracketed ? 2 : 0);
  }

  void open(SipString& out) const {
    out.append(m_displayName);
    if (!m_displayName.empty()) out.append(' ');
    if (m_bracketed) out.append('<');
  }

  void close(SipString& out) const {
    if (m_bracketed) out.append('>');
  }

 private:
  const SipString& m_displayName;
  bool m_bracketed;
};

}  // namespace vesk
