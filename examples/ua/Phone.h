#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "examples/ua/Settings.h"
#include "host/dispatcher/Dispatcher.h"
#include "host/kel/Task.h"
#include "imscore/inc/CommonComponentsBase.h"
#include "imscore/inc/RequestProcessor.h"

namespace ua {

using vesk::host::Millis;

// A little longer than the library waits for a response (64 x T1), so that it is the library that reports a time-out.
inline constexpr Millis kPatience = std::chrono::seconds(35);

// Waits for that long are as good as endless.
inline constexpr Millis kForever = std::chrono::hours(24 * 365);

// While the returned catch lasts, the first SIGINT or SIGTERM makes interrupted() true and wakes the loop. A second one
// ends the program.
[[nodiscard]] std::unique_ptr<vesk::host::SignalCatch> catchInterrupts(vesk::host::World& world);
bool interrupted();

// One device: the host's task and dispatcher, the running library, and the endpoint that all services are made with.
//
// The library is called on the phone's task only: in a listener, or while a Task::Scope of task() exists.
class Phone {
 public:
  // Throws Failure when it cannot listen.
  Phone(vesk::host::World& world, Settings settings);
  ~Phone();

  const Settings& settings() const { return m_settings; }
  vesk::host::Task& task() { return m_task; }
  RequestProcessor& processor() { return *m_processor; }
  // "127.0.0.1:5060"
  std::string address() const;
  // The offer or answer of a phone without media.
  const std::string& sdp() const { return m_sdp; }

  // Runs the loop, and with it all listeners, until `done` holds; false when `limit` has passed first. Throws Failure
  // when a request could not be sent over TCP.
  bool waitUntil(const std::function<bool()>& done, Millis limit = kPatience);

  // Prints one event, unless --quiet.
  void say(std::string_view event) const;
  // The same for an event written in parts, which are joined only when it is printed: a call says several.
  template <typename... Parts>
  void say(std::string_view first, const Parts&... rest) const {
    if (m_settings.quiet) return;
    std::string event(first);
    (event.append(rest), ...);
    say(std::string_view(event));
  }

  // Gets the text of each message that leaves.
  std::function<void(std::string_view)> onSent;

 private:
  void checkNextHop(vesk::host::World& world) const;
  void describeDevice();
  void openEndpoint();
  void observe(vesk::host::Dispatcher::Direction direction, const vesk::host::Path& path, std::string_view text) const;

  Settings m_settings;
  vesk::host::Task m_task;
  vesk::host::Dispatcher m_dispatcher{m_task};
  std::unique_ptr<RequestProcessor> m_processor;
  std::optional<std::string> m_tcpFailure;
  std::string m_sdp;
};

// Text from the network, without what could command a terminal.
std::string printable(std::string_view text, bool keepsLines = false);

// Of a service's current message; empty when it has none.
std::string headerOf(CommonComponentsBase& service, const char* name, const char* dialogId = nullptr);
std::string bodyOf(CommonComponentsBase& service);

// What every command says of a request that got no final response.
inline constexpr const char* kNoResponse = "no response";

// "486 Busy Here", or kNoResponse.
std::string describeStatus(int status, const char* reason);

// What a service's Open takes to reach `uri`, with the endpoint's private id as the user name for credentials.
inline std::string setupUri(const std::string& uri) { return "?" + uri; }

}  // namespace ua
