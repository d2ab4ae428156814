/*
 * Holds lists of ports and protocols to include or exclude and checks messages against them before
 * they are written to the trace log. The Include and Exclude methods fill two sets of rules of the
 * same shape. Pass looks for the first kind of rule in use and lets it decide, and TraceMessage
 * logs what passes.
 */
#include "framework/maf/MafTraceFilter.h"

#include <algorithm>

#include "base/Log.h"
#include "framework/maf/MafMessage.h"

using namespace vesk;

namespace {

constexpr size_t kMaxRules = 5;

template <class Rule>
int append(std::vector<Rule>& rules, Rule rule) {
  // The limit holds for each list by itself. Duplicates are not looked for, so a repeated rule
  // takes up another of the five places.
  if (rules.size() == kMaxRules) return kMafFailed;
  rules.push_back(rule);
  return kMafOk;
}

template <class Rule>
bool lists(const std::vector<Rule>& rules, Rule rule) {
  return std::find(rules.begin(), rules.end(), rule) != rules.end();
}

}  // namespace

int MafTraceFilter::IncludePort(FilterSrcDst which, signed char port) { return addPort(m_included, which, port); }

int MafTraceFilter::ExcludePort(FilterSrcDst which, signed char port) { return addPort(m_excluded, which, port); }

int MafTraceFilter::IncludeProtoMessage(signed char protocol, signed char messageId) {
  return addProtocol(m_included, {protocol, messageId});
}

int MafTraceFilter::ExcludeProtoMessage(signed char protocol, signed char messageId) {
  return addProtocol(m_excluded, {protocol, messageId});
}

int MafTraceFilter::addPort(Rules& rules, FilterSrcDst which, signed char port) {
  return append(which == kSource ? rules.sourcePorts : rules.destinationPorts, port);
}

int MafTraceFilter::addProtocol(Rules& rules, ProtocolRule rule) const {
  const bool wholeProtocol = rule.messageId == kAny;
  // The wildcard works for the message id only, so a rule with protocol -1 is refused.
  if (rule.protocol == kAny) return kMafFailed;
  // Both sets are checked: once message 7 of protocol 4 is included, excluding the whole of
  // protocol 4 is refused as well.
  if (wholeProtocol && (m_included.namesMessages || m_excluded.namesMessages)) return kMafFailed;
  if (append(rules.protocols, rule) != kMafOk) return kMafFailed;
  // Set only after the rule has been stored, so a full list changes nothing. A whole-protocol rule
  // can't clear a mark that was true, because the check above has refused it by then.
  rules.namesMessages = !wholeProtocol;
  return kMafOk;
}

int MafTraceFilter::Pass(const MafMessage* message) const {
  if (!message) return 0;
  // The first list in use gives the final answer. With destination 3 included and source 5
  // excluded, a message from 5 to 3 passes, because the source rule is not reached.
  if (!m_included.destinationPorts.empty()) return lists(m_included.destinationPorts, message->destinationPort());
  if (!m_excluded.destinationPorts.empty()) return !lists(m_excluded.destinationPorts, message->destinationPort());
  if (!m_included.sourcePorts.empty()) return lists(m_included.sourcePorts, message->sourcePort());
  if (!m_excluded.sourcePorts.empty()) return !lists(m_excluded.sourcePorts, message->sourcePort());

  const ProtocolRule thisMessage{message->GetProtoId(), message->messageId()};
  if (m_included.namesMessages) return lists(m_included.protocols, thisMessage);
  if (m_excluded.namesMessages) return !lists(m_excluded.protocols, thisMessage);

  // With kAny as its id, the key for a message of protocol 4 equals the rule {4, -1}, whatever the
  // message's own id is.
  const ProtocolRule itsProtocol{message->GetProtoId(), kAny};
  if (!m_included.protocols.empty()) return lists(m_included.protocols, itsProtocol);
  // Without rules this list is empty and nothing is found in it, so the message passes.
  return !lists(m_excluded.protocols, itsProtocol);
}

void MafTraceFilter::TraceMessage(const MafMessage* message) const {
  // The log level is asked first, which saves the search through the rules when nothing would be
  // written.
  if (!isLogged(kKelLogTrace) || !Pass(message)) return;
  MAF_TRACE("Src port->Dst Port| %d->%d", message->sourcePort(), message->destinationPort());
  MAF_TRACE("ProtoId:MsgId| %d:%d", message->GetProtoId(), message->messageId());
}
