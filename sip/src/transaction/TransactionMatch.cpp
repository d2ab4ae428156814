/*
 * Compares the header fields that tie a SIP message to a transaction or subscription. Transport
 * names become codes first, and a Via whose transport is neither UDP nor TCP is treated as no Via
 * at all.
 */
#include "sip/inc/transaction/TransactionMatch.h"

#include "base/Text.h"

namespace vesk {
namespace {

rzTransportCodes transportNamed(std::string_view token) {
  if (equalsIgnoreCase(token, "UDP")) return kTransportUdp;
  return equalsIgnoreCase(token, "TCP") ? kTransportTcp : kTransportUnknown;
}

}  // namespace

rzTransportCodes transportOfVia(std::string_view via) {
  const auto protocol = readSentProtocol(via);
  return protocol ? transportNamed(protocol->transport) : kTransportUnknown;
}

rzTransportCodes transportOf(const Via& via) { return transportNamed(via.transport); }

std::optional<Via> readTransactionVia(std::string_view via) { return asTransactionVia(readVia(via)); }

std::optional<Via> asTransactionVia(std::optional<Via> via) {
  if (!transactionVia(via)) return std::nullopt;
  return via;
}

// The pointer leads into the caller's optional, so it is valid only while that object lives and
// keeps its value.
const Via* transactionVia(const std::optional<Via>& via) {
  return via && transportNamed(via->transport) != kTransportUnknown ? &*via : nullptr;
}

bool isSameCSeq(std::string_view a, std::string_view b) {
  // Equal texts match without being parsed, but two empty ones, as from absent headers, do not.
  if (a == b) return !a.empty();
  const auto first = readCSeq(a);
  const auto second = readCSeq(b);
  return first && second && first->number == second->number && first->method == second->method;
}

bool acknowledges(std::string_view rack, std::string_view rseq, std::string_view cseq) {
  rack = trim(rack);
  const std::string_view digits = leadingDigits(rack);
  const auto number = readDecimal(digits);
  // For "776656 1 INVITE" the digits 776656 must equal the RSeq and "1 INVITE" the CSeq. Testing
  // number first matters, since two unreadable numbers would compare equal.
  return number && number == readDecimal(trim(rseq)) && isSameCSeq(trim(rack.substr(digits.size())), cseq);
}

bool isSubscribedEvent(std::string_view notified, std::string_view subscribed) {
  // Of the parameters only "id" tells subscriptions apart (RFC 6665, 8.2.1).
  const std::string_view id = parameterValue(subscribed, "id");
  return withoutParameters(notified) == withoutParameters(subscribed) &&
         (id.empty() || parameterValue(notified, "id") == id);
}

}  // namespace vesk
