#include "sip/inc/transaction/RzSipTransaction.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "base/Log.h"
#include "base/Memory.h"
#include "base/Text.h"
#include "framework/mirel/MirelConfig.h"
#include "sip/inc/stack/VeskSipLib.h"

namespace {

constexpr std::uint32_t kTimerDInterval = 130000;
constexpr std::uint32_t kIntervalWithoutRule = 1048576;
// Holds the texts that identify a typical request.
constexpr std::size_t kIdentityBytes = 224;
// The texts of RzSipTransaction::RequestTexts.
constexpr std::size_t kRequestTexts = 8;

// Whether a stored text is set and already reads `text`.
bool isSame(std::string_view field, std::string_view text) { return field.data() && field == text; }

constexpr bool hasStoredValue(RZ_SIP_TIMER_IDS type) {
  return (type >= kTimerA && type <= kTimerK) || type == kTimerKalon;
}

}  // namespace

namespace vesk {

StackTimer* TimerSlots::fill(std::size_t slot, SipConnection* owner) {
  StackTimer* filled =
      slot < kInline ? &m_inline[slot].emplace(owner) : (m_others[slot - kInline] = make<StackTimer>(owner)).get();
  if (filled) m_end = static_cast<std::uint8_t>(std::max<std::size_t>(m_end, slot + 1));
  return filled;
}

void TimerSlots::empty(std::size_t slot) {
  if (slot < kInline) {
    m_inline[slot].reset();
  } else {
    m_others[slot - kInline].reset();
  }
  while (m_end > 0 && !at(m_end - 1)) --m_end;
}

}  // namespace vesk

RzSipTransaction::RzSipTransaction(int id, unsigned short connectionIndex, RZ_SIP_MIREL_ID configId,
                                   SipConnection* owner)
    : m_owner(owner), m_id(id), m_connectionIndex(connectionIndex), m_configId(configId) {
  if (const MirelConfig* config = MirelConfig_SO::Instance()) readBaseTimers(*config);
  SIP_TRACE("RzSipTransaction::RzSipTransaction | Creating new Transaction Id = %d This = %x", m_id, this);
}

std::unique_ptr<RzSipTransaction> RzSipTransaction::makeWithTextsInside(int id, unsigned short connectionIndex,
                                                                        RZ_SIP_MIREL_ID configId,
                                                                        SipConnection* owner) {
  void* block = vesk::allocate(vesk::MemoryCategory::kSip, sizeof(RzSipTransaction) + kIdentityBytes,
                               vesk::AllocationSite(__PRETTY_FUNCTION__, 0));
  if (!block) return nullptr;
  // The block begins with the transaction, so the operator delete of its class frees the whole of it.
  auto* made = ::new (block) RzSipTransaction(id, connectionIndex, configId, owner);
  made->m_texts.reserve(std::span(static_cast<char*>(block) + sizeof(RzSipTransaction), kIdentityBytes));
  return std::unique_ptr<RzSipTransaction>(made);
}

RzSipTransaction::~RzSipTransaction() {
  SIP_TRACE("RzSipTransaction::~RzSipTransaction | ID = %d This = %x", m_id, this);
}

void RzSipTransaction::onRetired() {
  DeleteAllTimers();
  m_messageIdBinding.release();
}

void RzSipTransaction::rzSipTransSetMsgId(unsigned int id) {
  m_messageId = id;
  if (VeskSipLib* stack = VeskSipLib_SO::Instance()) m_messageIdBinding.bind(stack->ids(), id, m_owner);
}

void RzSipTransaction::readBaseTimers(const MirelConfig& config) {
  const MirelConfig::BaseTimers timers = config.GetBaseTimers(m_configId);
  m_t1 = timers.t1;
  m_t2 = timers.t2;
  m_t4 = timers.t4;
}

unsigned int RzSipTransaction::rzSipCalculateTimerValue() {
  const MirelConfig* config = MirelConfig_SO::Instance();
  if (!config) {
    SIP_SERIOUS("RzSipTransaction::rzSipCalculateTimerValue | Critical member NULL");
    return 0;
  }
  if (m_t1 == 0) readBaseTimers(*config);
  return isInvite() ? nextInviteInterval(*config) : nextNonInviteInterval(*config);
}

