#pragma once

#include <cstdint>

// The results of the SIP objects, and the last-error codes that they, the connections and the services keep.
enum VESK_EXCEPTION_CODES : std::uint32_t {
  kErrNone = 0,                   // done
  kErrGeneral = 1,                // wrong state, or a failure without a more precise code
  kErrUnsupportedScheme = 2,      // a URI of a scheme that no connection is opened for
  kErrInvalidArgument = 3,        // includes every text that does not match its grammar
  kErrTooLong = 4,                // input too long, or a read past the end of a stream
  kErrNullArgument = 5,           // a pointer that must not be null was
  kErrBuildFailed = 7,            // the text of a message cannot be built
  kErrNotAllowed = 8,             // ACK or CANCEL of a request other than INVITE
  kErrCancelTooLate = 9,          // CANCEL after a final response
  kErrUnsupportedTransport = 11,  // a transport other than UDP and TCP
  kErrNoMemory = 14,              // also a missing singleton
};
