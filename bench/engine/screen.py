"""When a window first shows the keypad, read from the X server's pixels.

Both the program and the bare engine draw the same keypad in the same place
of a window of the same size, so one probe serves both: the first key's cap,
whose face is a deep red ("Terrible"), at a fixed point of the window. The
probe reads one pixel of the window through libX11 every millisecond or two;
a window that is not yet viewable just reads as not painted.
"""
from __future__ import annotations

import ctypes
import time

import harness

# Inside the first key's face, in window pixels: the panel's border and
# padding (1 + 12), the today line and its gap (24 + 10), the housing's
# padding (12 above, 17 at the side, the housing standing 1 px out), then
# 10 px into the cap.
FIRST_KEY_POINT = (12 + 17 + 10, 1 + 12 + 24 + 10 + 12 + 10)

_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def _is_key_red(blue: int, green: int, red: int) -> bool:
    return red - green > 40 and red - blue > 40


def query_tree(x, dpy, window: int):
    """The parent and the children (bottom to top) of `window`, or None when
    the server refused (the window is gone). `x` is libX11 from
    `harness._libx11()`."""
    x.XQueryTree.argtypes = [
        ctypes.c_void_p,
        ctypes.c_ulong,
        ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
        ctypes.POINTER(ctypes.c_uint),
    ]
    x.XFree.argtypes = [ctypes.c_void_p]
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(
        dpy,
        window,
        ctypes.byref(root),
        ctypes.byref(parent),
        ctypes.byref(children),
        ctypes.byref(count),
    ):
        return None
    found = [children[i] for i in range(count.value)]
    if children:
        x.XFree(children)
    return parent.value, found


class KeypadProbe:
    """Finds the top-level window named `title` and watches its first key."""

    def __init__(self, display: str, title: str):
        self.x = harness._libx11()
        x = self.x
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # A window that goes away between the search and the read is no error here.
        self._ignore = _ERROR_HANDLER(lambda display, event: 0)
        x.XSetErrorHandler(self._ignore)
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise AssertionError(f"cannot open display {display}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.title = title.encode()
        self.window = 0

    def close(self) -> None:
        self.x.XCloseDisplay(self.dpy)

    def _children(self, window: int) -> list[int]:
        tree = query_tree(self.x, self.dpy, window)
        return tree[1] if tree else []

    def _named(self, window: int) -> bool:
        name = ctypes.c_char_p()
        if not self.x.XFetchName(self.dpy, window, ctypes.byref(name)) or not name.value:
            return False
        matches = name.value == self.title
        self.x.XFree(name)
        return matches

    def _find(self) -> int:
        # The window manager puts each client window into a frame of its own.
        for top in self._children(self.root):
            if self._named(top):
                return top
            for child in self._children(top):
                if self._named(child):
                    return child
        return 0

    def painted(self) -> bool:
        if not self.window:
            self.window = self._find()
            if not self.window:
                return False
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        image = self.x.XGetImage(
            self.dpy, self.window, *FIRST_KEY_POINT, 1, 1, all_planes, z_pixmap
        )
        if not image:
            return False
        try:
            pixel = ctypes.string_at(image.contents.data, 4)
        finally:
            self.x.XDestroyImage(image)
        return _is_key_red(pixel[0], pixel[1], pixel[2])

    def wait(self, timeout: float, alive) -> float:
        """Monotonic time at which the key showed; fails after `timeout` or if `alive()` turns false."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.painted():
                return time.monotonic()
            if not alive():
                raise AssertionError("the program ended before its keypad was painted")
            time.sleep(0.001)
        raise AssertionError(f"no painted keypad within {timeout:g} s")
