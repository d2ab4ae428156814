/*
 * Looks up host names for the library through the wire of the current task's world. A request
 * becomes an entry in the Resolver's list, which owns the query, and the answer takes the entry
 * out and calls back inside the task. Cancelling removes the entry and its query with it.
 */
#include <algorithm>
#include <list>

#include "host/kel/Task.h"
#include "platform/KelNet.h"

namespace vesk::host {
namespace {

class Resolver final : public Task::Service {
 public:
  explicit Resolver(Task& task) : m_task(task) {}

  void resolve(const char* host, KelDnsCallback callback, void* userData) {
    // The entry comes first because the answer needs its place, which in a list stays valid while
    // others come and go. The answer must not arrive during resolve() itself, since it erases the
    // entry that the query is then stored in.
    const auto pending = m_pending.insert(m_pending.end(), {host, callback, userData});
    pending->query = m_task.world().wire().resolve(
        host, [this, pending](const std::vector<KelNetAddr>& addresses) { answer(pending, addresses); });
  }

  // Callback, user data and name must all match. Equal requests go together.
  void cancel(std::string_view host, KelDnsCallback callback, void* userData) {
    m_pending.remove_if([&](const Pending& pending) {
      return pending.userData == userData && pending.callback == callback && pending.host == host;
    });
  }

 private:
  struct Pending {
    std::string host;
    KelDnsCallback callback;
    void* userData;
    std::unique_ptr<NameQuery> query;
  };

  void answer(std::list<Pending>::iterator place, std::vector<KelNetAddr> addresses) {
    // Taken out of the list before the callback, which may itself resolve or cancel. The query
    // lives on in this copy until the callback has returned.
    const Pending pending = std::move(*place);
    m_pending.erase(place);

    // The library takes the first address, so those that the data connection can reach come first.
    const uint32_t ownType = rzKelInetPton(m_task.device().address.c_str()).type;
    // The order within each type is kept: for an IPv4 device, v6a, v4a, v6b, v4b becomes v4a, v4b,
    // v6a, v6b.
    std::stable_partition(addresses.begin(), addresses.end(), [&](const KelNetAddr& ip) { return ip.type == ownType; });
    m_task.run([&] { pending.callback(addresses.data(), static_cast<uint32_t>(addresses.size()), pending.userData); });
  }

  Task& m_task;
  std::list<Pending> m_pending;
};

}  // namespace
}  // namespace vesk::host

using namespace vesk::host;

// False means that no callback will come. After true, one comes unless the request is cancelled,
// with a count of 0 if nothing was found.
bool rzKelHostResolveByName(const char* host, KelDnsCallback callback, void* userData, RzDcmProfile* /*profile*/) {
  if (!host || !*host || !callback || Task::current().device().refusesNameQueries) return false;
  Task::current().service<Resolver>().resolve(host, callback, userData);
  return true;
}

void rzKelCancelHostResolveByName(const char* host, KelDnsCallback callback, void* userData,
                                  RzDcmProfile* /*profile*/) {
  if (host) Task::current().service<Resolver>().cancel(host, callback, userData);
}
