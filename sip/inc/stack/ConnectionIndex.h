#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/FlatMap.h"
#include "base/Log.h"
#include "base/Weak.h"

namespace vesk {

// A set of connections in the order of their arrival, which finds those of one Call-ID without looking at the others.
// It does not watch them: a connection has to be removed before it goes away.
template <class Connection>
class ConnectionIndex {
 public:
  // Adds the connection unless it is there, and files it under `callId`. One without a Call-ID is not filed.
  void file(Connection* connection, std::string_view callId) {
    if (!contains(connection)) m_entries[connection] = m_inOrder.insert(m_inOrder.end(), {connection, m_nextSerial++});
    Entry& entry = *m_entries[connection];
    if (entry.callId == callId) return;
    leaveCall(entry);
    entry.callId = callId;
    joinCall(entry);
  }

  // False when it was not there.
  bool remove(Connection* connection) {
    const Position* position = m_entries.find(connection);
    if (!position) return false;
    leaveCall(**position);
    m_inOrder.erase(*position);
    m_entries.erase(connection);
    return true;
  }

  void clear() {
    m_calls.clear();
    m_entries.clear();
    m_inOrder.clear();
  }

  bool contains(const Connection* connection) const { return m_entries.contains(connection); }
  bool empty() const { return m_inOrder.empty(); }
  std::size_t size() const { return m_inOrder.size(); }
  Connection* oldest() const { return empty() ? nullptr : m_inOrder.front().connection; }
  Connection* newest() const { return empty() ? nullptr : m_inOrder.back().connection; }

  // This view ends with the next change of the set.
  auto begin() const { return m_inOrder.begin(); }
  auto end() const { return m_inOrder.end(); }

  // The connections of one call, the oldest first. Like a walk over the whole set, this view ends with the next change.
  class CallMembers;
  CallMembers withCallId(std::string_view callId) const { return CallMembers(firstOfCall(callId)); }

  // Visits the connections that are in the set now. The visit may add connections and end any of them.
  template <class Visit>
  void forEach(Visit visit) const {
    std::vector<Weak<Connection>> snapshot;
    snapshot.reserve(size());
    for (Connection* connection : m_inOrder) snapshot.emplace_back(connection);
    for (const auto& connection : snapshot) {
      if (connection) visit(*connection);
    }
  }

  // Logs the connections between two lines. `headFormat`, unless null, announces the first.
  void trace(const char* opening, const char* headFormat, const char* format, const char* closing) const {
    if (!rzLogIsEnabled(kKelLogTrace)) return;
    SIP_TRACE(opening);
    if (headFormat) SIP_TRACE(headFormat, oldest());
    for (const Connection* connection : m_inOrder) SIP_TRACE(format, connection);
    SIP_TRACE(closing);
  }

 private:
  struct Entry {
    // Whoever walks the set sees connections.
    operator Connection*() const { return connection; }

    Connection* connection;
    std::uint64_t serial;
    std::string callId;
    Entry* nextOfCall = nullptr;
  };
  using Position = typename std::list<Entry>::iterator;

 public:
  class CallMembers {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = Connection*;
      using difference_type = std::ptrdiff_t;
      using pointer = Connection* const*;
      using reference = Connection* const&;

      iterator() = default;
      explicit iterator(const Entry* entry) : m_entry(entry) {}
      reference operator*() const { return m_entry->connection; }
      iterator& operator++() {
        m_entry = m_entry->nextOfCall;
        return *this;
      }
      iterator operator++(int) { return iterator(std::exchange(m_entry, m_entry->nextOfCall)); }
      bool operator==(const iterator& other) const = default;

     private:
      const Entry* m_entry = nullptr;
    };

    explicit CallMembers(const Entry* first) : m_first(first) {}
    iterator begin() const { return iterator(m_first); }
    iterator end() const { return iterator(); }
    std::size_t size() const { return static_cast<std::size_t>(std::distance(begin(), end())); }

   private:
    const Entry* m_first;
  };

 private:
  Entry* firstOfCall(std::string_view callId) const {
    Entry* const* first = m_calls.find(callId);
    return first ? *first : nullptr;
  }

  void setFirstOfCall(std::string_view callId, Entry* first) {
    m_calls.erase(callId);
    if (first) m_calls[first->callId] = first;
  }

  void joinCall(Entry& entry) {
    if (entry.callId.empty()) return;
    Entry* first = firstOfCall(entry.callId);
    Entry** link = &first;
    while (*link && (*link)->serial < entry.serial) link = &(*link)->nextOfCall;
    entry.nextOfCall = std::exchange(*link, &entry);
    if (link == &first) setFirstOfCall(entry.callId, first);
  }

  void leaveCall(Entry& entry) {
    if (entry.callId.empty()) return;
    Entry* first = firstOfCall(entry.callId);
    Entry** link = &first;
    while (*link != &entry) link = &(*link)->nextOfCall;
    *link = entry.nextOfCall;
    if (link == &first) setFirstOfCall(entry.callId, first);
  }

  std::list<Entry> m_inOrder;
  FlatMap<const Connection*, Position> m_entries;
  FlatMap<std::string_view, Entry*> m_calls;  // a key views the Call-ID in the first entry of its call
  std::uint64_t m_nextSerial = 0;
};

}  // namespace vesk
