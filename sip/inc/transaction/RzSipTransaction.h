#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/Export.h"
#include "base/Memory.h"
#include "base/Retire.h"
#include "framework/inc/mirelConfig/MirelTypes.h"
#include "platform/KelNet.h"
#include "sip/inc/connection/IdSource.h"
#include "sip/inc/connection/SipTypes.h"
#include "sip/inc/connection/StackTimer.h"
#include "sip/inc/connection/TextPool.h"

class MirelConfig;

namespace vesk {

// The numbered places of a transaction's timers. The first few are inline, since a transaction seldom runs more timers
// at once.
class TimerSlots {
 public:
  static constexpr std::size_t kCount = 15;

  // Null for an empty slot.
  StackTimer* at(std::size_t slot) { return const_cast<StackTimer*>(std::as_const(*this).at(slot)); }
  const StackTimer* at(std::size_t slot) const {
    if (slot < kInline) return m_inline[slot] ? &*m_inline[slot] : nullptr;
    return m_others[slot - kInline].get();
  }
  // A new timer in an empty slot; null when there is no memory for it.
  StackTimer* fill(std::size_t slot, SipConnection* owner);
  void empty(std::size_t slot);
  // One past the last filled slot: the slots from there on are empty, so a search of the filled ones ends there.
  std::size_t end() const { return m_end; }

 private:
  static constexpr std::size_t kInline = 2;

  std::array<std::optional<StackTimer>, kInline> m_inline;
  std::array<std::unique_ptr<StackTimer>, kCount - kInline> m_others;
  std::uint8_t m_end = 0;
};

}  // namespace vesk

// One RFC 3261 transaction: the identity of its request, its state, where it goes, and its timers. The connection that
// owns it moves the state and acts on expiries; the record only works out the next interval and keeps the running
// timers.
//
// Text getters return the record's own copy, or null when none was set; setters ignore null.
class VESK_API RzSipTransaction : public vesk::Retirable {
 public:
  VESK_TRACKED(kSip);

  // `id` is its slot in the table of `owner`, which is told when a timer expires.
  RzSipTransaction(int id, unsigned short connectionIndex, RZ_SIP_MIREL_ID configId, SipConnection* owner = nullptr);
  ~RzSipTransaction() override;

  // The same, with room for the texts of a typical request inside its own allocation: for a transaction that keeps
  // them to its end, as one of an INVITE does. Null when there is no memory.
  static std::unique_ptr<RzSipTransaction> makeWithTextsInside(int id, unsigned short connectionIndex,
                                                               RZ_SIP_MIREL_ID configId, SipConnection* owner);

  int id() const { return m_id; }
  unsigned short connectionIndex() const { return m_connectionIndex; }
  RZ_SIP_MIREL_ID configId() const { return m_configId; }

  // --- Kind and state ---

  void rzSipSetTransType(RZ_SIP_TRANSACTION_TYPE type) { m_type = type; }
  RZ_SIP_TRANSACTION_TYPE type() const { return m_type; }
  bool isInvite() const { return m_type == RZ_SIP_INVITE_TRANSACTION; }
  void rzSipSetTransactionCategory(RZ_SIP_TRANSACTION_CATEGORY category) { m_category = category; }
  RZ_SIP_TRANSACTION_CATEGORY category() const { return m_category; }
  void rzSipSetTransState(RZ_SIP_TRAN_STATES state) { m_state = state; }
  RZ_SIP_TRAN_STATES state() const { return m_state; }
  // Of a client transaction.
  bool awaitsFinalResponse() const {
    return m_state == RZ_SIP_CALLING_STATE || m_state == RZ_SIP_TRYING_STATE || m_state == RZ_SIP_PROCEEDING_STATE;
  }
  // Of an INVITE that the phone has given up, and whose end its listener has heard of: what comes now is only
  // acknowledged.
  void giveUp() { m_isGivenUp = true; }
  bool isGivenUp() const { return m_isGivenUp; }
  // The last response received (client) or built (server).
  void rzSipSetTransStatusCode(short code) { m_statusCode = code; }
  short statusCode() const { return m_statusCode; }
  // The last response sent.
  void rzSipTransSetLastRespCode(unsigned short code) { m_lastResponseCode = code; }
  unsigned short lastResponseCode() const { return m_lastResponseCode; }

  // --- Timers ---

