#pragma once

// What a component implements to hear from the IMS services. Listeners are not owned and are called synchronously; a
// listener may close or delete the service that calls it.

#include "base/Export.h"
#include "imscore/sipcore/inc/rzErrorCodes.h"

class CommonComponentsBase;
class RequestHandler;

class VESK_API ResponseListener {
 public:
  virtual ~ResponseListener() = default;

  // The outcome of a request that was sent through `source`.
  virtual void NotifyResponse(CommonComponentsBase* source, rzErrorCodes code) = 0;
};

class VESK_API RequestListener {
 public:
  virtual ~RequestListener() = default;

  // A received request that does not become a session event. The listener answers it through `handler`, and ends the
  // handler with its Close().
  virtual void NotifyRequest(RequestHandler* handler, rzErrorCodes code) = 0;
};
