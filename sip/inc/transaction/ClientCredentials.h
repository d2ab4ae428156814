#pragma once

#include <forward_list>
#include <string>
#include <string_view>

namespace vesk {

struct RealmCredentials {
  std::string userName;
  std::string password;
  std::string realm;
};

// What a client connection knows about authentication. None of it may be logged.
class ClientCredentials {
 public:
  struct Header {
    std::string name;
    std::string value;
  };

  // Replaces the entry of the same realm. Realms are compared exactly.
  void add(RealmCredentials entry) {
    m_realms.remove_if([&](const RealmCredentials& known) { return known.realm == entry.realm; });
    m_realms.push_front(std::move(entry));
  }

  const RealmCredentials* find(std::string_view realm) const {
    for (const RealmCredentials& entry : m_realms) {
      if (entry.realm == realm) return &entry;
    }
    return nullptr;
  }

  void clearRealms() { m_realms.clear(); }

  // An ACK repeats the credentials of its INVITE (RFC 3261, 22.1). The name is empty when there are none.
  const Header& inviteHeader() const { return m_inviteHeader; }
  void setInviteHeader(Header header) { m_inviteHeader = std::move(header); }

  const std::string& latestValue() const { return m_latestValue; }
  void setLatestValue(std::string value) { m_latestValue = std::move(value); }

 private:
  std::forward_list<RealmCredentials> m_realms;
  Header m_inviteHeader;
  std::string m_latestValue;
};

}  // namespace vesk
