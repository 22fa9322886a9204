"""The desktop's tray software beside the program: Debian's tint2 as the
XEmbed system tray, and a StatusNotifierWatcher that owns its name before it
serves its object, as status-notifier-watcher does."""
from __future__ import annotations

import os
import re
import signal
import time
from typing import Optional

from harness import Desktop, Proc, TrayHost, wait_until

# A panel with nothing but the system tray, along the bottom of the screen,
# below the keypad's fallback place.
TINT2_CONFIG = """\
panel_items = S
panel_size = 100% 30
panel_position = bottom center horizontal
panel_monitor = all
systray_padding = 0 4 2
systray_icon_size = 24
"""


class Tint2:
    """Debian's tint2 with a system tray, started from a configuration in the test's folder."""

    def __init__(self, desktop: Desktop):
        self.desktop = desktop
        config = desktop.folder / "tint2rc"
        if not config.exists():
            config.write_text(TINT2_CONFIG)
        self.proc = Proc("tint2", ["tint2", "-c", str(config)], desktop.env, desktop.logs)
        desktop.procs.append(self.proc)
        self.panels = wait_until(self._panel_windows, 15, "tint2's panel")

    def _panel_windows(self) -> set[int]:
        if not self.proc.alive():
            raise AssertionError(f"tint2 ended: {self.proc.stderr()}")
        found = self.desktop.tool("xdotool", "search", "--pid", str(self.proc.pid), check=False)
        return {int(line) for line in found.stdout.split()}

    def kill(self) -> None:
        """Ends tint2 as a crash would: SIGKILL, no chance to hand the icons back."""
        os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.popen.wait(timeout=10)

    def docked_icon(self, program_pid: int) -> Optional[int]:
        """The program's window that this tint2 holds in its tray, shown, if any."""
        found = self.desktop.tool("xdotool", "search", "--pid", str(program_pid), check=False)
        for wid in (int(line) for line in found.stdout.split()):
            if self._inside_panel(wid) and self.desktop.is_viewable(wid):
                return wid
        return None

    def _inside_panel(self, wid: int) -> bool:
        """Whether one of the window's ancestors is a window of this tint2."""
        while True:
            result = self.desktop.tool("xwininfo", "-tree", "-id", str(wid), check=False)
            root = re.search(r"Root window id: (0x[0-9a-f]+)", result.stdout)
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)", result.stdout)
            if result.returncode != 0 or not root or not parent or parent[1] == root[1]:
                return False
            wid = int(parent[1], 16)
            if wid in self.panels:
                return True

    def wait_for_icon(self, program_pid: int, timeout: float = 15) -> int:
        return wait_until(
            lambda: self.docked_icon(program_pid), timeout, "the program's icon in tint2's tray"
        )

    def click_icon(self, program_pid: int) -> None:
        """A left click in the middle of the program's icon in the tray."""
        info = self.desktop.window_info(self.wait_for_icon(program_pid))
        self.desktop.click(info["x"] + info["width"] / 2, info["y"] + info["height"] / 2)


class SlowWatcher(TrayHost):
    """A StatusNotifierWatcher that owns its name at once and serves its object
    only `serve_after` seconds later: until then, and for `refuse_first` calls
    at the least, RegisterStatusNotifierItem is answered with UnknownObject,
    as the bus answers for an object not yet exported."""

    def __init__(self, bus_address: str, serve_after: float, refuse_first: int = 1):
        super().__init__(bus_address)
        self.serve_after = serve_after
        self.refuse_first = refuse_first
        self.refusals = 0
        self.named_at = 0.0
        self.registered_at: Optional[float] = None

    def start(self):
        self.named_at = time.monotonic()
        return super().start()

    def _method_call(self, conn, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            serving = time.monotonic() - self.named_at >= self.serve_after
            with self._lock:
                refuse = self.refusals < self.refuse_first or not serving
                if refuse:
                    self.refusals += 1
                elif self.registered_at is None:
                    self.registered_at = time.monotonic()
            if refuse:
                invocation.return_dbus_error(
                    "org.freedesktop.DBus.Error.UnknownObject",
                    f"No such object path '{path}'",
                )
                return
        super()._method_call(conn, sender, path, interface, method, params, invocation)

    def stop(self) -> None:
        """Ends the watcher and gives its name back, as the watcher's end does."""
        super().stop()
        if getattr(self, "conn", None) is not None and not self.conn.is_closed():
            self.conn.close_sync(None)
        wait_until(
            lambda: not name_has_owner(self.bus_address, self.BUS_NAME), 10, "the name's end"
        )


def name_has_owner(bus_address: str, name: str) -> bool:
    from gi.repository import Gio, GLib

    flags = (
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    )
    conn = Gio.DBusConnection.new_for_address_sync(bus_address, flags, None, None)
    try:
        reply = conn.call_sync(
            "org.freedesktop.DBus",
            "/org/freedesktop/DBus",
            "org.freedesktop.DBus",
            "NameHasOwner",
            GLib.Variant("(s)", (name,)),
            GLib.VariantType("(b)"),
            Gio.DBusCallFlags.NONE,
            5000,
            None,
        )
        return reply.unpack()[0]
    finally:
        conn.close_sync(None)
