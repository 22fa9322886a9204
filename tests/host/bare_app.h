#pragma once
// The least App a host service can be given: no windows, no services, and a
// record of the events and exits that handlers ask for. By default it has no
// paths and runs spawned tasks on the main loop; given an identifier, it has
// the real settings paths and a worker pool, as the host does.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/app.h"
#include "host/application/paths.h"
#include "host/application/worker_pool.h"
#include "host/bridge/main_thread.h"

namespace bare_app {

class NoPaths final : public host::Paths {
 public:
  host::Result<std::filesystem::path> settings_dir() const override {
    return host::make_error("no paths");
  }
  host::Result<std::filesystem::path> resource_dir() const override {
    return host::make_error("no paths");
  }
  host::Result<std::filesystem::path> resolve_resource(std::string_view) const override {
    return host::make_error("no paths");
  }
  host::Result<std::filesystem::path> home_dir() const override {
    return host::make_error("no paths");
  }
};

class BareApp final : public host::App {
 public:
  BareApp() : paths_(std::make_unique<NoPaths>()) { name_program(); }

  // The settings paths of `identifier` from the environment, and a pool of
  // `worker_threads` threads for spawned tasks.
  BareApp(std::string identifier, unsigned worker_threads)
      : paths_(std::make_unique<host::HostPaths>(identifier)),
        workers_(std::make_unique<host::WorkerPool>("bare-app", worker_threads)) {
    name_program();
    context_.configuration.identifier = std::move(identifier);
  }

  const host::ApplicationContext& context() const override { return context_; }
  // The permission set its services check calls against (empty by default).
  void set_permissions(host::PermissionHolder permissions) {
    context_.permissions = std::move(permissions);
  }
  bool under_automation() const override { return false; }
  host::Paths& paths() override { return *paths_; }
  host::StateRegistry& state() override { return state_; }

  std::shared_ptr<host::Window> find_window(std::string_view) override { return nullptr; }
  std::vector<std::shared_ptr<host::Window>> windows() override { return {}; }
  host::Result<std::shared_ptr<host::Window>> create_window(const host::WindowSettings&) override {
    return host::make_error("no windows here");
  }
  host::Result<host::Monitor> primary_monitor() override {
    return host::make_error("no monitors here");
  }
  host::Result<std::optional<host::Monitor>> monitor_from_point(host::PhysicalPosition) override {
    return host::make_error("no monitors here");
  }

  host::Result<void> emit(std::string_view event, const host::Json& payload) override {
    emitted.emplace_back(std::string(event), payload);
    return {};
  }
  void exit(int status) override { exit_statuses.push_back(status); }
  host::Result<void> relaunch(const std::filesystem::path&) override {
    return host::make_error("no relaunch here");
  }

  void run_on_main(std::function<void()> task) override { host::post_to_main(std::move(task)); }
  void spawn(std::function<void()> task) override {
    if (workers_)
      workers_->spawn(std::move(task));
    else
      run_on_main(std::move(task));
  }

  host::Result<void> add_service(std::unique_ptr<host::Service>, std::type_index) override {
    return host::make_error("no services here");
  }

  std::vector<std::pair<std::string, host::Json>> emitted;
  std::vector<int> exit_statuses;

 protected:
  host::Service* find_service(std::type_index) override { return nullptr; }

 private:
  void name_program() {
    context_.configuration.product_name = "Tovali Mood Tracker";
    context_.configuration.identifier = "com.fernwick.app";
  }

  host::ApplicationContext context_;
  std::unique_ptr<host::Paths> paths_;
  host::StateRegistry state_;
  std::unique_ptr<host::WorkerPool> workers_;  // last: its threads stop first
};

}  // namespace bare_app
