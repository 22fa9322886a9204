#pragma once
// What the builder hands the application it starts: every service in the
// order it registers (the built-in ones the builder chose included), the
// program's handlers and the host's own settings. The application knows no
// service by its type; the builder above it does.

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "host/app.h"

namespace host {

struct RegisteredService {
  std::type_index type;
  std::unique_ptr<Service> service;
};

// What the program tells the host about itself beyond the context.
struct HostSettings {
  bool automation = false;
  std::string automation_window;  // the label of the window a session drives
  int panel_corner_radius = 0;
  std::string page_console_variable;
};

struct AppParts {
  std::vector<RegisteredService> services;  // registered in this order
  std::unique_ptr<StateRegistry> state = std::make_unique<StateRegistry>();
  CommandHandler command_handler;
  SetupRoutine setup;
  HostSettings settings;
};

// Initialises GTK on the X11 backend, whatever GDK_BACKEND names; false
// when no display can be opened. Once it answered true it does nothing more.
bool init_gtk_on_x11();

// Initialises GTK (X11 backend) and runs every service's init in order. No
// window exists yet.
Result<std::unique_ptr<App>> start_app(ApplicationContext context, AppParts parts);

}  // namespace host
