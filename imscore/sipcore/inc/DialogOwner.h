#pragma once

#include "base/Export.h"
#include "sip/inc/connection/SipListeners.h"

namespace vesk {

// An object of the layer above in whose dialog a subscription may send its first SUBSCRIBE: a session that this side
// started, or the handler of a received request. It is held weakly.
class VESK_API DialogOwner : public Listening<DialogOwner> {
 public:
  virtual ~DialogOwner() = default;

  // A request handler has one dialog, and says false for the id of any other.
  virtual bool mayOwnDialog(const char* /*dialogId*/) { return true; }
  // Null when there is no such dialog.
  virtual SipDialog* ownedDialog(const char* dialogId) = 0;
};

}  // namespace vesk
