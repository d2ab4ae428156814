#include "sip/inc/transaction/ResponseLists.h"

#include <algorithm>
#include <utility>

#include "sip/inc/transaction/SipClientConnection.h"

// A connection that ends takes itself out of these lists, so each list lets go of it before it ends.

namespace vesk {

ResponseQueue::ResponseQueue() = default;
ResponseQueue::~ResponseQueue() = default;

void ResponseQueue::push(Owned<SipClientConnection> child) {
  SipClientConnection* connection = child.get();
  makeRoom();
  m_entries.push_back({connection, std::move(child)});
}

void ResponseQueue::pushBorrowed(SipClientConnection& connection) {
  makeRoom();
  m_entries.push_back({&connection, nullptr});
}

void ResponseQueue::makeRoom() {
  if (m_entries.capacity() == 0) m_entries.reserve(kUsualResponses);
}

bool ResponseQueue::contains(const SipClientConnection* connection) const {
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [&](const Entry& entry) { return entry.connection == connection; });
}

Owned<SipClientConnection> ResponseQueue::take(const SipClientConnection* connection) {
  const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const Entry& entry) { return entry.connection == connection; });
  if (found == m_entries.end()) return nullptr;
  Owned<SipClientConnection> ownership = std::move(found->ownership);
  m_entries.erase(found);
  return ownership;
}

void ResponseQueue::endAll() { const auto ending = std::exchange(m_entries, {}); }

ForkList::ForkList() = default;
ForkList::~ForkList() = default;

void ForkList::add(Owned<SipClientConnection> fork) { m_forks.push_back(std::move(fork)); }

Owned<SipClientConnection> ForkList::take(const SipClientConnection* fork) {
  const auto found =
      std::find_if(m_forks.begin(), m_forks.end(), [&](const auto& listed) { return listed.get() == fork; });
  if (found == m_forks.end()) return nullptr;
  Owned<SipClientConnection> ownership = std::move(*found);
  m_forks.erase(found);
  return ownership;
}

// The answers are remembered in the order of their ends, each for as long as the others, so the ones whose repeats
// have ended are the oldest.
void ForkList::rememberEndedAnswer(std::string_view toTag, std::uint64_t now, std::uint64_t repeatsLastMs) {
  const auto firstLive = std::find_if(m_endedAnswers.begin(), m_endedAnswers.end(),
                                      [&](const EndedAnswer& ended) { return ended.repeatsEndAt > now; });
  m_endedAnswers.erase(m_endedAnswers.begin(), firstLive);
  if (m_endedAnswers.size() >= kMaxEndedAnswers) m_endedAnswers.erase(m_endedAnswers.begin());
  m_endedAnswers.push_back({std::string(toTag), now + repeatsLastMs});
}

bool ForkList::hasEndedAnswer(std::string_view toTag) const {
  return std::any_of(m_endedAnswers.begin(), m_endedAnswers.end(),
                     [&](const EndedAnswer& ended) { return ended.toTag == toTag; });
}

void ForkList::clear() { const auto ending = std::exchange(m_forks, {}); }

SipClientConnection* ForkList::findByDialog(SipConnection& message) const {
  for (const auto& fork : m_forks) {
    SipDialog* dialog = fork->rzSipGetActiveDialog();
    if (dialog && dialog->rzSipIsSameDialog(&message)) return fork.get();
  }
  return nullptr;
}

}  // namespace vesk
