/*
 * Plays the managers that a client talks to and records what its monitors are told, so that a test
 * can drive both ends of a conversation. A ScriptedManager collects the commands posted to its
 * task number and answers the latest sender through say(). The two logs sit at the receiving end
 * and turn callbacks into data to compare: a string that take() hands over and empties, or a list
 * of pairs.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "homanager/HandoverServiceMonitor.h"
#include "host/kel/Profiles.h"
#include "regmanager/RegisterServiceMonitor.h"

namespace vesk::test {

// One of the device's managers, as far as a test scripts it.
class ScriptedManager {
 public:
  // The handler captures this, so the object has to stay at one address for as long as messages
  // can reach it. Each message replaces m_client, even when several clients post.
  ScriptedManager(host::Task& task, int taskNumber) : m_task(task) {
    task.service<host::Profiles>().attach(taskNumber, [this](host::LinkId from, const host::PostedMessage& message) {
      m_client = from;
      commands.push_back(message.copy());
    });
  }

  // To the client that sent the last command.
  void say(std::string text, std::optional<host::Address> sender = std::nullopt) {
    // m_client is still 0 before the first command, so the client has to post something before a
    // test can answer it.
    m_task.service<host::Profiles>().send(m_client, {.payload = std::move(text)}, sender);
    m_task.world().settle();
  }

  std::vector<host::IpcMessage> commands;

 private:
  host::Task& m_task;
  host::LinkId m_client = 0;
};

inline constexpr int kRegistrationManagerTask = 7;
inline constexpr int kHandoverManagerTask = 17;

// Writes each status operation down as "Name(arguments)".
class RegistrationLog : public RegisterServiceMonitor {
 public:
  std::string take() { return std::exchange(m_calls, {}); }

  void RegistrationStatus(uint32_t status) override { note("Status", {status}); }
  void RegistrationFailure(eRzRegistrationFailure reason, uint32_t code) override { note("Failure", {reason, code}); }
  void CardStatus(uint32_t available) override { note("Card", {available}); }
  int GenericIndication(uint32_t kind, PdpSuccessStatus* status) override {
    note("Indication", {kind, status->numbers[0], status->numbers[1], status->numbers[2], status->numbers[3]});
    return 1;
  }
  void RegistrationFailureText(eRzRegistrationFailure reason, uint32_t code, const char* text,
                               uint32_t length) override {
    note("Text", {reason, code}, text, length);
  }
  void GenericUpdate(eGenericTaskEvent event) override { note("Update", {event}); }
  void ServiceAvailable(uint32_t flag, const char* list, uint32_t length) override {
    note("Available", {flag}, list, length);
  }
  void ServiceAvailableOnWLAN(uint32_t flag, const char* list, uint32_t length) override {
    note("WlanAvailable", {flag}, list, length);
  }
  void ServiceUnavailable(eRzRegistrationFailure reason, uint32_t code, const char* text, uint32_t length) override {
    note("Unavailable", {reason, code}, text, length);
  }
  void ServiceUnavailableOnWLAN(eRzRegistrationFailure reason, uint32_t code, const char* text,
                                uint32_t length) override {
    note("WlanUnavailable", {reason, code}, text, length);
  }
  void EmergencyRegistrationStatus(uint32_t status) override { note("Emergency", {status}); }
  void SipQoSStatus(uint32_t status) override { note("Qos", {status}); }

 private:
  // Each argument is written with a comma behind it, and the last comma then becomes the closing
  // parenthesis: "Text(3,4," turns into "Text(3,4)". Callers pass at least one number; without any
  // argument the opening parenthesis would be overwritten instead. The text is taken by its length
  // and needs no terminator. An empty text still leaves its comma, as in "Text(3,4,)", which tells
  // it from a null one.
  void note(const char* name, std::initializer_list<uint32_t> numbers, const char* text = nullptr,
            uint32_t length = 0) {
    m_calls.append(name).append("(");
    for (const uint32_t number : numbers) m_calls += std::to_string(number) + ",";
    if (text) m_calls.append(text, length).append(",");
    m_calls.back() = ')';
  }

  std::string m_calls;
};

struct HandoverLog : HandoverServiceMonitor {
  void TerminateIndication(IMSServiceType type) override { terminated.emplace_back(type.first, type.second); }

  std::vector<std::pair<uint32_t, uint32_t>> terminated;
};

}  // namespace vesk::test
