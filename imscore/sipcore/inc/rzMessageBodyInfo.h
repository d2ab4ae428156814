#pragma once

#include <string>
#include <string_view>

#include "base/Export.h"
#include "base/SharedText.h"

class SipConnection;

// The body of a message with its Content-Type, kept so that the message can be sent again.
class VESK_API rzMessageBodyInfo {
 public:
  bool empty() const { return m_content.empty(); }
  // Both are null when nothing is kept. The content may be binary; a NUL follows it.
  const char* contentType() const { return empty() ? nullptr : m_contentType.c_str(); }
  const char* content() const { return empty() ? nullptr : m_content.data(); }
  unsigned int length() const { return static_cast<unsigned int>(m_content.size()); }
  std::string_view bytes() const { return m_content.view(); }

  // The arguments may be the kept texts themselves, which then stay where they are.
  void keep(std::string_view contentType, std::string_view content);
  // Holds these bytes as the content, without a copy; the Content-Type stays.
  void share(const vesk::SharedText& content) { m_content = content; }
  // The next keep(), if it is given the same bytes, leaves the kept ones where they are.
  void markForReuse() { m_isReused = !empty(); }
  void clear() { *this = {}; }

  // Makes this the body of `message`, which gets none when nothing is kept. False when the message cannot take it.
  bool putOn(SipConnection& message) const;
  // Only sets Content-Type and Content-Length, in place of whatever values they have; without a body, no Content-Type.
  bool describeOn(SipConnection& message) const;

 private:
  std::string m_contentType;
  vesk::SharedText m_content;
  bool m_isReused = false;
};
