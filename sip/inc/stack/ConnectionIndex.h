#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Log.h"
#include "base/Weak.h"

namespace vesk {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// A hash map in which a text can be looked up without being copied.
template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// A set of connections in the order of their arrival, which finds those of one Call-ID without looking at the others.
// It does not watch them: a connection has to be removed before it goes away.
template <class Connection>
class ConnectionIndex {
 public:
  // Adds the connection unless it is there, and files it under `callId`. One without a Call-ID is not filed.
  void file(Connection* connection, std::string_view callId) {
    const auto [found, isNew] = m_entries.try_emplace(connection);
    Entry& entry = found->second;
    if (isNew) {
      entry.position = m_inOrder.insert(m_inOrder.end(), connection);
      entry.serial = m_nextSerial++;
    }
    if (entry.call && entry.call->first == callId) return;
    leaveCall(connection, entry);
    if (!callId.empty()) joinCall(connection, entry, callId);
  }

  // False when it was not there.
  bool remove(Connection* connection) {
    const auto found = m_entries.find(connection);
    if (found == m_entries.end()) return false;
    leaveCall(connection, found->second);
    m_inOrder.erase(found->second.position);
    m_entries.erase(found);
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
  Connection* oldest() const { return empty() ? nullptr : m_inOrder.front(); }
  Connection* newest() const { return empty() ? nullptr : m_inOrder.back(); }

  // These views end with the next change of the set.
  auto begin() const { return m_inOrder.begin(); }
  auto end() const { return m_inOrder.end(); }
  std::span<Connection* const> withCallId(std::string_view callId) const {
    const auto call = m_calls.find(callId);
    return call == m_calls.end() ? std::span<Connection* const>() : call->second;
  }

  // Visits the connections that are in the set now. The visit may add connections and end any of them.
  template <class Visit>
  void forEach(Visit visit) const {
    const std::vector<Weak<Connection>> snapshot(m_inOrder.begin(), m_inOrder.end());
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
  using Calls = TextMap<std::vector<Connection*>>;

  struct Entry {
    typename std::list<Connection*>::iterator position;
    typename Calls::value_type* call = nullptr;
    std::uint64_t serial = 0;
  };

  void joinCall(Connection* connection, Entry& entry, std::string_view callId) {
    auto call = m_calls.find(callId);
    if (call == m_calls.end()) call = m_calls.try_emplace(std::string(callId)).first;
    entry.call = &*call;
    auto& members = call->second;
    auto place = members.end();
    while (place != members.begin() && m_entries.find(place[-1])->second.serial > entry.serial) --place;
    members.insert(place, connection);
  }

  void leaveCall(Connection* connection, Entry& entry) {
    if (!entry.call) return;
    std::erase(entry.call->second, connection);
    if (entry.call->second.empty()) m_calls.erase(m_calls.find(entry.call->first));
    entry.call = nullptr;
  }

  std::list<Connection*> m_inOrder;
  std::unordered_map<const Connection*, Entry> m_entries;
  Calls m_calls;
  std::uint64_t m_nextSerial = 0;
};

}  // namespace vesk
