#pragma once

// The rules by which a received message belongs to a transaction or a subscription.

#include <optional>
#include <string_view>

#include "sip/inc/connection/SipTypes.h"
#include "sip/inc/syntax/HeaderText.h"

namespace vesk {

// The transport that the sent-protocol of a Via value names; kTransportUnknown for any but UDP and TCP.
rzTransportCodes transportOfVia(std::string_view via);
// The same for a Via that has been read already.
rzTransportCodes transportOf(const Via& via);

// The first value of a Via header that a transaction can use: well-formed, and on UDP or TCP.
std::optional<Via> readTransactionVia(std::string_view via);
// The same for a Via that has been read already.
std::optional<Via> asTransactionVia(std::optional<Via> via);
// The same without a copy: null when it is none that a transaction can use.
const Via* transactionVia(const std::optional<Via>& via);

// Whether two CSeq values have the same number and the same method.
bool isSameCSeq(std::string_view a, std::string_view b);

// Whether an RAck value names the provisional response with this RSeq to the request with this CSeq (RFC 3262, 7.2).
bool acknowledges(std::string_view rack, std::string_view rseq, std::string_view cseq);

// Whether the Event of a NOTIFY is of the subscribed package, and has the subscription's id if that had one.
bool isSubscribedEvent(std::string_view notified, std::string_view subscribed);

}  // namespace vesk
