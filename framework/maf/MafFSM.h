#pragma once

#include <array>
#include <cstdint>

#include "framework/inc/maf/MafIds.h"
#include "framework/maf/MafActiveObject.h"

// An active object that is a table-driven state machine. The analyzer of a message's protocol turns the message into an
// event; then the handler of each state and event runs in turn, until one answers kDone. Analyzers and handlers choose
// the next state and event. The derived class numbers them as it likes, and enters those numbers in the tables.
class VESK_API MafFSM : public MafActiveObject {
 public:
  static constexpr signed char kMaxStates = 16;
  static constexpr signed char kMaxEvents = 50;

  // What analyzers and handlers answer. Any other value is a failure too, but is not reported as an assertion.
  static constexpr int kContinue = 0;
  static constexpr int kDone = 1;
  static constexpr int kFailure = 2;

  // The tag is only kept for the derived class.
  MafFSM(signed char stateCount, signed char eventCount, signed char tag);

  // 0 when an analyzer or handler has answered kDone, else 1.
  int ProcessMessage(MafMessage& message) override;
  int CanBeDeleted() override { return m_state == 0; }

  virtual int HandleStateEvent(int handler) = 0;
  virtual int AnalyzeMessage(int analyzer) = 0;

 protected:
  // An entry that lies outside its table is reported and ignored.
  void setAnalyzer(signed char protocol, uint8_t analyzer);
  void setHandler(signed char state, signed char event, uint8_t handler);

  void setNextState(signed char state) { m_nextState = state; }
  void setNextEvent(signed char event) { m_nextEvent = event; }
  signed char currentState() const { return m_state; }
  signed char currentEvent() const { return m_event; }
  MafMessage* currentMessage() const { return m_message; }
  signed char tag() const { return m_tag; }

 private:
  static constexpr uint8_t kNoEntry = 0xFF;

  bool inBounds(signed char state, signed char event) const;
  int runAnalyzer(signed char protocol);
  int runHandler();
  int advance(int result);

  std::array<uint8_t, vesk::kProtocolCount> m_analyzers;
  std::array<std::array<uint8_t, kMaxEvents>, kMaxStates> m_handlers;
  MafMessage* m_message = nullptr;
  signed char m_state = 0;
  signed char m_nextState = 0;
  signed char m_event = 0;
  signed char m_nextEvent = 0;
  signed char m_stateCount;
  signed char m_eventCount;
  signed char m_tag;
};
