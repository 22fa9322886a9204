/*
 * Assembles the application context from constants. It builds the configuration with the one
 * declared keypad window, the security and packaging settings, the updater's endpoint and key, the
 * package details, the 32-pixel window icon and the page permissions, then moves them all into one
 * ApplicationContext. Every parse of fixed text goes through expect_parsed, so a bad constant
 * throws instead of yielding a partial context.
 */
#include "config/program_context.h"

#include <memory>
#include <utility>

#include "config/default_window_icon.h"
#include "config/fixed_text.h"
#include "config/page_permissions.h"
#include "config/updater_settings.h"
#include "host/core/permissions/permission_catalogues.h"

namespace config {

namespace {

constexpr std::string_view kProductName = "Tovali Mood Tracker";
constexpr std::string_view kVersion = "0.7.4";
constexpr std::string_view kIdentifier = "com.fernwick.app";
constexpr std::string_view kAuthors = "Fernwick";
constexpr std::string_view kDescription = "Floating mechanical-keypad mood tracker";
constexpr std::string_view kPackageName = "fern-wick";
constexpr std::string_view kDevServerUrl = "http://localhost:1420";
constexpr std::string_view kFrontendDist = "../dist";
constexpr std::uint32_t kIconSide = 32;

// The keypad is declared as a fixed 350 by 310 window labelled "main", transparent and
// undecorated; "main" is one of the labels page_permissions.h grants to.
host::WindowDeclaration keypad_window() {
  host::WindowDeclaration window;
  window.label = "main";
  window.page = "index.html";
  window.title = std::string(kProductName);
  window.width = 350;
  window.height = 310;
  window.resizable = false;
  window.transparent = true;
  // Setup places the keypad before it first shows it.
  window.visible = false;
  window.decorations = false;
  return window;
}

host::SecuritySettings security() {
  host::SecuritySettings settings;
  settings.file_protocol.enabled = false;
  settings.file_protocol.scope = {"$RESOURCE/**/*"};
  settings.bridge_form = host::PageBridgeForm::Direct;
  return settings;
}

host::PackagingSettings packaging() {
  host::PackagingSettings settings;
  settings.active = true;
  settings.all_targets = true;
  settings.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  return settings;
}

}  // namespace

host::ApplicationContext build_app_context(host::AssetSet assets) {
  host::AppConfiguration configuration;
  configuration.product_name = std::string(kProductName);
  configuration.version = std::string(kVersion);
  configuration.identifier = std::string(kIdentifier);

  configuration.app.windows.push_back(keypad_window());
  configuration.app.security = security();
  configuration.app.apple_private_window_interfaces = true;
  configuration.app.global_page_api = false;
  configuration.app.gtk_application_id = false;

  // A URL that fails to parse throws here, before any later field is filled.
  configuration.build.dev_url =
      expect_parsed(host::Url::parse(kDevServerUrl), "development server URL");
  configuration.build.frontend_dist = std::filesystem::path(kFrontendDist);

  configuration.packaging = packaging();

  // The updater's settings go in as JSON under the key "updater": an endpoints array holding the
  // single release address and the public key text, both from updater_settings.h.
  configuration.services.emplace(
      "updater", nlohmann::json{{"endpoints", nlohmann::json::array({kUpdateEndpoint})},
                                {"pubkey", kUpdaterPubkey}});

  // The assets move onto the heap once, and the context takes sole ownership of them through the
  // unique_ptr.
  auto asset_block = std::make_unique<host::AssetSet>(std::move(assets));

  host::PackageDetails package;
  package.name = std::string(kProductName);
  package.version = expect_parsed(host::SemVer::parse(std::string(kVersion)), "package version");
  package.authors = kAuthors;
  package.description = kDescription;
  package.package_name = kPackageName;

  // The host's catalogues and the page set built above are both moved into one holder.
  // page_permission_set may throw, and that exception propagates out of this function.
  auto catalogues = host::host_permission_catalogues();
  auto page_permissions = page_permission_set();
  host::PermissionHolder permissions(std::move(catalogues), std::move(page_permissions));

  host::ApplicationContext context;
  context.configuration = std::move(configuration);
  context.package = std::move(package);
  context.application_picture = std::nullopt;
  // The icon is 32 by 32 with four bytes per pixel, so the span holds 32 × 32 × 4 = 4,096 bytes in
  // rows from the top.
  context.default_window_icon = host::WindowIcon{kIconSide, kIconSide, default_window_icon_rgba()};
  context.tray_icon = std::nullopt;
  context.permissions = std::move(permissions);
  context.assets = std::move(asset_block);
  context.page_scripts = std::nullopt;
  return context;
}

}  // namespace config
