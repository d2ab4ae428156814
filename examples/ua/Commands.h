#pragma once

// What a phone can be told to do. Each returns when it has succeeded, and throws Failure otherwise. The caller holds a
// Task::Scope of the phone.

#include <string>

#include "examples/ua/Phone.h"

namespace ua {

// Call.cpp
void placeCall(Phone& phone, const std::string& uri, Millis hold);

// Requests.cpp
void sendMessage(Phone& phone, const std::string& uri, const std::string& text);
void askForOptions(Phone& phone, const std::string& uri);
void publishPresence(Phone& phone, const std::string& uri, const std::string& fileName);
void subscribe(Phone& phone, const std::string& uri, const std::string& event, unsigned notifications);

// Demo.cpp. It makes its own two phones.
void runDemo(vesk::host::World& world, const Settings& settings);

// Run.cpp: does what the settings ask, on `world`. SIGINT and SIGTERM interrupt it.
void run(vesk::host::World& world, const Settings& settings);

}  // namespace ua
