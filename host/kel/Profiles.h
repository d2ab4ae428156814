#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "host/kel/Task.h"
#include "platform/KelIpc.h"

namespace vesk::host {

// Names one opening of a profile. It is never used again, so it is safe to keep after the profile has closed.
using LinkId = uint64_t;

// An IPC message as the other components of the device see it.
struct IpcMessage {
  int8_t id = 0;
  std::string payload;
  uint32_t param1 = 0;
  int8_t protocol = 0;
  int8_t sourcePort = 0;
  uint16_t shortParam = 0;
};

// A message that the library posts, as its component hears it: the payload is the library's, and lasts as long as the
// post.
struct PostedMessage {
  int8_t id = 0;
  std::string_view payload;
  uint32_t param1 = 0;
  int8_t protocol = 0;
  int8_t sourcePort = 0;
  uint16_t shortParam = 0;

  IpcMessage copy() const { return {id, std::string(payload), param1, protocol, sourcePort, shortParam}; }
};

// A task's open network profiles: loopback links to the device's other components, which live in this process, and TCP
// streams on the world's wire.
class KEL_API Profiles final : public Task::Service {
 public:
  // Hears what the library posts, during the call that posts it. So it must not call the library.
  using Component = std::function<void(LinkId from, const PostedMessage& message)>;

  // What lies between a stream and the library, such as a TLS session.
  class Layer {
   public:
    virtual ~Layer() = default;
    virtual bool send(std::string_view bytes) = 0;
    virtual void receive(std::string_view bytes) = 0;
  };

  // An open profile.
  struct Link {
    NetConnProfile* profile = nullptr;
    int status = kKelNetStatusClosed;
    std::unique_ptr<Stream> stream;
    std::shared_ptr<Layer> layer;
    bool isIpcPort = false;
    KelIpcCallback callback = nullptr;
    void* userData = nullptr;
    Address sender;       // of the waiting bytes
    std::string waiting;  // announced to the library and not yet received
  };

  explicit Profiles(Task& task) : m_task(task) {}

  // Makes `component` the task of that number; an empty one removes it. Posts to a task without one are refused.
  void attach(int task, Component component);

  // Queues a message for the IPC port of a link. It comes from the link's remote address unless `sender` is given.
  void send(LinkId to, IpcMessage message, std::optional<Address> sender = std::nullopt);

  size_t openCount() const { return m_links.size(); }

  // An empty text with the room of a payload that has been delivered, to build the next one in.
  std::string spareText() { return std::exchange(m_spareText, {}); }

  // The rest is what the platform's functions are made of.

  // 0 and null for a profile that is not open.
  LinkId idOf(const NetConnProfile* profile) const;
  Link* find(LinkId id);

  bool open(NetConnProfile& profile);
  bool close(const NetConnProfile* profile);
  bool post(int task, const NetConnProfile* source, const PostedMessage& message);

  // Announces bytes of a stream to the library.
  void receive(LinkId id, std::string_view bytes);

 private:
  void connect(LinkId id, Link& link);
  void announce(LinkId id, uint16_t event, const Address& sender, std::string bytes);
  void deliverIpc(LinkId to, IpcMessage& message, std::optional<Address> sender);
  void deliverNext();

  Task& m_task;
  LinkId m_lastId = 0;
  std::unordered_map<LinkId, Link> m_links;
  std::unordered_map<const NetConnProfile*, LinkId> m_ids;
  std::map<int, Component> m_components;
  // Sent and not yet delivered, in the order of the task's actions that deliver them.
  struct Outgoing {
    LinkId to;
    IpcMessage message;
    std::optional<Address> sender;
  };
  Fifo<Outgoing> m_outgoing;
  std::string m_spareText;
};

}  // namespace vesk::host
