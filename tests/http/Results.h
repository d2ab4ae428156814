/*
 * Records each HTTP result as it is reported: statuses pile up, while the body is only the latest
 * one.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "http/HttpConnection.h"

namespace vesk::test {

// Keeps what an HTTP connection reports.
struct Results : HttpListener {
  void NotifyHttpResult(HttpConnection* connection) override {
    statuses.push_back(connection->GetStatusCode());
    uint32_t length = 0;
    const char* content = connection->GetContent(length);
    body = content ? std::string(content, length) : "";
    // Called last, so the callback already finds this result stored.
    if (then) then(*connection);
  }

  std::vector<int> statuses;
  std::string body;
  std::function<void(HttpConnection&)> then;
};

}  // namespace vesk::test
