#pragma once

#include <vector>

#include "framework/inc/maf/SingletonAccessor.h"

class MafMessage;

// Decides which delivered messages are traced in the log. The first of these kinds of rule that is in use decides
// alone: destination ports, source ports, single messages, whole protocols; inclusions before exclusions within each
// kind. Without any rule every message is traced.
//
// Adding a rule answers 0, or 1 when it is refused. Each list holds five rules.
class VESK_API MafTraceFilter : public RzSingletonBaseClass {
 public:
  enum FilterSrcDst : int { kSource = 0, kDestination = 1 };

  // In place of a message id: the whole protocol. Refused once there is a rule for a single message.
  static constexpr signed char kAny = -1;

  int IncludePort(FilterSrcDst which, signed char port);
  int ExcludePort(FilterSrcDst which, signed char port);
  int IncludeProtoMessage(signed char protocol, signed char messageId);
  int ExcludeProtoMessage(signed char protocol, signed char messageId);

  // 1 when the message is to be traced, else 0.
  int Pass(const MafMessage* message) const;
  void TraceMessage(const MafMessage* message) const;

 private:
  struct ProtocolRule {
    signed char protocol;
    signed char messageId;

    bool operator==(const ProtocolRule&) const = default;
  };

  struct Rules {
    std::vector<signed char> destinationPorts;
    std::vector<signed char> sourcePorts;
    std::vector<ProtocolRule> protocols;
    bool namesMessages = false;
  };

  static int addPort(Rules& rules, FilterSrcDst which, signed char port);
  int addProtocol(Rules& rules, ProtocolRule rule) const;

  Rules m_included;
  Rules m_excluded;
};

class MafTraceFilter_SO : public vesk::SingletonAccessor<MafTraceFilter, vesk::kTraceFilterSlot> {};