  // The next interval in ms for this kind and state. Each call advances the back-off.
  unsigned int rzSipCalculateTimerValue();
  // Starts a one-shot timer of an RZ_SIP_TIMER_IDS type, unless fifteen are running.
  void StartTimer(unsigned int ms, int type);
  void StopTimer(int timerId);
  void DeleteTimer(int timerId) { StopTimer(timerId); }
  void DeleteAllTimers();
  // Stops the timer of that type, if there is one.
  void stopTimerOfType(RZ_SIP_TIMER_IDS type) { StopTimer(rzSipGetTimerIDByType(type)); }
  bool hasTimer(RZ_SIP_TIMER_IDS type) const { return rzSipGetTimerIDByType(type) != kNoTimer; }
  // Whether a timer of any of those types runs, in one look at the slots.
  bool hasAnyTimer(std::initializer_list<RZ_SIP_TIMER_IDS> types) const;
  // The id of the timer in a slot, unique in the whole stack; -1 when none runs there.
  int CalculateTimerID(unsigned char slot) const;
  // 1 when this transaction has the timer.
  int rzSipGetTimer(int timerId) const;
  // These two give -1 when there is no such timer.
  int rzSipGetTimerType(int timerId) const;
  int rzSipGetTimerIDByType(int type) const;
  // The stored interval of timers A to K and of the operator timer.
  unsigned int rzSipGetTimerValue(RZ_SIP_TIMER_IDS type) const;
  void ResetTimer(RZ_SIP_TIMER_IDS type, unsigned int ms);
  // The type of the timer whose interval was worked out last.
  void rzSipSetTimerID(int type) { m_currentTimerType = type; }
  void rzSipResetRetransCount() { m_retransmissionCount = 0; }
  // Each reliable provisional response starts again from T1 (RFC 3262, section 3).
  void resetProvisionalBackOff() {
    interval(kTimerR) = 0;
    m_provisionalRepeatsMs = 0;
  }
  // Timer R: the wait for the next repeat of a reliable provisional response, doubling from T1, never past 64 x T1
  // after its first send; 0 once that has passed and the request is to be refused (RFC 3262, section 3).
  std::uint32_t nextProvisionalRepeat(std::uint32_t t1);
  // 0 when the platform refused one of the timers.
  int IsValidTransaction() const;

  // --- The request ---

  void rzSipSetTransBranch(const char* branch);
  void rzSipSetTransBranch(std::string_view branch) { store(m_branch, branch); }
  const char* rzSipGetTransBranchValue() const { return m_branch.data(); }
  std::string_view branch() const { return m_branch; }
  void rzSipSetTransSentByValue(const char* sentBy);
  const char* rzSipGetTransSentByValue() const { return m_sentBy.data(); }
  void rzSipSetTransViaValue(const char* via);
  void rzSipSetTransViaValue(std::string_view text) { store(m_via, text); }
  const char* rzSipGetTransViaValue() const { return m_via.data(); }
  void rzSipSetTransMethod(const char* method);
  void rzSipSetTransMethod(std::string_view text) { store(m_method, text); }
  const char* rzSipGetTransMethod() const { return m_method.data(); }
  bool hasMethod(std::string_view method) const { return m_method.data() && m_method == method; }
  void rzSipSetTransCallID(const char* callId);
  void rzSipSetTransCallID(std::string_view text) { store(m_callId, text); }
  const char* rzSipGetTransCallID() const { return m_callId.data(); }
  void rzSipSetTransEvent(const char* event);
  void rzSipSetTransEvent(std::string_view text) { store(m_event, text); }
  const char* rzSipGetTransEvent() const { return m_event.data(); }
  void rzSipSetTransFromTag(const char* tag);
  void rzSipSetTransFromTag(std::string_view tag) { store(m_fromTag, tag); }
  const char* rzSipGetTransFromTag() const { return m_fromTag.data(); }
  void rzSipSetTransToValue(const char* to);
  void rzSipSetTransToValue(std::string_view text) { store(m_to, text); }
  const char* rzSipGetTransToValue() const { return m_to.data(); }
  void rzSipSetTransCSeq(const char* cseq);
  void rzSipSetTransCSeq(std::string_view text) { store(m_cseq, text); }
  const char* rzSipGetTransCSeq() const { return m_cseq.data(); }
  std::string_view cseq() const { return m_cseq; }

  // The texts of a request that its transaction keeps. One without data is left as it is.
  struct RequestTexts {
    std::string_view via;
    std::string_view branch;
    std::string_view method;
    std::string_view callId;
    std::string_view to;
    std::string_view cseq;
    std::string_view event;
    std::string_view fromTag;
  };
  // Sets each of them as its setter does. The texts that change are sized together first, so that a new transaction
  // keeps them all in one block.
  void keepRequestTexts(const RequestTexts& texts);

