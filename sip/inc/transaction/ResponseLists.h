#pragma once

// The two lists through which a main client connection owns the connections that its responses arrive in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Retire.h"

class SipClientConnection;
class SipConnection;

namespace vesk {

// The responses that the application has not yet received, oldest first.
class ResponseQueue {
 public:
  ResponseQueue();
  ~ResponseQueue();

  void push(Owned<SipClientConnection> child);
  // For a connection that has another owner: a fork, or the main connection when it shows a pseudo status.
  void pushBorrowed(SipClientConnection& connection);

  // Null when the queue is empty.
  SipClientConnection* oldest() const { return m_entries.empty() ? nullptr : m_entries.front().connection; }
  SipClientConnection* newest() const { return m_entries.empty() ? nullptr : m_entries.back().connection; }
  bool contains(const SipClientConnection* connection) const;

  // Takes the oldest entry of the connection out, and hands over whatever ownership the queue had.
  Owned<SipClientConnection> take(const SipClientConnection* connection);
  void clear() {
    // Nothing to end and no room to give back, which is the usual case, needs no call.
    if (!isUnused()) endAll();
  }
  // Nothing has been queued since the queue was made or last cleared.
  bool isUnused() const { return m_entries.capacity() == 0; }

 private:
  struct Entry {
    SipClientConnection* connection;
    Owned<SipClientConnection> ownership;
  };
  // A request to which responses come at all mostly has a provisional response or two and a final one before the
  // application takes them, so the queue grows in one step.
  static constexpr std::size_t kUsualResponses = 4;

  void makeRoom();
  void endAll();

  std::vector<Entry> m_entries;
};

// One connection for each dialog that an INVITE has brought about, oldest first.
class ForkList {
 public:
  static constexpr std::size_t kMaxForks = 10;
  // Room beyond kMaxForks that only a 2xx may take, so that an answer is taken also when every fork is early.
  static constexpr std::size_t kAnswerSlots = 1;
  // How many of the answers that the stack has ended itself are remembered at most, to tell their repeats. Each one is
  // remembered until its repeats end; a peer that makes more dialogs than this within that time has the oldest one
  // forgotten first, whose repeat then gets one more BYE (answered with 481), so that no peer can grow the memory.
  static constexpr std::size_t kMaxEndedAnswers = 64;

  ForkList();
  ~ForkList();

  void add(Owned<SipClientConnection> fork);
  // Null when the connection is not listed.
  Owned<SipClientConnection> take(const SipClientConnection* fork);
  void clear();

  std::size_t size() const { return m_forks.size(); }
  bool isFull() const { return size() >= kMaxForks; }
  bool hasRoomForAnswer() const { return size() < kMaxForks + kAnswerSlots; }
  // By the To tag of the answer, from `now` (in milliseconds) until its repeats end. Every answer of the list lasts
  // as long.
  void rememberEndedAnswer(std::string_view toTag, std::uint64_t now, std::uint64_t repeatsLastMs);
  bool hasEndedAnswer(std::string_view toTag) const;
  void forgetEndedAnswers() { m_endedAnswers.clear(); }
  SipClientConnection* oldest() const { return m_forks.empty() ? nullptr : m_forks.front().get(); }
  // The fork whose dialog the message belongs to, or null.
  SipClientConnection* findByDialog(SipConnection& message) const;

  auto begin() const { return m_forks.begin(); }
  auto end() const { return m_forks.end(); }

 private:
  struct EndedAnswer {
    std::string toTag;
    std::uint64_t repeatsEndAt;
  };

  std::vector<Owned<SipClientConnection>> m_forks;
  std::vector<EndedAnswer> m_endedAnswers;  // oldest first; empty, and without storage, until an answer is ended
};

}  // namespace vesk
