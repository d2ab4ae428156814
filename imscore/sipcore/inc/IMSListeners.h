#pragma once

// How a SIP core service reports to the layer above. Listeners are not owned and are called synchronously; a listener
// may close or delete the service that calls it.

#include "base/Export.h"
#include "imscore/sipcore/inc/rzErrorCodes.h"

class SipCommonComponentsBase;
class SipRequestHandler;

class VESK_API IMSResponseListener {
 public:
  virtual ~IMSResponseListener() = default;

  // The outcome of a request or timer of `source`. The response, if there is one, is the source's active response.
  virtual void NotifyResponse(SipCommonComponentsBase* source, rzErrorCodes code) = 0;
};

class VESK_API IMSRequestListener {
 public:
  virtual ~IMSRequestListener() = default;

  // A received request. The listener answers it through `handler`, and ends the handler with its Close().
  virtual void NotifyRequest(SipRequestHandler* handler, rzErrorCodes code) = 0;
};