  // Frees all texts but branch, sent-by, method, Call-ID and CSeq, which match a repeated request.
  void keepOnlyKey();

  // The ACK that was sent for a 300-699 response; empty when there is none.
  void storeAck(std::string_view text) { m_ack = text; }
  std::string_view storedAck() const { return m_ack; }

  // --- The path ---

  void rzSipSetTransportCode(rzTransportCodes transport) { m_transport = transport; }
  rzTransportCodes transport() const { return m_transport; }
  void rzSipSetRemoteTransPort(int port) { m_remotePort = static_cast<unsigned short>(port); }
  unsigned short rzSipGetRemoteTransPort() const { return m_remotePort; }
  void rzSipSetClientTransPort(int port) { m_localPort = static_cast<unsigned short>(port); }
  unsigned short rzSipGetClientTransPort() const { return m_localPort; }
  void rzSipSetRemoteAddr(const KelNetAddr* address) { m_remoteAddress = *address; }
  const KelNetAddr* rzSipGetRemoteAddr() const { return &m_remoteAddress; }

  // --- The dispatcher's copy of the last message ---

  void rzSipTransSetMsgId(unsigned int id);
  // The next free id of `ids`, bound to the owner.
  void takeNewMessageId(vesk::IdSource& ids) { m_messageId = m_messageIdBinding.bindNext(ids, m_owner); }
  unsigned int messageId() const { return m_messageId; }
  // These two set their flag whatever the argument.
  void rzSipSetTrackPacket(int /*on*/) { m_isTracked = true; }
  void rzSipSetMsgSentStatus(int /*sent*/) { m_wasSent = true; }
  bool isTracked() const { return m_isTracked; }
  bool wasSent() const { return m_wasSent; }

 private:
  static constexpr std::size_t kMaxTimers = vesk::TimerSlots::kCount;

  void onRetired() override;
  void store(std::string_view& field, const char* text, const char* setter, const char* parameter);
  void store(std::string_view& field, std::string_view text);
  // Sets `field` to a text that the pool keeps already.
  void replace(std::string_view& field, std::string_view kept);
  const vesk::StackTimer* findTimer(int timerId) const;
  std::uint32_t& interval(RZ_SIP_TIMER_IDS type) { return m_intervals[static_cast<std::size_t>(type - kTimerA)]; }
  std::uint32_t doubled(RZ_SIP_TIMER_IDS type);
  std::uint32_t backedOff(RZ_SIP_TIMER_IDS type, std::uint32_t limit);
  std::uint32_t chosen(RZ_SIP_TIMER_IDS type, std::uint32_t ms);
  std::uint32_t nextInviteInterval(const MirelConfig& config);
  std::uint32_t nextNonInviteInterval(const MirelConfig& config);
  void readBaseTimers(const MirelConfig& config);

  SipConnection* m_owner;
  int m_id;
  unsigned short m_connectionIndex;
  RZ_SIP_MIREL_ID m_configId;

  RZ_SIP_TRANSACTION_TYPE m_type = kNoTransactionType;
  RZ_SIP_TRANSACTION_CATEGORY m_category = kNoTransactionCategory;
  RZ_SIP_TRAN_STATES m_state = RZ_SIP_INITIAL_STATE;
  short m_statusCode = 0;
  unsigned short m_lastResponseCode = 0;

  vesk::TimerSlots m_timers;
  std::array<std::uint32_t, kTimerKalon - kTimerA + 1> m_intervals{};
  std::uint32_t m_t1 = 0;
  std::uint32_t m_t2 = 0;
  std::uint32_t m_t4 = 0;
  int m_currentTimerType = kTimerUnset;
  unsigned int m_retransmissionCount = 0;
  // The waits of Timer R so far.
  std::uint32_t m_provisionalRepeatsMs = 0;

  // Views of texts followed by a NUL; one that is not set has no data, so that its getter gives null.
  vesk::TextPool m_texts;  // holds the following
  std::string_view m_branch;
  std::string_view m_sentBy;
  std::string_view m_via;
  std::string_view m_method;
  std::string_view m_callId;
  std::string_view m_fromTag;
  std::string_view m_event;
  std::string_view m_to;
  std::string_view m_cseq;
  std::string m_ack;

  rzTransportCodes m_transport = kTransportUnknown;
  KelNetAddr m_remoteAddress{};
  unsigned short m_remotePort = 0;
  unsigned short m_localPort = 0;

  std::uint32_t m_messageId = 0;
  vesk::IdBinding m_messageIdBinding;
  bool m_isTracked = false;
  bool m_wasSent = false;
  bool m_isGivenUp = false;
};