std::uint32_t RzSipTransaction::nextInviteInterval(const MirelConfig& config) {
  switch (m_state) {
    case RZ_SIP_CALLING_STATE:
      if (m_retransmissionCount == 0) interval(kTimerB) = config.GetTimerB(m_configId);
      return backedOff(kTimerA, interval(kTimerB));
    case RZ_SIP_TRYING_STATE:
      return doubled(kTimerAnswered);
    case RZ_SIP_PROCEEDING_STATE:
      SIP_TRACE("RzSipTransaction::rzSipCalculateTimerValue|RZ_SIP_PROCEEDING_STATE");
      return doubled(kTimerR);
    case RZ_SIP_COMPLETED_STATE:
      if (m_category == kServerTransaction) return doubled(kTimerG);
      if (m_category == kClientTransaction) return chosen(kTimerD, kTimerDInterval);
      [[fallthrough]];
    default:
      SIP_TRACE("RzSipTransaction::rzSipCalculateTimerValue|default in RZ_SIP_INVITE_TRANSACTION");
      return kIntervalWithoutRule;
  }
}

std::uint32_t RzSipTransaction::nextNonInviteInterval(const MirelConfig& config) {
  switch (m_state) {
    case RZ_SIP_TRYING_STATE:
      if (m_retransmissionCount == 0) {
        const std::uint32_t configured = hasMethod("REGISTER") ? config.GetTimerF(m_configId) : 0;
        interval(kTimerF) = configured != 0 ? configured : vesk::kTimeoutFactor * m_t1;
      }
      return backedOff(kTimerE, m_t2);
    case RZ_SIP_PROCEEDING_STATE:
      return chosen(kTimerE, m_currentTimerType == kTimerE ? m_t2 : interval(kTimerE));
    case RZ_SIP_COMPLETED_STATE:
      return chosen(kTimerK, m_t4);
    default:
      SIP_TRACE("RzSipTransaction::rzSipCalculateTimerValue|default in Non-Invite Transaction");
      return kIntervalWithoutRule;
  }
}

// T1, and from then on twice the last.
std::uint32_t RzSipTransaction::doubled(RZ_SIP_TIMER_IDS type) {
  std::uint32_t& ms = interval(type);
  ms = ms == 0 ? m_t1 : 2 * ms;
  return ms;
}

std::uint32_t RzSipTransaction::nextProvisionalRepeat(std::uint32_t t1) {
  const std::uint32_t limit = vesk::kTimeoutFactor * t1;
  if (m_provisionalRepeatsMs >= limit) return 0;
  std::uint32_t& ms = interval(kTimerR);
  ms = std::min(ms == 0 ? t1 : 2 * ms, limit - m_provisionalRepeatsMs);
  m_provisionalRepeatsMs += ms;
  return ms;
}

// The same up to a limit, starting again when the retransmission count has been reset.
std::uint32_t RzSipTransaction::backedOff(RZ_SIP_TIMER_IDS type, std::uint32_t limit) {
  const bool isFirst = m_retransmissionCount++ == 0;
  return chosen(type, isFirst ? m_t1 : std::min(2 * interval(type), limit));
}

std::uint32_t RzSipTransaction::chosen(RZ_SIP_TIMER_IDS type, std::uint32_t ms) {
  m_currentTimerType = type;
  interval(type) = ms;
  return ms;
}

unsigned int RzSipTransaction::rzSipGetTimerValue(RZ_SIP_TIMER_IDS type) const {
  if (hasStoredValue(type)) return m_intervals[static_cast<std::size_t>(type - kTimerA)];
  SIP_TRACE("RzSipTransaction::rzSipGetTimerValue | Unknown Timer Id");
  return 0;
}

void RzSipTransaction::ResetTimer(RZ_SIP_TIMER_IDS type, unsigned int ms) {
  if (hasStoredValue(type)) interval(type) = ms;
}

