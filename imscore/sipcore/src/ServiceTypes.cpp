/*
 * Writes a session milestone and its call id to the platform's event log, unless the id is null.
 */
#include "imscore/sipcore/inc/ServiceTypes.h"

#include <cstring>

#include "platform/KelLog.h"

namespace vesk {

bool recordMilestone(SessionMilestone milestone, const char* callId) {
  if (!callId) return false;
  rzLogEventRecord(static_cast<int>(milestone), callId, static_cast<std::uint32_t>(std::strlen(callId)));
  return true;
}

}  // namespace vesk
