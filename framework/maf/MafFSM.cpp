#include "framework/maf/MafFSM.h"

#include <algorithm>

#include "framework/maf/MafErrorHandler.h"
#include "framework/maf/MafMessage.h"

using namespace vesk;

namespace {

bool isProtocol(signed char protocol) { return protocol >= 0 && protocol < kProtocolCount; }

}  // namespace

MafFSM::MafFSM(signed char stateCount, signed char eventCount, signed char tag)
    : m_stateCount(std::min(stateCount, kMaxStates)), m_eventCount(std::min(eventCount, kMaxEvents)), m_tag(tag) {
  m_analyzers.fill(kNoEntry);
  for (auto& row : m_handlers) row.fill(kNoEntry);
}

void MafFSM::setAnalyzer(signed char protocol, uint8_t analyzer) {
  if (isProtocol(protocol)) {
    m_analyzers[protocol] = analyzer;
  } else {
    MAF_ASSERT_FAILURE();
  }
}

void MafFSM::setHandler(signed char state, signed char event, uint8_t handler) {
  if (inBounds(state, event)) {
    m_handlers[state][event] = handler;
  } else {
    MAF_ASSERT_FAILURE();
  }
}

int MafFSM::ProcessMessage(MafMessage& message) {
  m_message = &message;
  int result = runAnalyzer(message.GetProtoId());
  while (result == kContinue && inBounds(m_state, m_event)) result = runHandler();

  if (result == kContinue) MAF_ERROR("MafFSM::ProcessMessage - state and events are not within bounds");
  if (result == kFailure) MAF_ASSERT_FAILURE();
  return result == kDone ? kMafOk : kMafFailed;
}

bool MafFSM::inBounds(signed char state, signed char event) const {
  return state >= 0 && state < m_stateCount && event >= 0 && event < m_eventCount;
}

int MafFSM::runAnalyzer(signed char protocol) {
  if (!isProtocol(protocol)) {
    MAF_ERROR("MafFSM::ProcessMessage - invalid protocol id");
    return kFailure;
  }
  if (m_analyzers[protocol] == kNoEntry) {
    MAF_ERROR("MafFSM::ProcessMessage - no message analyzer was found");
    return kFailure;
  }
  return advance(AnalyzeMessage(m_analyzers[protocol]));
}

int MafFSM::runHandler() {
  const uint8_t handler = m_handlers[m_state][m_event];
  if (handler == kNoEntry) {
    MAF_ERROR("MafFSM::ProcessMessage - no event handler based on state and event was found");
    return kFailure;
  }
  return advance(HandleStateEvent(handler));
}

int MafFSM::advance(int result) {
  m_state = m_nextState;
  m_event = m_nextEvent;
  return result;
}
