#pragma once
// The least App a host service can be given: no windows, no services, and a
// record of the events and exits that handlers ask for.

#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include "host/app.h"

namespace bare_app {

class NoPaths final : public host::Paths {
 public:
  host::Result<std::filesystem::path> settings_dir() const override { return host::make_error("no paths"); }
  host::Result<std::filesystem::path> resource_dir() const override { return host::make_error("no paths"); }
  host::Result<std::filesystem::path> resolve_resource(std::string_view) const override {
    return host::make_error("no paths");
  }
  host::Result<std::filesystem::path> home_dir() const override { return host::make_error("no paths"); }
};

class BareApp final : public host::App {
 public:
  BareApp() {
    context_.configuration.product_name = "Tovali Mood Tracker";
    context_.configuration.identifier = "com.fernwick.app";
  }

  const host::ApplicationContext& context() const override { return context_; }
  host::Paths& paths() override { return paths_; }
  host::StateRegistry& state() override { return state_; }

  std::shared_ptr<host::Window> find_window(std::string_view) override { return nullptr; }
  std::vector<std::shared_ptr<host::Window>> windows() override { return {}; }
  host::Result<std::shared_ptr<host::Window>> create_window(const host::WindowSettings&) override {
    return host::make_error("no windows here");
  }
  host::Result<host::Monitor> primary_monitor() override { return host::make_error("no monitors here"); }
  host::Result<std::optional<host::Monitor>> monitor_from_point(host::PhysicalPosition) override {
    return host::make_error("no monitors here");
  }

  host::Result<void> emit(std::string_view event, const host::Json& payload) override {
    emitted.emplace_back(std::string(event), payload);
    return {};
  }
  void exit(int status) override { exit_statuses.push_back(status); }
  host::Result<void> relaunch() override { return host::make_error("no relaunch here"); }

  void run_on_main(std::function<void()> task) override {
    auto* held = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  void spawn(std::function<void()> task) override { run_on_main(std::move(task)); }

  host::Result<void> add_service(std::unique_ptr<host::Service>, std::type_index) override {
    return host::make_error("no services here");
  }

  std::vector<std::pair<std::string, host::Json>> emitted;
  std::vector<int> exit_statuses;

 protected:
  host::Service* find_service(std::type_index) override { return nullptr; }

 private:
  host::ApplicationContext context_;
  NoPaths paths_;
  host::StateRegistry state_;
};

}  // namespace bare_app
