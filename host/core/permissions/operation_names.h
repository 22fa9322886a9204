/*
 * Names every host service and page operation as an inline constexpr string_view. Each translation
 * unit shares one definition, and the texts have static storage, so views kept in long-lived
 * tables never dangle. host::service_names holds the bare service names. host::ops has one nested
 * namespace per service, and every constant there starts with that service's name and a dot. Short
 * names such as kShow and kClose recur across namespaces and differ only by prefix, so code must
 * qualify them.
 */
#pragma once
// The names of the host services and of their page operations, shared by the
// services that answer them, the permission catalogues and the pages'
// permission set. Every operation is "<service>.<operation>", snake case.

#include <string_view>

namespace host::service_names {
// Each of these texts equals the part before the dot in the matching ops namespace. Only equal
// text links a service to its operations, so changing one of these means changing those strings
// too.
inline constexpr std::string_view kApp = "app";
inline constexpr std::string_view kEvent = "event";
inline constexpr std::string_view kWindow = "window";
inline constexpr std::string_view kWebview = "webview";
inline constexpr std::string_view kImage = "image";
inline constexpr std::string_view kMenu = "menu";
inline constexpr std::string_view kTray = "tray";
inline constexpr std::string_view kPath = "path";
inline constexpr std::string_view kResource = "resource";
inline constexpr std::string_view kSql = "sql";
inline constexpr std::string_view kAutostart = "autostart";
inline constexpr std::string_view kDialog = "dialog";
inline constexpr std::string_view kFs = "fs";
inline constexpr std::string_view kGlobalShortcut = "global_shortcut";
inline constexpr std::string_view kNotification = "notification";
inline constexpr std::string_view kProcess = "process";
inline constexpr std::string_view kUpdater = "updater";
}  // namespace host::service_names

