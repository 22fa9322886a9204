/*
 * Builds the host's fixed tables of page-callable operations. Each builder below returns one
 * catalogue with three parts: a service name, a list that pairs each operation name with a
 * one-sentence description, and a default set that lists some of those operations.
 * host_permission_catalogues calls every builder once. It returns the eight standalone catalogues
 * first, then the nine builders' catalogues, then a made-up core catalogue that has no
 * descriptions of its own and whose default set is the nine default sets joined in order. The
 * builders share no state, so each call makes fresh values.
 */
#include "host/core/permissions/permission_catalogues.h"

#include "host/core/permissions/operation_names.h"

namespace host {

namespace {

namespace sn = service_names;

// Each builder opens ops::<service> with a using-directive scoped to its own body. That way the
// same short name, such as kOpen in dialog, fs and sql, always resolves to that service's
// constant. Here all three described operations are repeated in the default set.
PermissionCatalogue autostart() {
  using namespace ops::autostart;
  return {sn::kAutostart,
          {{kEnable, "Starts the program when the user logs in."},
           {kDisable, "Stops starting the program at login."},
           {kIsEnabled, "Tells whether the program starts at login."}},
          {kEnable, kDisable, kIsEnabled}};
}

// The default set repeats all three described operations, in the same order as the descriptions.
PermissionCatalogue dialog() {
  using namespace ops::dialog;
  return {sn::kDialog,
          {{kMessage, "Shows a message box and answers the button pressed."},
           {kOpen, "Shows the open dialog and answers the chosen paths, or null."},
           {kSave, "Shows the save dialog and answers the chosen path, or null."}},
          {kMessage, kOpen, kSave}};
}

// Sixteen operations are described but the default set is the empty {}, so this catalogue names no
// default operation. The kWriteTextFile description refers to the grant's path scope, which
// check_file_path in permissions.cpp applies to concrete paths.
PermissionCatalogue fs() {
  using namespace ops::fs;
  return {sn::kFs,
          {{kWriteTextFile, "Replaces a file with UTF-8 text; limited by the grant's path scope."},
           {kOpen, "Opens a file and answers a handle."},
           {kReadFile, "Reads a file's bytes."},
           {kReadTextFile, "Reads a file as UTF-8 text."},
           {kReadTextFileLines, "Reads a text file line by line."},
           {kReadDir, "Lists a folder."},
           {kMkdir, "Creates a folder."},
           {kRemove, "Removes a file or folder."},
           {kRename, "Renames a file or folder."},
           {kCopyFile, "Copies a file."},
           {kTruncate, "Cuts a file to a length."},
           {kSeek, "Moves an open file's position."},
           {kWriteFile, "Replaces a file with bytes."},
           {kStat, "Reads a path's metadata."},
           {kExists, "Tells whether a path exists."},
           {kWatch, "Reports changes below a path."}},
          {}};
}

// Like fs and process, this catalogue has an empty default set even though all three operations
// are described.
PermissionCatalogue global_shortcut() {
  using namespace ops::global_shortcut;
  return {sn::kGlobalShortcut,
          {{kRegister, "Registers a system-wide key combination."},
           {kUnregister, "Releases a registered key combination."},
           {kIsRegistered, "Tells whether a key combination is registered."}},
          {}};
}

// All sixteen described operations are repeated in the default set, in description order.
PermissionCatalogue notification() {
  using namespace ops::notification;
  return {sn::kNotification,
          {{kIsPermissionGranted, "Tells whether notifications are permitted."},
           {kRequestPermission, "Asks the user to permit notifications."},
           {kNotify, "Sends a desktop notification with a title and a body."},
           {kRegisterActionTypes, "Registers the action types of notifications."},
           {kRegisterListener, "Registers a listener for notification events."},
           {kCancel, "Cancels pending notifications."},
           {kPending, "Lists pending notifications."},
           {kRemoveActive, "Removes shown notifications."},
           {kActive, "Lists shown notifications."},
           {kCheckPermissions, "Reads the notification permissions."},
           {kShow, "Shows a notification."},
           {kBatch, "Sends several notifications at once."},
           {kListChannels, "Lists notification channels."},
           {kDeleteChannel, "Deletes a notification channel."},
           {kCreateChannel, "Creates a notification channel."},
           {kPermissionState, "Reads the permission state."}},
          {kIsPermissionGranted, kRequestPermission, kNotify, kRegisterActionTypes,
           kRegisterListener, kCancel, kPending, kRemoveActive, kActive, kCheckPermissions, kShow,
           kBatch, kListChannels, kDeleteChannel, kCreateChannel, kPermissionState}};
}

// The default set is empty, and host_permission_catalogues keeps this catalogue among the
// standalone ones, so its two operations never reach core's default set.
PermissionCatalogue process() {
  using namespace ops::process;
  return {
      sn::kProcess,
      {{kExit, "Ends the program with an exit status."}, {kRelaunch, "Starts the program again."}},
      {}};
}

// The default set holds all four operations, so opening, executing, selecting and closing belong
// to the default set together.
PermissionCatalogue sql() {
  using namespace ops::sql;
  return {sn::kSql,
          {{kOpen, "Opens a database by URL, applying its pending migrations."},
           {kExecute, "Runs a statement; answers rows affected and the last insert id."},
           {kSelect, "Runs a query; answers its rows as objects."},
           {kClose, "Closes a database."}},
          {kOpen, kExecute, kSelect, kClose}};
}

// All four updater operations are in the default set, including the combined download-and-install.
PermissionCatalogue updater() {
  using namespace ops::updater;
  return {
      sn::kUpdater,
      {{kCheck, "Asks the configured endpoints for a newer release."},
       {kDownload, "Downloads and verifies the offered package."},
       {kInstall, "Installs a downloaded package."},
       {kDownloadAndInstall, "Downloads, verifies and installs in one step, reporting progress."}},
      {kCheck, kDownload, kInstall, kDownloadAndInstall}};
}

// The first of the nine catalogues whose default sets are merged into core. Only the first six
// operations, all reads, are in the default set. The other nine are described but left out, from
// registering listeners to removing a data store, and including the two reads kDefaultWindowIcon
// and kDataStoreIdentifiers.
PermissionCatalogue app() {
  using namespace ops::app;
  return {sn::kApp,
          {{kName, "Reads the application's name."},
           {kVersion, "Reads the application's version."},
           {kIdentifier, "Reads the application identifier."},
           {kHostVersion, "Reads the host's version."},
           {kBundleType, "Reads the kind of installation bundle."},
           {kSupportsMultipleWindows, "Tells whether several windows are supported."},
           {kRegisterListener, "Registers a listener for application events."},
           {kRemoveListener, "Removes a listener for application events."},
           {kShow, "Shows the application."},
           {kHide, "Hides the application."},
           {kSetTheme, "Sets the application's colour theme."},
           {kSetDockVisibility, "Shows or hides the Dock icon."},
           {kDefaultWindowIcon, "Reads the default window icon."},
           {kDataStoreIdentifiers, "Lists the web-view data stores."},
           {kRemoveDataStore, "Removes a web-view data store."}},
          {kName, kVersion, kIdentifier, kHostVersion, kBundleType, kSupportsMultipleWindows}};
}

// All four event operations are in the default set, so listening and emitting reach core's default
// set.
PermissionCatalogue event() {
  using namespace ops::event;
  return {sn::kEvent,
          {{kListen, "Listens for an event; answers the listener id."},
           {kUnlisten, "Stops a listener."},
           {kEmit, "Sends an event to every listener."},
           {kEmitTo, "Sends an event to one target."}},
          {kListen, kUnlisten, kEmit, kEmitTo}};
}

// All five image operations are in the default set.
PermissionCatalogue image() {
  using namespace ops::image;
  return {sn::kImage,
          {{kNew, "Makes an image from RGBA pixels and a size."},
           {kFromBytes, "Makes an image from encoded bytes."},
           {kFromPath, "Makes an image from a file."},
           {kRgba, "Reads an image's pixels."},
           {kSize, "Reads an image's size."}},
          {kNew, kFromBytes, kFromPath, kRgba, kSize}};
}

// All 22 menu operations are in the default set, which lists them one per line in description
// order.
PermissionCatalogue menu() {
  using namespace ops::menu;
  return {sn::kMenu,
          {{kNew, "Makes a menu or a menu item."},
           {kCreateDefault, "Makes the default menu."},
           {kAppend, "Appends an item."},
           {kPrepend, "Prepends an item."},
           {kInsert, "Inserts an item at a position."},
           {kRemove, "Removes an item."},
           {kRemoveAt, "Removes the item at a position."},
           {kItems, "Lists the items."},
           {kGet, "Finds an item by id."},
           {kPopup, "Pops a menu up."},
           {kSetAsAppMenu, "Sets the application menu."},
           {kSetAsWindowMenu, "Sets a window's menu."},
           {kText, "Reads an item's text."},
           {kSetText, "Sets an item's text."},
           {kIsEnabled, "Tells whether an item is enabled."},
           {kSetEnabled, "Enables or disables an item."},
           {kSetAccelerator, "Sets an item's accelerator."},
           {kSetAsAppleWindowsMenu, "Makes a menu the Apple desktop's Window menu."},
           {kSetAsAppleHelpMenu, "Makes a menu the Apple desktop's Help menu."},
           {kIsChecked, "Tells whether a check item is ticked."},
           {kSetChecked, "Ticks or unticks a check item."},
           {kSetIcon, "Sets an item's icon."}},
          {kNew,
           kCreateDefault,
           kAppend,
           kPrepend,
           kInsert,
           kRemove,
           kRemoveAt,
           kItems,
           kGet,
           kPopup,
           kSetAsAppMenu,
           kSetAsWindowMenu,
           kText,
           kSetText,
           kIsEnabled,
           kSetEnabled,
           kSetAccelerator,
           kSetAsAppleWindowsMenu,
           kSetAsAppleHelpMenu,
           kIsChecked,
           kSetChecked,
           kSetIcon}};
}

// All eight path operations are in the default set.
PermissionCatalogue path() {
  using namespace ops::path;
  return {
      sn::kPath,
      {{kResolveDirectory, "Resolves a base folder."},
       {kResolve, "Resolves a path against a base folder."},
       {kNormalize, "Normalises a path."},
       {kJoin, "Joins paths."},
       {kDirname, "Takes a path's folder part."},
       {kExtname, "Takes a path's extension."},
       {kBasename, "Takes a path's base name."},
       {kIsAbsolute, "Tells whether a path is absolute."}},
      {kResolveDirectory, kResolve, kNormalize, kJoin, kDirname, kExtname, kBasename, kIsAbsolute}};
}

// A one-operation catalogue whose only operation is also its whole default set.
PermissionCatalogue resource() {
  using namespace ops::resource;
  return {sn::kResource, {{kClose, "Releases a resource handle."}}, {kClose}};
}

// All twelve tray operations are in the default set, in description order.
PermissionCatalogue tray() {
  using namespace ops::tray;
  return {sn::kTray,
          {{kNew, "Makes a tray icon."},
           {kGetById, "Finds a tray icon by id."},
           {kRemoveById, "Removes a tray icon by id."},
           {kSetIcon, "Sets the tray icon's picture."},
           {kSetMenu, "Sets the tray icon's menu."},
           {kSetTooltip, "Sets the tray icon's tooltip."},
           {kSetTitle, "Sets the tray icon's title."},
           {kSetVisible, "Shows or hides the tray icon."},
           {kSetTempDirPath, "Sets the folder for the tray icon's temporary files."},
           {kSetIconAsTemplate, "Marks the icon as a template image."},
           {kSetIconWithAsTemplate, "Sets the icon and the template mark together."},
           {kSetShowMenuOnLeftClick, "Chooses whether a left click opens the menu."}},
          {kNew, kGetById, kRemoveById, kSetIcon, kSetMenu, kSetTooltip, kSetTitle, kSetVisible,
           kSetTempDirPath, kSetIconAsTemplate, kSetIconWithAsTemplate, kSetShowMenuOnLeftClick}};
}

// Fifteen operations are described, but only the first three reads are in the default set.
// Creating, closing, showing, moving and every other change to a web view stays outside it.
PermissionCatalogue webview() {
  using namespace ops::webview;
  return {sn::kWebview,
          {{kAllWebviews, "Lists all web views."},
           {kPosition, "Reads a web view's position."},
           {kSize, "Reads a web view's size."},
           {kToggleDevtools, "Opens or closes the developer tools."},
           {kCreate, "Creates a web view."},
           {kClose, "Closes a web view."},
           {kShow, "Shows a web view."},
           {kHide, "Hides a web view."},
           {kSetPosition, "Moves a web view."},
           {kSetSize, "Resizes a web view."},
           {kSetFocus, "Focuses a web view."},
           {kSetZoom, "Sets a web view's zoom."},
           {kReparent, "Moves a web view to another window."},
           {kPrint, "Prints a web view's page."},
           {kClearBrowsingData, "Clears a web view's browsing data."}},
          {kAllWebviews, kPosition, kSize}};
}

// Sixty operations are described, and 25 of them are in the default set: the queries from
// kAllWindows through kCursorPosition, in description order. kActivityName, kSceneIdentifier and
// every operation that changes or creates a window are outside it.
PermissionCatalogue window() {
  using namespace ops::window;
  return {sn::kWindow,
          {{kClose, "Asks the window to close, as its close button does."},
           {kHide, "Hides the window."},
           {kSetFocus, "Gives the window the keyboard focus."},
           {kSetSize, "Sets the window's inner size in logical pixels."},
           {kStartDragging, "Starts moving the window with the pointer."},
           {kToggleMaximize, "Maximises or restores the window."},
           {kAllWindows, "Lists all windows."},
           {kScaleFactor, "Reads the window's scale factor."},
           {kInnerPosition, "Reads the inner position in physical pixels."},
           {kOuterPosition, "Reads the outer position in physical pixels."},
           {kInnerSize, "Reads the inner size in physical pixels."},
           {kOuterSize, "Reads the outer size in physical pixels."},
           {kIsFullscreen, "Tells whether the window is full-screen."},
           {kIsMinimized, "Tells whether the window is minimised."},
           {kIsMaximized, "Tells whether the window is maximised."},
           {kIsFocused, "Tells whether the window has the focus."},
           {kIsDecorated, "Tells whether the window has decorations."},
           {kIsResizable, "Tells whether the user can resize the window."},
           {kIsMaximizable, "Tells whether the window can be maximised."},
           {kIsMinimizable, "Tells whether the window can be minimised."},
           {kIsClosable, "Tells whether the window can be closed."},
           {kIsVisible, "Tells whether the window is visible."},
           {kIsEnabled, "Tells whether the window takes input."},
           {kIsAlwaysOnTop, "Tells whether the window stays on top."},
           {kTitle, "Reads the window's title."},
           {kTheme, "Reads the window's colour theme."},
           {kCurrentMonitor, "Reads the monitor that holds the window."},
           {kPrimaryMonitor, "Reads the primary monitor."},
           {kMonitorFromPoint, "Finds the monitor at a point."},
           {kAvailableMonitors, "Lists the monitors."},
           {kCursorPosition, "Reads the pointer's position."},
           {kActivityName, "Reads the window's activity name."},
           {kSceneIdentifier, "Reads the window's scene identifier."},
           {kCreate, "Creates a window."},
           {kDestroy, "Destroys the window without asking."},
           {kShow, "Shows the window."},
           {kSetPosition, "Moves the window."},
           {kCenter, "Centres the window on its monitor."},
           {kMinimize, "Minimises the window."},
           {kUnminimize, "Restores a minimised window."},
           {kMaximize, "Maximises the window."},
           {kUnmaximize, "Restores a maximised window."},
           {kSetFullscreen, "Enters or leaves full-screen."},
           {kSetTitle, "Sets the window's title."},
           {kSetIcon, "Sets the window's icon."},
           {kSetDecorations, "Shows or hides the decorations."},
           {kSetShadow, "Shows or hides the drop shadow."},
           {kSetAlwaysOnTop, "Keeps the window on top."},
           {kSetAlwaysOnBottom, "Keeps the window at the bottom."},
           {kSetResizable, "Lets the user resize the window or not."},
           {kSetMinSize, "Sets the smallest inner size."},
           {kSetMaxSize, "Sets the largest inner size."},
           {kSetCursorIcon, "Sets the pointer's shape over the window."},
           {kSetSkipTaskbar, "Leaves the window out of the taskbar."},
           {kSetProgressBar, "Shows progress on the taskbar button."},
           {kSetBackgroundColor, "Sets the window's background colour."},
           {kSetFocusable, "Lets the window take the focus or not."},
           {kSetContentProtected, "Protects the content from screen capture."},
           {kRequestUserAttention, "Asks for the user's attention."},
           {kStartResizeDragging, "Starts resizing the window with the pointer."}},
          {kAllWindows,
           kScaleFactor,
           kInnerPosition,
           kOuterPosition,
           kInnerSize,
           kOuterSize,
           kIsFullscreen,
           kIsMinimized,
           kIsMaximized,
           kIsFocused,
           kIsDecorated,
           kIsResizable,
           kIsMaximizable,
           kIsMinimizable,
           kIsClosable,
           kIsVisible,
           kIsEnabled,
           kIsAlwaysOnTop,
           kTitle,
           kTheme,
           kCurrentMonitor,
           kPrimaryMonitor,
           kMonitorFromPoint,
           kAvailableMonitors,
           kCursorPosition}};
}

}  // namespace

// Returns 18 catalogues in a fixed order. Positions 0 to 7 hold the standalone ones, 8 to 16 hold
// app through window, and 17 holds core.
std::vector<PermissionCatalogue> host_permission_catalogues() {
  // The eight catalogues that stay separate come first, in this order.
  std::vector<PermissionCatalogue> catalogues{autostart(),    dialog(),  fs(),  global_shortcut(),
                                              notification(), process(), sql(), updater()};
  // Kept in its own vector because it is used twice: its default sets feed core, and the
  // catalogues themselves are also appended.
  const std::vector<PermissionCatalogue> making_up_core{
      app(), event(), image(), menu(), path(), resource(), tray(), webview(), window()};
  // Core starts with the name kCoreCatalogue and empty description and default lists. Only its
  // default set is filled below.
  PermissionCatalogue core{kCoreCatalogue, {}, {}};
  // Appends each default set in turn without removing duplicates, in the order app, event, image,
  // menu, path, resource, tray, webview, window. With the sets above this gives
  // 6+4+5+22+8+1+12+3+25 = 86 entries.
  for (const auto& catalogue : making_up_core)
    core.default_set.insert(core.default_set.end(), catalogue.default_set.begin(),
                            catalogue.default_set.end());
  // The nine follow the first eight unchanged, each keeping its own descriptions and default set.
  catalogues.insert(catalogues.end(), making_up_core.begin(), making_up_core.end());
  // Core goes last, as the eighteenth entry. It is moved in because nothing reads it afterwards.
  catalogues.push_back(std::move(core));
  return catalogues;
}

}  // namespace host
