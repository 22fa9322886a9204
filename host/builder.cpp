// The host's composition root: the Builder gathers the program's services
// and handlers, puts the built-in services before them and starts the App.
// It stands above the services, so the application below knows none of them.

#include <algorithm>
#include <utility>

#include "host/app.h"
#include "host/application/app_start.h"
#include "host/services/app_service.h"
#include "host/services/event_service.h"
#include "host/services/path_service.h"
#include "host/services/process_service.h"
#include "host/services/tray_service.h"
#include "host/services/webview_service.h"
#include "host/services/window_service.h"

namespace host {

std::vector<std::unique_ptr<Service>> builtin_services() {
  std::vector<std::unique_ptr<Service>> services;
  services.push_back(std::make_unique<PathService>());
  services.push_back(std::make_unique<AppService>());
  services.push_back(std::make_unique<EventService>());
  services.push_back(std::make_unique<WindowService>());
  services.push_back(std::make_unique<WebviewService>());
  services.push_back(std::make_unique<ProcessService>());
  services.push_back(std::make_unique<TrayService>());
  return services;
}

namespace {

// The class a service was made as, which App::service<S>() finds it by.
std::type_index made_as(const Service& service) { return std::type_index(typeid(service)); }

// The built-in services come first; a service the program registered
// itself under the same type replaces the built-in one.
std::vector<RegisteredService> with_builtin_services(std::vector<RegisteredService> program) {
  std::vector<RegisteredService> all;
  for (auto& service : builtin_services()) {
    const auto type = made_as(*service);
    const bool replaced =
        std::any_of(program.begin(), program.end(),
                    [&](const RegisteredService& entry) { return entry.type == type; });
    if (!replaced) all.push_back({type, std::move(service)});
  }
  for (auto& entry : program) all.push_back(std::move(entry));
  return all;
}

}  // namespace

struct Builder::Parts : AppParts {};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::~Builder() = default;

Builder& Builder::add_service(std::unique_ptr<Service> service, std::type_index type) {
  parts_->services.push_back({type, std::move(service)});
  return *this;
}

Builder& Builder::services(std::vector<std::unique_ptr<Service>> services) {
  for (auto& service : services) {
    const auto type = made_as(*service);
    add_service(std::move(service), type);
  }
  return *this;
}

StateRegistry& Builder::registry() { return *parts_->state; }

Builder& Builder::on_command(CommandHandler handler) {
  parts_->command_handler = std::move(handler);
  return *this;
}

Builder& Builder::on_setup(SetupRoutine routine) {
  parts_->setup = std::move(routine);
  return *this;
}

Builder& Builder::automation([[maybe_unused]] bool enabled,
                             [[maybe_unused]] std::string window_label) {
#ifdef TOVALI_AUTOMATION
  parts_->settings.automation = enabled;
  parts_->settings.automation_window = std::move(window_label);
#endif
  return *this;
}

Builder& Builder::panel_corner_radius(int radius) {
  parts_->settings.panel_corner_radius = std::max(0, radius);
  return *this;
}

Builder& Builder::page_console_variable(std::string name) {
  parts_->settings.page_console_variable = std::move(name);
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(ApplicationContext context) {
  // The builder hands its parts over and starts afresh.
  auto parts = std::exchange(parts_, std::make_unique<Parts>());
  parts->services = with_builtin_services(std::move(parts->services));
  return start_app(std::move(context), std::move(*parts));
}

}  // namespace host