namespace host::ops {

// Fetching the data of a streaming channel (the updater's download progress).
// Exempt from the permission check.
inline constexpr std::string_view kChannelFetch = "channel.fetch";

namespace app {
// The constant's name is the text after the dot in camel case after a k, as
// app.supports_multiple_windows becomes kSupportsMultipleWindows. Comparisons with == are
// byte-exact and case-sensitive.
inline constexpr std::string_view kName = "app.name";
inline constexpr std::string_view kVersion = "app.version";
inline constexpr std::string_view kIdentifier = "app.identifier";
inline constexpr std::string_view kHostVersion = "app.host_version";
inline constexpr std::string_view kBundleType = "app.bundle_type";
inline constexpr std::string_view kSupportsMultipleWindows = "app.supports_multiple_windows";
// data() on one of these whole constants points at a NUL-terminated literal, so it can be passed
// to a C API. A substr of one gives no such guarantee.
inline constexpr std::string_view kRegisterListener = "app.register_listener";
inline constexpr std::string_view kRemoveListener = "app.remove_listener";
inline constexpr std::string_view kShow = "app.show";
inline constexpr std::string_view kHide = "app.hide";
inline constexpr std::string_view kSetTheme = "app.set_theme";
inline constexpr std::string_view kSetDockVisibility = "app.set_dock_visibility";
inline constexpr std::string_view kDefaultWindowIcon = "app.default_window_icon";
inline constexpr std::string_view kDataStoreIdentifiers = "app.data_store_identifiers";
inline constexpr std::string_view kRemoveDataStore = "app.remove_data_store";
}  // namespace app

namespace event {
// Four constants. Once emit and emit_to have passed through substr or a split at the dot, they
// share the leading text "emit", so match whole texts.
inline constexpr std::string_view kListen = "event.listen";
inline constexpr std::string_view kUnlisten = "event.unlisten";
inline constexpr std::string_view kEmit = "event.emit";
inline constexpr std::string_view kEmitTo = "event.emit_to";
}  // namespace event

namespace window {
// The window namespace holds sixty constants. A blank line splits them into thirty-three here and
// twenty-seven from window.create on.
inline constexpr std::string_view kClose = "window.close";
inline constexpr std::string_view kHide = "window.hide";
inline constexpr std::string_view kSetFocus = "window.set_focus";
inline constexpr std::string_view kSetSize = "window.set_size";
inline constexpr std::string_view kStartDragging = "window.start_dragging";
inline constexpr std::string_view kToggleMaximize = "window.toggle_maximize";
inline constexpr std::string_view kAllWindows = "window.all_windows";
inline constexpr std::string_view kScaleFactor = "window.scale_factor";
inline constexpr std::string_view kInnerPosition = "window.inner_position";
inline constexpr std::string_view kOuterPosition = "window.outer_position";
inline constexpr std::string_view kInnerSize = "window.inner_size";
inline constexpr std::string_view kOuterSize = "window.outer_size";
inline constexpr std::string_view kIsFullscreen = "window.is_fullscreen";
inline constexpr std::string_view kIsMinimized = "window.is_minimized";
inline constexpr std::string_view kIsMaximized = "window.is_maximized";
inline constexpr std::string_view kIsFocused = "window.is_focused";
inline constexpr std::string_view kIsDecorated = "window.is_decorated";
inline constexpr std::string_view kIsResizable = "window.is_resizable";
inline constexpr std::string_view kIsMaximizable = "window.is_maximizable";
inline constexpr std::string_view kIsMinimizable = "window.is_minimizable";
inline constexpr std::string_view kIsClosable = "window.is_closable";
inline constexpr std::string_view kIsVisible = "window.is_visible";
inline constexpr std::string_view kIsEnabled = "window.is_enabled";
inline constexpr std::string_view kIsAlwaysOnTop = "window.is_always_on_top";
inline constexpr std::string_view kTitle = "window.title";
inline constexpr std::string_view kTheme = "window.theme";
inline constexpr std::string_view kCurrentMonitor = "window.current_monitor";
inline constexpr std::string_view kPrimaryMonitor = "window.primary_monitor";
inline constexpr std::string_view kMonitorFromPoint = "window.monitor_from_point";
inline constexpr std::string_view kAvailableMonitors = "window.available_monitors";
inline constexpr std::string_view kCursorPosition = "window.cursor_position";
inline constexpr std::string_view kActivityName = "window.activity_name";
inline constexpr std::string_view kSceneIdentifier = "window.scene_identifier";

// kShow here has the same short name as app::kShow, webview::kShow and notification::kShow, so an
// unqualified kShow is ambiguous once several namespaces are opened.
inline constexpr std::string_view kCreate = "window.create";
inline constexpr std::string_view kDestroy = "window.destroy";
inline constexpr std::string_view kShow = "window.show";
inline constexpr std::string_view kSetPosition = "window.set_position";
inline constexpr std::string_view kCenter = "window.center";
inline constexpr std::string_view kMinimize = "window.minimize";
inline constexpr std::string_view kUnminimize = "window.unminimize";
inline constexpr std::string_view kMaximize = "window.maximize";
inline constexpr std::string_view kUnmaximize = "window.unmaximize";
inline constexpr std::string_view kSetFullscreen = "window.set_fullscreen";
inline constexpr std::string_view kSetTitle = "window.set_title";
inline constexpr std::string_view kSetIcon = "window.set_icon";
inline constexpr std::string_view kSetDecorations = "window.set_decorations";
inline constexpr std::string_view kSetShadow = "window.set_shadow";
inline constexpr std::string_view kSetAlwaysOnTop = "window.set_always_on_top";
inline constexpr std::string_view kSetAlwaysOnBottom = "window.set_always_on_bottom";
inline constexpr std::string_view kSetResizable = "window.set_resizable";
inline constexpr std::string_view kSetMinSize = "window.set_min_size";
inline constexpr std::string_view kSetMaxSize = "window.set_max_size";
inline constexpr std::string_view kSetCursorIcon = "window.set_cursor_icon";
inline constexpr std::string_view kSetSkipTaskbar = "window.set_skip_taskbar";
inline constexpr std::string_view kSetProgressBar = "window.set_progress_bar";
inline constexpr std::string_view kSetBackgroundColor = "window.set_background_color";
inline constexpr std::string_view kSetFocusable = "window.set_focusable";
inline constexpr std::string_view kSetContentProtected = "window.set_content_protected";
inline constexpr std::string_view kRequestUserAttention = "window.request_user_attention";
inline constexpr std::string_view kStartResizeDragging = "window.start_resize_dragging";
}  // namespace window

namespace webview {
// Several webview texts repeat the window texts after the dot (close, show, hide, set_position,
// set_size, set_focus). Code must compare the whole text, never only the part after the dot.
inline constexpr std::string_view kAllWebviews = "webview.all_webviews";
inline constexpr std::string_view kPosition = "webview.position";
inline constexpr std::string_view kSize = "webview.size";
inline constexpr std::string_view kToggleDevtools = "webview.toggle_devtools";

// A blank line separates these eleven from the four above.
inline constexpr std::string_view kCreate = "webview.create";
inline constexpr std::string_view kClose = "webview.close";
inline constexpr std::string_view kShow = "webview.show";
inline constexpr std::string_view kHide = "webview.hide";
inline constexpr std::string_view kSetPosition = "webview.set_position";
inline constexpr std::string_view kSetSize = "webview.set_size";
inline constexpr std::string_view kSetFocus = "webview.set_focus";
inline constexpr std::string_view kSetZoom = "webview.set_zoom";
inline constexpr std::string_view kReparent = "webview.reparent";
inline constexpr std::string_view kPrint = "webview.print";
inline constexpr std::string_view kClearBrowsingData = "webview.clear_browsing_data";
}  // namespace webview

namespace image {
// Five constants. image.size shares its part after the dot with webview.size, and its constant
// name with webview::kSize.
inline constexpr std::string_view kNew = "image.new";
inline constexpr std::string_view kFromBytes = "image.from_bytes";
inline constexpr std::string_view kFromPath = "image.from_path";
inline constexpr std::string_view kRgba = "image.rgba";
inline constexpr std::string_view kSize = "image.size";
}  // namespace image

namespace menu {
// Twenty-two constants. menu::kSetIcon shares its name with window::kSetIcon and tray::kSetIcon.
inline constexpr std::string_view kNew = "menu.new";
inline constexpr std::string_view kCreateDefault = "menu.create_default";
inline constexpr std::string_view kAppend = "menu.append";
inline constexpr std::string_view kPrepend = "menu.prepend";
inline constexpr std::string_view kInsert = "menu.insert";
inline constexpr std::string_view kRemove = "menu.remove";
inline constexpr std::string_view kRemoveAt = "menu.remove_at";
inline constexpr std::string_view kItems = "menu.items";
inline constexpr std::string_view kGet = "menu.get";
inline constexpr std::string_view kPopup = "menu.popup";
inline constexpr std::string_view kSetAsAppMenu = "menu.set_as_app_menu";
inline constexpr std::string_view kSetAsWindowMenu = "menu.set_as_window_menu";
inline constexpr std::string_view kText = "menu.text";
inline constexpr std::string_view kSetText = "menu.set_text";
inline constexpr std::string_view kIsEnabled = "menu.is_enabled";
inline constexpr std::string_view kSetEnabled = "menu.set_enabled";
inline constexpr std::string_view kSetAccelerator = "menu.set_accelerator";
inline constexpr std::string_view kSetAsAppleWindowsMenu = "menu.set_as_apple_windows_menu";
inline constexpr std::string_view kSetAsAppleHelpMenu = "menu.set_as_apple_help_menu";
inline constexpr std::string_view kIsChecked = "menu.is_checked";
inline constexpr std::string_view kSetChecked = "menu.set_checked";
inline constexpr std::string_view kSetIcon = "menu.set_icon";
}  // namespace menu

namespace tray {
// Twelve constants. kSetIconAsTemplate and kSetIconWithAsTemplate differ only by "with_" in their
// text, so they are easy to swap by mistake.
inline constexpr std::string_view kNew = "tray.new";
inline constexpr std::string_view kGetById = "tray.get_by_id";
inline constexpr std::string_view kRemoveById = "tray.remove_by_id";
inline constexpr std::string_view kSetIcon = "tray.set_icon";
inline constexpr std::string_view kSetMenu = "tray.set_menu";
inline constexpr std::string_view kSetTooltip = "tray.set_tooltip";
inline constexpr std::string_view kSetTitle = "tray.set_title";
inline constexpr std::string_view kSetVisible = "tray.set_visible";
inline constexpr std::string_view kSetTempDirPath = "tray.set_temp_dir_path";
inline constexpr std::string_view kSetIconAsTemplate = "tray.set_icon_as_template";
inline constexpr std::string_view kSetIconWithAsTemplate = "tray.set_icon_with_as_template";
inline constexpr std::string_view kSetShowMenuOnLeftClick = "tray.set_show_menu_on_left_click";
}  // namespace tray

namespace path {
// Inside host::ops, an unqualified path means this namespace, so code placed there must spell out
// std::filesystem::path.
inline constexpr std::string_view kResolveDirectory = "path.resolve_directory";
inline constexpr std::string_view kResolve = "path.resolve";
inline constexpr std::string_view kNormalize = "path.normalize";
inline constexpr std::string_view kJoin = "path.join";
inline constexpr std::string_view kDirname = "path.dirname";
inline constexpr std::string_view kExtname = "path.extname";
inline constexpr std::string_view kBasename = "path.basename";
inline constexpr std::string_view kIsAbsolute = "path.is_absolute";
}  // namespace path

namespace resource {
// The only constant of this service.
inline constexpr std::string_view kClose = "resource.close";
}  // namespace resource

namespace sql {
// Four constants. kOpen and kClose recur in other namespaces, for example dialog::kOpen,
// fs::kOpen, window::kClose and resource::kClose.
inline constexpr std::string_view kOpen = "sql.open";
inline constexpr std::string_view kExecute = "sql.execute";
inline constexpr std::string_view kSelect = "sql.select";
inline constexpr std::string_view kClose = "sql.close";
}  // namespace sql

namespace autostart {
// Three constants.
inline constexpr std::string_view kEnable = "autostart.enable";
inline constexpr std::string_view kDisable = "autostart.disable";
inline constexpr std::string_view kIsEnabled = "autostart.is_enabled";
}  // namespace autostart

namespace dialog {
// Three constants. dialog::kOpen and fs::kOpen have the same name and different texts.
inline constexpr std::string_view kMessage = "dialog.message";
inline constexpr std::string_view kOpen = "dialog.open";
inline constexpr std::string_view kSave = "dialog.save";
}  // namespace dialog

namespace fs {
// Code that aliases std::filesystem as fs, as resolve_links does, must keep this namespace
// qualified as ops::fs. A blank line sets this constant apart from the fifteen below.
inline constexpr std::string_view kWriteTextFile = "fs.write_text_file";

inline constexpr std::string_view kOpen = "fs.open";
inline constexpr std::string_view kReadFile = "fs.read_file";
inline constexpr std::string_view kReadTextFile = "fs.read_text_file";
inline constexpr std::string_view kReadTextFileLines = "fs.read_text_file_lines";
inline constexpr std::string_view kReadDir = "fs.read_dir";
inline constexpr std::string_view kMkdir = "fs.mkdir";
inline constexpr std::string_view kRemove = "fs.remove";
inline constexpr std::string_view kRename = "fs.rename";
inline constexpr std::string_view kCopyFile = "fs.copy_file";
inline constexpr std::string_view kTruncate = "fs.truncate";
inline constexpr std::string_view kSeek = "fs.seek";
inline constexpr std::string_view kWriteFile = "fs.write_file";
inline constexpr std::string_view kStat = "fs.stat";
inline constexpr std::string_view kExists = "fs.exists";
inline constexpr std::string_view kWatch = "fs.watch";
}  // namespace fs

namespace global_shortcut {
// The service name itself contains an underscore, so code that takes a service name from these
// texts has to split at the dot.
inline constexpr std::string_view kRegister = "global_shortcut.register";
inline constexpr std::string_view kUnregister = "global_shortcut.unregister";
inline constexpr std::string_view kIsRegistered = "global_shortcut.is_registered";
}  // namespace global_shortcut

namespace notification {
// Sixteen constants. is_permission_granted, request_permission, check_permissions and
// permission_state are four separate texts, each its own operation.
inline constexpr std::string_view kIsPermissionGranted = "notification.is_permission_granted";
inline constexpr std::string_view kRequestPermission = "notification.request_permission";
inline constexpr std::string_view kNotify = "notification.notify";
inline constexpr std::string_view kRegisterActionTypes = "notification.register_action_types";
inline constexpr std::string_view kRegisterListener = "notification.register_listener";
inline constexpr std::string_view kCancel = "notification.cancel";
inline constexpr std::string_view kPending = "notification.pending";
inline constexpr std::string_view kRemoveActive = "notification.remove_active";
inline constexpr std::string_view kActive = "notification.active";
inline constexpr std::string_view kCheckPermissions = "notification.check_permissions";
inline constexpr std::string_view kShow = "notification.show";
inline constexpr std::string_view kBatch = "notification.batch";
inline constexpr std::string_view kListChannels = "notification.list_channels";
inline constexpr std::string_view kDeleteChannel = "notification.delete_channel";
inline constexpr std::string_view kCreateChannel = "notification.create_channel";
inline constexpr std::string_view kPermissionState = "notification.permission_state";
}  // namespace notification

namespace process {
// Two constants.
inline constexpr std::string_view kExit = "process.exit";
inline constexpr std::string_view kRelaunch = "process.relaunch";
}  // namespace process

namespace updater {
// Four constants. download_and_install is its own text, not a combination of the download and
// install entries.
inline constexpr std::string_view kCheck = "updater.check";
inline constexpr std::string_view kDownload = "updater.download";
inline constexpr std::string_view kInstall = "updater.install";
inline constexpr std::string_view kDownloadAndInstall = "updater.download_and_install";
}  // namespace updater

}  // namespace host::ops
