#!/usr/bin/python3
"""Another program's plain window over a rectangle of the screen.

    cover_window.py X Y WIDTH HEIGHT

Undecorated, asked for that place and size; prints its X window id once the
server has mapped it, then stays until it is ended."""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402


def main(argv) -> int:
    x, y, width, height = (int(value) for value in argv)
    window = Gtk.Window(title="Cover")
    window.set_decorated(False)
    window.set_default_size(width, height)
    window.move(x, y)

    def mapped(widget, _event):
        print(GdkX11.X11Window.get_xid(widget.get_window()), flush=True)
        return False

    window.connect("map-event", mapped)
    window.show()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
