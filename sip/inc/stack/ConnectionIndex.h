#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "base/FlatMap.h"
#include "base/IndexLink.h"
#include "base/Log.h"
#include "base/SharedText.h"
#include "base/Weak.h"

namespace vesk {

// A set of connections in the order of their arrival, which finds those of one Call-ID without looking at the others.
// Each connection carries its place in the set (`indexLink()`), and the set keeps one record for each Call-ID that it
// holds. It does not watch them: a connection has to be removed before it goes away.
template <class Connection>
class ConnectionIndex {
  // The connections, oldest first, by the link named.
  template <void* IndexLink::*kNext>
  class Walk {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = Connection*;
      using difference_type = std::ptrdiff_t;
      using pointer = Connection* const*;
      using reference = Connection* const&;

      iterator() = default;
      explicit iterator(Connection* connection) : m_connection(connection) {}
      reference operator*() const { return m_connection; }
      iterator& operator++() {
        m_connection = static_cast<Connection*>(m_connection->indexLink().*kNext);
        return *this;
      }
      iterator operator++(int) {
        const iterator before = *this;
        ++*this;
        return before;
      }
      bool operator==(const iterator& other) const = default;

     private:
      Connection* m_connection = nullptr;
    };

    explicit Walk(Connection* first) : m_first(first) {}
    iterator begin() const { return iterator(m_first); }
    iterator end() const { return iterator(); }
    std::size_t size() const { return static_cast<std::size_t>(std::distance(begin(), end())); }

   private:
    Connection* m_first;
  };

 public:
  using CallMembers = Walk<&IndexLink::nextWithKey>;

  ConnectionIndex() = default;
  ConnectionIndex(const ConnectionIndex&) = delete;
  ConnectionIndex& operator=(const ConnectionIndex&) = delete;
  ~ConnectionIndex() { clear(); }

  // Adds the connection unless it is there, and files it under `callId`. One without a Call-ID is not filed.
  void file(Connection* connection, std::string_view callId) {
    IndexLink& link = connection->indexLink();
    if (!contains(connection)) append(*connection);
    if (!link.key.empty() && link.key == callId) return;
    leaveCall(*connection);
    joinCall(*connection, callId);
  }

  // False when it was not there.
  bool remove(Connection* connection) {
    if (!contains(connection)) return false;
    leaveCall(*connection);
    IndexLink& link = connection->indexLink();
    (link.previous ? linkOf(link.previous).next : m_oldest) = link.next;
    (link.next ? linkOf(link.next).previous : m_newest) = link.previous;
    link = {};
    --m_size;
    return true;
  }

  void clear() {
    while (m_oldest) remove(static_cast<Connection*>(m_oldest));
  }

  // Takes the connections of `other` whole, in their order and under their Call-IDs, and leaves it empty: nothing is
  // searched or copied again. This set has to be empty.
  void takeAll(ConnectionIndex& other) {
    m_oldest = std::exchange(other.m_oldest, nullptr);
    m_newest = std::exchange(other.m_newest, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_calls = std::exchange(other.m_calls, {});
    // A connection filed later stays the youngest of its call.
    m_nextSerial = std::max(m_nextSerial, other.m_nextSerial);
    for (Connection* connection : *this) connection->indexLink().index = this;
  }

  bool contains(const Connection* connection) const { return connection && connection->indexLink().index == this; }
  bool empty() const { return m_size == 0; }
  std::size_t size() const { return m_size; }
  Connection* oldest() const { return static_cast<Connection*>(m_oldest); }
  Connection* newest() const { return static_cast<Connection*>(m_newest); }

  // This view ends with the next change of the set.
  auto begin() const { return Walk<&IndexLink::next>(oldest()).begin(); }
  auto end() const { return Walk<&IndexLink::next>(nullptr).end(); }

  // The connections of one call, the oldest first. Like a walk over the whole set, this view ends with the next change.
  CallMembers withCallId(std::string_view callId) const {
    const Call* call = m_calls.find(callId);
    return CallMembers(call ? static_cast<Connection*>(call->first) : nullptr);
  }

  // This index's copy of the Call-ID that the connection is filed under, which lasts while the call has a member here;
  // null when the connection is not filed in this index.
  const SharedText* callIdOf(const Connection& connection) const {
    const IndexLink& link = connection.indexLink();
    if (link.index != this || link.key.empty()) return nullptr;
    const Call* call = m_calls.find(typename Calls::Hashed{link.key, link.keyHash});
    return call ? &call->callId : nullptr;
  }

  // Visits the connections that are in the set now. The visit may add connections and end any of them.
  template <class Visit>
  void forEach(Visit visit) const {
    std::vector<Weak<Connection>> snapshot;
    snapshot.reserve(size());
    for (Connection* connection : *this) snapshot.emplace_back(connection);
    for (const auto& connection : snapshot) {
      if (connection) visit(*connection);
    }
  }

  // Logs the connections between two lines. `headFormat`, unless null, announces the first.
  void trace(const char* opening, const char* headFormat, const char* format, const char* closing) const {
    if (!isLogged(kKelLogTrace)) return;
    SIP_TRACE(opening);
    if (headFormat) SIP_TRACE(headFormat, oldest());
    for (const Connection* connection : *this) SIP_TRACE(format, connection);
    SIP_TRACE(closing);
  }

 private:
  // The connections of one Call-ID, which the map finds by a view of `callId`. Its members view the same text, and
  // keep the hash of the map, so that leaving the call does not hash the text again.
  struct Call {
    SharedText callId;
    void* first = nullptr;  // the oldest
  };
  using Calls = FlatMap<std::string_view, Call>;

  static IndexLink& linkOf(void* connection) { return static_cast<Connection*>(connection)->indexLink(); }

  void append(Connection& connection) {
    IndexLink& link = connection.indexLink();
    link = IndexLink{};
    link.index = this;
    link.previous = m_newest;
    link.serial = m_nextSerial++;
    (m_newest ? linkOf(m_newest).next : m_oldest) = &connection;
    m_newest = &connection;
    ++m_size;
  }

  void joinCall(Connection& connection, std::string_view callId) {
    if (callId.empty()) return;
    typename Calls::Hashed key = Calls::hashed(callId);
    Call* call = m_calls.find(key);
    if (!call) {
      const SharedText kept(callId);
      key.key = kept.view();
      call = &(m_calls[key] = Call{kept});
    }
    IndexLink& link = connection.indexLink();
    link.key = call->callId.view();
    link.keyHash = key.hash;
    void** place = &call->first;
    while (*place && linkOf(*place).serial < link.serial) place = &linkOf(*place).nextWithKey;
    link.nextWithKey = std::exchange(*place, &connection);
  }

  void leaveCall(Connection& connection) {
    IndexLink& link = connection.indexLink();
    if (link.key.empty()) return;
    const typename Calls::Hashed key{link.key, link.keyHash};
    Call& call = *m_calls.find(key);
    void** place = &call.first;
    while (*place != &connection) place = &linkOf(*place).nextWithKey;
    *place = std::exchange(link.nextWithKey, nullptr);
    if (!call.first) m_calls.erase(key);
    link.key = {};
    link.keyHash = 0;
  }

  void* m_oldest = nullptr;
  void* m_newest = nullptr;
  std::size_t m_size = 0;
  std::uint64_t m_nextSerial = 0;
  Calls m_calls;
};

}  // namespace vesk
