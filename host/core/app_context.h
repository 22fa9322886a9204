#pragma once
// The application context: everything the host must know before the first
// window exists. Built once from constant data, handed to the host whole and
// only read from then on (from any thread). Free of platform types.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/asset_set.h"
#include "host/core/permissions/permissions.h"
#include "host/core/permissions/url.h"
#include "host/core/update/semver.h"

namespace host {

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

enum class Theme { Light, Dark };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class TitleBarStyle { Visible, Transparent, Overlay };

// A window the host creates from the context. Every default is the host's
// own; a declaration sets only what differs.
struct WindowDeclaration {
  std::string label = "main";
  std::string page = "index.html";  // app path, served from the embedded assets
  std::string title = "Untitled";
  double width = 800;  // inner size, logical pixels
  double height = 600;
  bool resizable = true;
  bool transparent = false;
  bool visible = true;
  bool decorations = true;

  bool create_at_start = true;
  std::optional<double> x;  // position, logical pixels
  std::optional<double> y;
  bool centered = false;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> keep_inside_monitor_margin;  // unset: not kept inside
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool focused = true;
  bool focusable = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool drag_drop_enabled = true;
  std::optional<Theme> theme;  // unset: follows the system
  std::optional<std::string> user_agent;
  std::optional<std::string> additional_browser_args;
  std::vector<std::string> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;  // label of the parent window
  std::optional<Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  std::optional<std::filesystem::path> data_directory;
  bool general_autofill_enabled = true;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> window_classname;

  // Read only on other platforms.
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<double> traffic_light_x;
  std::optional<double> traffic_light_y;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_store_identifier;
  std::optional<std::string> activity_name;
  std::optional<std::string> requested_by_scene_identifier;
};

struct TrayIconDeclaration {
  std::string id;
  std::filesystem::path icon_path;
  std::optional<std::string> tooltip;
};

// The host's file protocol for pages, and the files it may serve.
struct FileProtocolSettings {
  bool enabled = false;
  std::vector<std::string> scope;  // path patterns
};

enum class PageBridgeForm { Direct, Isolated };

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  std::optional<std::map<std::string, std::string>> response_headers;
  std::vector<nlohmann::json> permission_rules;  // kept in the configuration itself
  bool keep_content_security_policy_unchanged = false;
  FileProtocolSettings file_protocol;
  PageBridgeForm bridge_form = PageBridgeForm::Direct;
  bool freeze_prototypes = false;
};

struct ApplicationSettings {
  std::vector<WindowDeclaration> windows;
  SecuritySettings security;
  std::optional<TrayIconDeclaration> tray_icon;
  bool apple_private_window_interfaces = false;  // read on the Apple desktop only
  bool global_page_api = false;                  // the host's own script in every page
  bool gtk_application_id = false;               // read on Linux only
};

struct BuildSettings {
  std::filesystem::path frontend_dist;  // relative to the configuration folder
  Url dev_url;                          // development builds only
};

// Per-platform package settings; the program keeps the host's defaults.
struct WindowsPackaging {};
struct LinuxPackaging {};
struct ApplePackaging {};
struct MobilePackaging {};

struct PackagingSettings {
  bool active = false;
  bool all_targets = false;  // every package format the host offers
  std::vector<std::string> icons;
  WindowsPackaging windows;
  LinuxPackaging linux_packages;
  ApplePackaging apple;
  MobilePackaging mobile;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;  // the version text
  std::string identifier;
  ApplicationSettings app;
  BuildSettings build;
  PackagingSettings packaging;
  // Service name -> that service's own settings; a service without an entry
  // runs with its defaults.
  std::map<std::string, nlohmann::json, std::less<>> services;
};

struct PackageDetails {
  std::string name;
  SemVer version;
  std::string_view authors;       // constant data
  std::string_view description;   // constant data
  std::string_view package_name;  // constant data
};

// Straight RGBA, 4 bytes a pixel, rows from the top.
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // refers to constant data
};

struct ApplicationContext {
  AppConfiguration configuration;
  PackageDetails package;
  std::optional<std::vector<std::uint8_t>> application_picture;
  std::optional<WindowIcon> default_window_icon;
  std::optional<WindowIcon> tray_icon;
  PermissionHolder permissions;
  std::unique_ptr<AssetSet> assets;
  std::optional<std::vector<std::string>> page_scripts;

  ApplicationContext() = default;
  ApplicationContext(ApplicationContext&&) noexcept = default;
  ApplicationContext& operator=(ApplicationContext&&) noexcept = default;
  ApplicationContext(const ApplicationContext&) = delete;
  ApplicationContext& operator=(const ApplicationContext&) = delete;
};

}  // namespace host
