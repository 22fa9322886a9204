/*
 * Builds the application context from a small asset set and checks what it carries. That covers
 * the program's identity and version, its single hidden keypad window, and its security, build and
 * packaging settings. It also covers the updater's service settings, the built-in window icon and
 * the asset set handed over unchanged. Each test builds its own context; the last two check
 * move-only ownership and that an unparsable fixed text throws.
 */
#include "config/program_context.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "config/default_window_icon.h"
#include "config/fixed_text.h"

namespace config {
namespace {

// Source tree root passed in by the build; the icon files are looked up under it.
const std::filesystem::path kSourceRoot = TOVALI_SOURCE_DIR;

// The tests compare these bytes only by content and by address.
constexpr std::array<std::uint8_t, 5> kPage{0x1b, 0x04, 0x00, 0xf8, 0x25};
constexpr std::array<std::uint8_t, 3> kScript{0x0b, 0x01, 0x80};

// Keys carry a leading slash; the second argument is the script hash source the set later reports
// for its page.
host::AssetSet sample_assets() {
  return host::AssetSet({{"/index.html", kPage}, {"/assets/index-abc.js", kScript}},
                        "'sha256-abc='");
}

TEST(ApplicationContext, CarriesTheProgramsIdentity) {
  const auto ctx = build_app_context(sample_assets());
  EXPECT_EQ(ctx.configuration.product_name, "Tovali Mood Tracker");
  EXPECT_EQ(ctx.configuration.identifier, "com.fernwick.app");
  EXPECT_EQ(ctx.configuration.version, "0.7.4");
  // The package version, printed back to text, must equal the configured version string, and its
  // parsed form must have the two trailing parts empty.
  EXPECT_EQ(ctx.package.version.to_string(), ctx.configuration.version);
  EXPECT_EQ(ctx.package.version, (host::SemVer{0, 7, 4, {}, {}}));
  EXPECT_EQ(ctx.package.name, ctx.configuration.product_name);
  EXPECT_EQ(ctx.package.description, "Floating mechanical-keypad mood tracker");
  EXPECT_EQ(ctx.package.package_name, "fern-wick");
  EXPECT_FALSE(ctx.package.authors.empty());

  EXPECT_FALSE(ctx.application_picture.has_value());
  EXPECT_FALSE(ctx.tray_icon.has_value());
  EXPECT_FALSE(ctx.page_scripts.has_value());
}

TEST(ApplicationContext, DeclaresOnlyTheHiddenKeypadWindow) {
  const auto ctx = build_app_context(sample_assets());
  ASSERT_EQ(ctx.configuration.app.windows.size(), 1u);
  const auto& main = ctx.configuration.app.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Tovali Mood Tracker");
  // The keypad starts hidden, unframed and not resizable; these checks pin each of those choices.
  EXPECT_EQ(main.width, 350.0);
  EXPECT_EQ(main.height, 310.0);
  EXPECT_FALSE(main.resizable);
  EXPECT_TRUE(main.transparent);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.decorations);
  // The host's defaults that the keypad relies on.
  EXPECT_TRUE(main.create_at_start);
  EXPECT_TRUE(main.shadow);
  EXPECT_TRUE(main.closable);
  EXPECT_TRUE(main.focused);
  EXPECT_FALSE(main.skip_taskbar);
  EXPECT_FALSE(main.always_on_top);
  EXPECT_FALSE(main.x.has_value());
  EXPECT_FALSE(main.min_width.has_value());
  EXPECT_FALSE(main.use_https_scheme);
}

TEST(ApplicationContext, SecurityBuildAndPackagingSettings) {
  const auto ctx = build_app_context(sample_assets());
  const auto& security = ctx.configuration.app.security;
  EXPECT_FALSE(security.content_security_policy.has_value());
  EXPECT_FALSE(security.dev_content_security_policy.has_value());
  EXPECT_FALSE(security.response_headers.has_value());
  EXPECT_TRUE(security.permission_rules.empty());
  EXPECT_FALSE(security.file_protocol.enabled);
  // The file protocol stays off even though a scope is listed for it.
  EXPECT_EQ(security.file_protocol.scope, std::vector<std::string>{"$RESOURCE/**/*"});
  EXPECT_EQ(security.bridge_form, host::PageBridgeForm::Direct);
  EXPECT_FALSE(security.freeze_prototypes);
  EXPECT_FALSE(ctx.configuration.app.tray_icon.has_value());
  EXPECT_TRUE(ctx.configuration.app.apple_private_window_interfaces);
  EXPECT_FALSE(ctx.configuration.app.global_page_api);
  EXPECT_FALSE(ctx.configuration.app.gtk_application_id);

  EXPECT_EQ(ctx.configuration.build.dev_url.scheme, "http");
  EXPECT_EQ(ctx.configuration.build.dev_url.host, "localhost");
  EXPECT_EQ(ctx.configuration.build.frontend_dist, std::filesystem::path("../dist"));

  const auto& packaging = ctx.configuration.packaging;
  EXPECT_TRUE(packaging.active);
  EXPECT_TRUE(packaging.all_targets);
  const std::vector<std::string> icons{"icons/32x32.png", "icons/128x128.png",
                                       "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  EXPECT_EQ(packaging.icons, icons);
  // Each listed icon must exist as a regular file under the source root, so this test also fails
  // when an icon is removed from the tree.
  for (const auto& icon : packaging.icons)
    EXPECT_TRUE(std::filesystem::is_regular_file(kSourceRoot / icon))
        << icon << " is missing from the tree";
}

TEST(ApplicationContext, TheOnlyServiceSettingsAreTheUpdaters) {
  const auto ctx = build_app_context(sample_assets());
  const auto& services = ctx.configuration.services;
  ASSERT_EQ(services.size(), 1u);
  ASSERT_TRUE(services.contains("updater"));
  EXPECT_FALSE(services.contains("sql"));

  const auto& updater = services.at("updater");
  ASSERT_TRUE(updater.is_object());
  std::vector<std::string> members;
  for (const auto& [key, value] : updater.items()) members.push_back(key);
  // items() on a JSON object iterates in key order, so this pins exactly these two members with no
  // extras.
  EXPECT_EQ(members, (std::vector<std::string>{"endpoints", "pubkey"}));

  ASSERT_TRUE(updater["endpoints"].is_array());
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  const auto endpoint = host::Url::parse(updater["endpoints"][0].get<std::string>());
  ASSERT_TRUE(endpoint.ok()) << endpoint.error().message;
  EXPECT_EQ(endpoint->scheme, "https");
  EXPECT_TRUE(endpoint->path.ends_with("/latest.json")) << endpoint->path;

  ASSERT_TRUE(updater["pubkey"].is_string());
  // 152 characters is the same length the updater-settings test checks for the Base64 public key.
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
}

TEST(ApplicationContext, TheDefaultWindowIconIsTheConstant32By32Picture) {
  const auto ctx = build_app_context(sample_assets());
  ASSERT_TRUE(ctx.default_window_icon.has_value());
  const auto& icon = *ctx.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 4096 = 32 × 32 pixels × 4 bytes.
  EXPECT_EQ(icon.rgba.size(), 4096u);
  // Refers to the constant data rather than a copy of it.
  EXPECT_EQ(icon.rgba.data(), default_window_icon_rgba().data());
  bool some_pixel_shows = false;
  // Starting at 3 and stepping by 4 visits each pixel's fourth byte, the alpha of an RGBA pixel,
  // so the loop finds any pixel that is not fully transparent.
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) some_pixel_shows |= icon.rgba[i] != 0;
  EXPECT_TRUE(some_pixel_shows) << "the icon is fully transparent";
}

TEST(ApplicationContext, TakesTheAssetSetOverUnchanged) {
  const host::AssetSet before = sample_assets();
  // before and ctx come from separate sample_assets() calls, so the pointer check below holds only
  // when both sets refer to the same constant arrays rather than copies.
  auto ctx = build_app_context(sample_assets());
  ASSERT_NE(ctx.assets, nullptr);
  ctx.assets->setup();

  for (const auto& key : {"/index.html", "/assets/index-abc.js"}) {
    const auto expected = before.get(key);
    const auto fetched = ctx.assets->get(key);
    ASSERT_TRUE(fetched.has_value()) << key;
    EXPECT_TRUE(std::equal(fetched->begin(), fetched->end(), expected->begin(), expected->end()))
        << key;
    EXPECT_EQ(fetched->data(), expected->data()) << key;
  }
  EXPECT_FALSE(ctx.assets->get("/missing.html").has_value());

  std::vector<std::string> keys;
  ctx.assets->for_each([&](const host::AssetEntry& entry) { keys.push_back(entry.key); });
  // for_each visits entries in the order the set was built.
  EXPECT_EQ(keys, (std::vector<std::string>{"/index.html", "/assets/index-abc.js"}));
  // The hash source is looked up by the page name without its leading slash.
  EXPECT_EQ(ctx.assets->script_hash_sources("index.html"),
            std::vector<std::string>{"'sha256-abc='"});

  // Moving the context keeps the same heap block.
  const host::AssetSet* block = ctx.assets.get();
  host::ApplicationContext moved = std::move(ctx);
  EXPECT_EQ(moved.assets.get(), block);
}

TEST(ApplicationContext, IsMoveOnly) {
  static_assert(!std::is_copy_constructible_v<host::ApplicationContext>);
  static_assert(!std::is_copy_assignable_v<host::ApplicationContext>);
  // All three checks are static_asserts, so a failure stops compilation and the test body does
  // nothing at run time.
  static_assert(std::is_nothrow_move_constructible_v<host::ApplicationContext>);
}

TEST(ApplicationContext, AFixedTextThatFailsToParseStopsTheBuild) {
  try {
    // "localhost:1420" lacks "//" after a scheme, so expect_parsed must throw a runtime_error
    // whose text holds both the label and the parser's message.
    static_cast<void>(expect_parsed(host::Url::parse("localhost:1420"), "development server URL"));
    // FAIL() returns from the test instead of throwing, so the catch below does not swallow it.
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("development server URL"), std::string::npos) << text;
    EXPECT_NE(text.find("expected \"//\" after the scheme"), std::string::npos) << text;
  }
  // A version without a patch number is refused, and a full one passes through with patch 4.
  EXPECT_THROW(static_cast<void>(expect_parsed(host::SemVer::parse("0.7"), "package version")),
               std::runtime_error);
  EXPECT_EQ(expect_parsed(host::SemVer::parse("0.7.4"), "package version").patch, 4u);
}

}  // namespace
}  // namespace config
