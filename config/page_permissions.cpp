/*
 * Lists every host operation the program's pages may call and turns that list into the permission
 * set handed to the host. granted_operations holds the names once. page_permission_set walks them
 * in that order and gives each one a grant for local pages of the windows in kGrantedWindows. It
 * also adds the home-folder scope, which only the text-file write points at.
 */
#include "config/page_permissions.h"

#include "config/fixed_text.h"
#include "host/core/permissions/operation_names.h"

namespace config {

// The vector is a function-local static, so it is built on the first call, with initialisation the
// language makes thread-safe, and every later call returns a reference to the same object.
const std::vector<std::string_view>& granted_operations() {
  using namespace host::ops;
  // clang-format off: one service per paragraph reads better than one name per line
  static const std::vector<std::string_view> operations{
      app::kName,
      app::kVersion,
      app::kIdentifier,
      app::kHostVersion,
      app::kBundleType,
      app::kSupportsMultipleWindows,
      app::kRegisterListener,
      app::kRemoveListener,

      event::kListen,
      event::kUnlisten,
      event::kEmit,
      event::kEmitTo,

      window::kClose,
      window::kHide,
      window::kSetFocus,
      window::kSetSize,
      window::kStartDragging,
      window::kToggleMaximize,
      window::kAllWindows,
      window::kScaleFactor,
      window::kInnerPosition,
      window::kOuterPosition,
      window::kInnerSize,
      window::kOuterSize,
      window::kIsFullscreen,
      window::kIsMinimized,
      window::kIsMaximized,
      window::kIsFocused,
      window::kIsDecorated,
      window::kIsResizable,
      window::kIsMaximizable,
      window::kIsMinimizable,
      window::kIsClosable,
      window::kIsVisible,
      window::kIsEnabled,
      window::kIsAlwaysOnTop,
      window::kTitle,
      window::kTheme,
      window::kCurrentMonitor,
      window::kPrimaryMonitor,
      window::kMonitorFromPoint,
      window::kAvailableMonitors,
      window::kCursorPosition,
      window::kActivityName,
      window::kSceneIdentifier,

      webview::kAllWebviews,
      webview::kPosition,
      webview::kSize,
      webview::kToggleDevtools,

      image::kNew,
      image::kFromBytes,
      image::kFromPath,
      image::kRgba,
      image::kSize,

      menu::kNew,
      menu::kCreateDefault,
      menu::kAppend,
      menu::kPrepend,
      menu::kInsert,
      menu::kRemove,
      menu::kRemoveAt,
      menu::kItems,
      menu::kGet,
      menu::kPopup,
      menu::kSetAsAppMenu,
      menu::kSetAsWindowMenu,
      menu::kText,
      menu::kSetText,
      menu::kIsEnabled,
      menu::kSetEnabled,
      menu::kSetAccelerator,
      menu::kSetAsAppleWindowsMenu,
      menu::kSetAsAppleHelpMenu,
      menu::kIsChecked,
      menu::kSetChecked,
      menu::kSetIcon,

      tray::kNew,
      tray::kGetById,
      tray::kRemoveById,
      tray::kSetIcon,
      tray::kSetMenu,
      tray::kSetTooltip,
      tray::kSetTitle,
      tray::kSetVisible,
      tray::kSetTempDirPath,
      tray::kSetIconAsTemplate,
      tray::kSetIconWithAsTemplate,
      tray::kSetShowMenuOnLeftClick,

      path::kResolveDirectory,
      path::kResolve,
      path::kNormalize,
      path::kJoin,
      path::kDirname,
      path::kExtname,
      path::kBasename,
      path::kIsAbsolute,

      resource::kClose,

      sql::kOpen,
      sql::kExecute,
      sql::kSelect,
      sql::kClose,

      autostart::kEnable,
      autostart::kDisable,
      autostart::kIsEnabled,

      dialog::kMessage,
      dialog::kOpen,
      dialog::kSave,

      fs::kWriteTextFile,

      notification::kIsPermissionGranted,
      notification::kRequestPermission,
      notification::kNotify,
      notification::kRegisterActionTypes,
      notification::kRegisterListener,
      notification::kCancel,
      notification::kPending,
      notification::kRemoveActive,
      notification::kActive,
      notification::kCheckPermissions,
      notification::kShow,
      notification::kBatch,
      notification::kListChannels,
      notification::kDeleteChannel,
      notification::kCreateChannel,
      notification::kPermissionState,

      process::kExit,
      process::kRelaunch,

      updater::kCheck,
      updater::kDownload,
      updater::kInstall,
      updater::kDownloadAndInstall,
  };
  // clang-format on
  return operations;
}

host::PagePermissionSet page_permission_set() {
  host::PagePermissionSet set;
  // Each operation gets its own grant object, built afresh on every pass, so the label patterns
  // are compiled once per operation rather than shared between grants.
  for (const auto operation : granted_operations()) {
    host::ServiceGrant grant;
    // With kGrantedWindows holding "main" and "settings", each grant carries two compiled
    // patterns. A label that fails to compile throws std::runtime_error through expect_parsed, so
    // no partial set is returned.
    for (const auto label : kGrantedWindows)
      grant.window_patterns.push_back(
          expect_parsed(host::GlobPattern::compile(label), "window label pattern"));
    grant.locality = host::Locality::local();
    // Only the text-file write is limited: its grant names scope 1, which resolves through
    // operation_scopes below to paths under $HOME, while every other grant sets no scope number
    // here.
    if (operation == host::ops::fs::kWriteTextFile) grant.scope_number = kHomeFolderScope;
    set.grants.emplace(std::string(operation), std::vector<host::ServiceGrant>{std::move(grant)});
  }

  host::OperationScope home_folder;
  home_folder.allow.push_back(nlohmann::json{{"path", kHomeFolderPattern}});
  set.operation_scopes.emplace(kHomeFolderScope, std::move(home_folder));

  // The program's own commands are admitted without being checked against these grants.
  set.own_commands_need_grants = false;
  return set;
}

}  // namespace config