void RzSipTransaction::StartTimer(unsigned int ms, int type) {
  std::size_t slot = 0;
  while (slot < m_timers.end() && m_timers.at(slot)) ++slot;
  if (slot == kMaxTimers || isRetired()) return;

  SIP_TRACE("StartTimer %d", slot);
  vesk::StackTimer* timer = m_timers.fill(slot, m_owner);
  if (!timer) {
    SIP_SERIOUS("RzSipTransaction::StartTimer | New failed");
    return;
  }
  if (timer->StartTimer(ms) != vesk::kMafOk) {
    // The timer keeps its slot, which is how IsValidTransaction learns of the failure.
    SIP_SERIOUS("RzSipTransaction::StartTimer | Timer allocation failed");
    timer->SetTimerID(kNoTimer);
    timer->SetTimerType(kNoTimer);
    return;
  }
  timer->SetTimerType(type);
  SIP_TRACE("StartTimer ID: %d", timer->GetTimerID());
  SIP_TRACE("StartTimer Value: %u", ms);
  SIP_TRACE("StartTimer Type: %d", type);
}

void RzSipTransaction::StopTimer(int timerId) {
  if (timerId == kNoTimer) return;
  for (std::size_t slot = 0; slot < m_timers.end(); ++slot) {
    const vesk::StackTimer* timer = m_timers.at(slot);
    if (!timer || timer->GetTimerID() != timerId) continue;
    SIP_TRACE("Stop Timer %d", timerId);
    m_timers.empty(slot);
    return;
  }
}

void RzSipTransaction::DeleteAllTimers() {
  for (std::size_t slot = 0; slot < m_timers.end(); ++slot) {
    const vesk::StackTimer* timer = m_timers.at(slot);
    if (!timer) continue;
    if (timer->isTimerRunning()) SIP_TRACE("Stop Timer %d", slot);
    m_timers.empty(slot);
  }
}

const vesk::StackTimer* RzSipTransaction::findTimer(int timerId) const {
  for (std::size_t slot = 0; slot < m_timers.end(); ++slot) {
    const vesk::StackTimer* timer = m_timers.at(slot);
    if (timer && timer->GetTimerID() == timerId) return timer;
  }
  return nullptr;
}

int RzSipTransaction::CalculateTimerID(unsigned char slot) const {
  const vesk::StackTimer* timer = slot < kMaxTimers ? m_timers.at(slot) : nullptr;
  return timer ? timer->GetTimerID() : kNoTimer;
}

int RzSipTransaction::rzSipGetTimer(int timerId) const { return findTimer(timerId) ? 1 : 0; }

int RzSipTransaction::rzSipGetTimerType(int timerId) const {
  const vesk::StackTimer* timer = findTimer(timerId);
  return timer ? timer->timerType() : kNoTimer;
}

int RzSipTransaction::rzSipGetTimerIDByType(int type) const {
  for (std::size_t slot = 0; slot < m_timers.end(); ++slot) {
    const vesk::StackTimer* timer = m_timers.at(slot);
    if (timer && timer->timerType() == type) return timer->GetTimerID();
  }
  return kNoTimer;
}

bool RzSipTransaction::hasAnyTimer(std::initializer_list<RZ_SIP_TIMER_IDS> types) const {
  for (std::size_t slot = 0; slot < m_timers.end(); ++slot) {
    const vesk::StackTimer* timer = m_timers.at(slot);
    if (timer && std::find(types.begin(), types.end(), timer->timerType()) != types.end()) return true;
  }
  return false;
}

int RzSipTransaction::IsValidTransaction() const {
  for (std::size_t slot = 0; slot < kMaxTimers && m_timers.at(slot); ++slot) {
    if (m_timers.at(slot)->timerType() == kNoTimer) {
      SIP_SERIOUS("RzSipTransaction::StartTimer | Timer allocation failed");
      return 0;
    }
  }
  return 1;
}

void RzSipTransaction::store(std::string_view& field, const char* text, const char* setter, const char* parameter) {
  if (text) {
    store(field, text);
  } else {
    SIP_TRACE("RzSipTransaction::%s | %s is NULL", setter, parameter);
  }
}

