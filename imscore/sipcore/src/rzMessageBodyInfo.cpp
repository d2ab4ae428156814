#include "imscore/sipcore/inc/rzMessageBodyInfo.h"

#include <utility>

#include "sip/inc/connection/Outputstream.h"
#include "sip/inc/connection/SipConnection.h"

void rzMessageBodyInfo::keep(std::string_view contentType, std::string_view content) {
  m_contentType = std::string(contentType);
  const bool isReused = std::exchange(m_isReused, false) && content == m_content.view();
  const bool isKeptText = content.data() == m_content.data() && content.size() == m_content.size();
  if (!isReused && !isKeptText) m_content = vesk::SharedText(content);
}

bool rzMessageBodyInfo::putOn(SipConnection& message) const {
  // A stream that holds these bytes already keeps them: writing them again would only copy them.
  if (!empty() && message.GetOutputStream() && message.outgoingBody() == m_content.view()) {
    message.dropMultipartBody();
    return describeOn(message);
  }
  message.dropBodyToSend();
  if (!empty()) {
    Outputstream* stream = message.openContentOutputStream();
    if (!stream) return false;
    stream->share(m_content);
    if (stream->rzSipGetLastErrorCode() != kErrNone) return false;
  }
  return describeOn(message);
}

bool rzMessageBodyInfo::describeOn(SipConnection& message) const {
  // A type stored for an earlier message would describe a body that this one does not have (RFC 3261, 20.15).
  if (empty()) {
    message.removeHeaderAllValues("Content-Type");
  } else if (!message.replaceHeader("Content-Type", m_contentType)) {
    return false;
  }
  // This one may fail for a full table: the message text gets its Content-Length all the same.
  message.setContentLength(length());
  return true;
}
