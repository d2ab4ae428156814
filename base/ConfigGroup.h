#pragma once

#include <cstring>
#include <optional>

#include "platform/KelConfig.h"

namespace vesk {

// Borrows one of the platform's configuration groups and gives it back on destruction.
template <class Group>
class BorrowedConfigGroup {
  static_assert(sizeof(Group) <= kKelGroupPayloadSize);

 public:
  BorrowedConfigGroup() : m_error(rzkel_get_config_group_value_ptr(&m_request)) {}
  ~BorrowedConfigGroup() {
    if (m_error == 0) rzkel_release_config_group_value_ptr(&m_request);
  }
  BorrowedConfigGroup(const BorrowedConfigGroup&) = delete;
  BorrowedConfigGroup& operator=(const BorrowedConfigGroup&) = delete;

  // The platform's answer: 0 when the group was lent.
  int error() const { return m_error; }

  std::optional<Group> read() const {
    if (m_error != 0) return std::nullopt;
    Group group;
    std::memcpy(&group, m_request.puIMSConfigPayload, sizeof group);
    return group;
  }

  bool write(const Group& group) {
    if (m_error != 0) return false;
    std::memcpy(m_request.puIMSConfigPayload, &group, sizeof group);
    return rzkel_set_config_group_value_ptr(&m_request) == 0;
  }

 private:
  KelConfigGroupRequest m_request{Group::kId, nullptr};
  int m_error;
};

// A copy of a configuration group; nothing when the platform cannot read it.
template <class Group>
std::optional<Group> readConfigGroup() {
  return BorrowedConfigGroup<Group>().read();
}

}  // namespace vesk