void RzSipTransaction::store(std::string_view& field, std::string_view text) {
  if (isSame(field, text)) return;
  m_texts.reserve(kIdentityBytes);
  replace(field, m_texts.keep(text));
}

void RzSipTransaction::replace(std::string_view& field, std::string_view kept) {
  if (const std::string_view replaced = std::exchange(field, kept); replaced.data()) m_texts.release(replaced);
}

void RzSipTransaction::keepRequestTexts(const RequestTexts& texts) {
  const std::array<std::pair<std::string_view*, std::string_view>, kRequestTexts> fields{{
      {&m_via, texts.via},
      {&m_branch, texts.branch},
      {&m_method, texts.method},
      {&m_callId, texts.callId},
      {&m_to, texts.to},
      {&m_cseq, texts.cseq},
      {&m_event, texts.event},
      {&m_fromTag, texts.fromTag},
  }};
  const auto changes = [](const std::string_view field, const std::string_view text) {
    return text.data() && !isSame(field, text);
  };
  std::size_t bytes = 0;
  for (const auto& [field, text] : fields) {
    if (changes(*field, text)) bytes += text.size() + 1;
  }
  if (bytes == 0) return;
  m_texts.reserve(std::max(bytes, kIdentityBytes));
  // Without room for them all in its block, the pool keeps them one by one. A text given may view one that is
  // replaced, so those go only when all are copied.
  char* room = m_texts.roomInBlock(bytes);
  std::array<std::string_view, kRequestTexts> replaced;
  std::size_t replacedCount = 0;
  for (const auto& [field, text] : fields) {
    if (!changes(*field, text)) continue;
    std::string_view kept;
    if (room) {
      room[text.copy(room, text.size())] = '\0';
      kept = {room, text.size()};
      room += text.size() + 1;
    } else {
      kept = m_texts.keep(text);
    }
    if (field->data()) replaced[replacedCount++] = *field;
    *field = kept;
  }
  for (std::size_t i = 0; i < replacedCount; ++i) m_texts.release(replaced[i]);
}

void RzSipTransaction::keepOnlyKey() {
  const std::array key{&m_branch, &m_sentBy, &m_method, &m_callId, &m_cseq};
  std::size_t bytes = 0;
  for (const std::string_view* field : key) bytes += field->data() ? field->size() + 1 : 0;
  vesk::TextPool kept;
  kept.reserve(bytes);
  for (std::string_view* field : key) {
    if (field->data()) *field = kept.keep(*field);
  }
  m_texts = std::move(kept);
  m_via = m_fromTag = m_event = m_to = {};
  m_ack.clear();
  m_ack.shrink_to_fit();
}

void RzSipTransaction::rzSipSetTransSentByValue(const char* sentBy) {
  if (sentBy) {
    store(m_sentBy, sentBy);
  } else {
    SIP_ERROR("RzSipTransaction::rzSipSetTransSentByValue | ");
  }
}

void RzSipTransaction::rzSipSetTransBranch(const char* branch) { store(m_branch, branch, __func__, "n_pBranchVal"); }
void RzSipTransaction::rzSipSetTransViaValue(const char* via) { store(m_via, via, __func__, "n_pViaValue"); }
void RzSipTransaction::rzSipSetTransMethod(const char* method) { store(m_method, method, __func__, "n_pMethodName"); }
void RzSipTransaction::rzSipSetTransCallID(const char* callId) { store(m_callId, callId, __func__, "n_pCallID"); }
void RzSipTransaction::rzSipSetTransEvent(const char* event) { store(m_event, event, __func__, "n_pEvent"); }
void RzSipTransaction::rzSipSetTransFromTag(const char* tag) { store(m_fromTag, tag, __func__, "n_pFromTag"); }
void RzSipTransaction::rzSipSetTransToValue(const char* to) { store(m_to, to, __func__, "n_pToStr"); }
void RzSipTransaction::rzSipSetTransCSeq(const char* cseq) { store(m_cseq, cseq, __func__, "n_pCSeq"); }
