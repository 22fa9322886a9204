#pragma once
// Desktop notifications through the freedesktop notification server
// (org.freedesktop.Notifications on the session bus).

#include <chrono>
#include <string>
#include <string_view>

#include "host/app.h"

namespace host {

class NotificationService : public Service {
 public:
  // Each call to the notification server waits at most `reply_timeout`: the
  // caller is a background thread that must not hang for the bus's default
  // 25 s when the server is missing or stuck.
  explicit NotificationService(
      std::chrono::milliseconds reply_timeout = std::chrono::milliseconds(1000));

  std::string_view name() const override { return "notification"; }
  Result<void> init(App& app) override;
  // Pages show no notifications: every operation is unknown to them.
  bool handle(App& app, ServiceCall& call) override;

  // Any thread. Shows one notification with a title and a body. The body is
  // markup-escaped when the server says it parses markup in bodies, so the
  // text shows as written. Fails when there is no session bus, no server, or
  // the server does not answer in time.
  Result<void> show(std::string_view title, std::string_view body);

 private:
  std::chrono::milliseconds reply_timeout_;
  std::string app_name_;  // the program's name, as the server shows it
};

}  // namespace host
