"""A window dragged across the keypad, with unmapped top-level windows stacked
above it, through libX11.

A busy desktop holds hundreds of top-level windows that are never mapped
(a browser's and every toolkit program's hidden ones); here they are plain
windows made on the root after the keypad, so stacked above it. The drag
moves another program's window as a drag through the window manager does:
one move request after another, about 60 a second, back and forth across
the keypad.
"""
from __future__ import annotations

import ctypes
import time

import harness
from screen import query_tree

MOVES_PER_SECOND = 60
STEP = 8  # pixels a move


class WindowDrag:
    def __init__(self, display: str):
        x = self.x = harness._libx11()
        window, dpy = ctypes.c_ulong, ctypes.c_void_p
        x.XCreateSimpleWindow.restype = window
        x.XCreateSimpleWindow.argtypes = [
            dpy,
            window,
            ctypes.c_int,
            ctypes.c_int,
            ctypes.c_uint,
            ctypes.c_uint,
            ctypes.c_uint,
            ctypes.c_ulong,
            ctypes.c_ulong,
        ]
        x.XDestroyWindow.argtypes = [dpy, window]
        x.XMoveWindow.argtypes = [dpy, window, ctypes.c_int, ctypes.c_int]
        x.XFlush.argtypes = [dpy]
        x.XSync.argtypes = [dpy, ctypes.c_int]
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise AssertionError(f"cannot open display {display}")
        self.root = x.XDefaultRootWindow(self.dpy)
        self.unmapped: list[int] = []

    def close(self) -> None:
        self.x.XCloseDisplay(self.dpy)

    def _tree(self, window: int) -> tuple[int, list[int]]:
        tree = query_tree(self.x, self.dpy, window)
        if tree is None:
            raise AssertionError(f"window {window} is gone")
        return tree

    def stack_unmapped(self, count: int) -> None:
        """Exactly `count` unmapped windows of ours on the root, the new ones on top."""
        while len(self.unmapped) > count:
            self.x.XDestroyWindow(self.dpy, self.unmapped.pop())
        while len(self.unmapped) < count:
            self.unmapped.append(
                self.x.XCreateSimpleWindow(self.dpy, self.root, 0, 0, 100, 100, 0, 0, 0)
            )
        self.x.XSync(self.dpy, 0)

    def unmapped_above(self, client: int) -> int:
        """How many of ours lie above the root's child that holds `client`."""
        top = client
        while True:
            parent, _ = self._tree(top)
            if parent == self.root:
                break
            top = parent
        _, order = self._tree(self.root)
        ours = set(self.unmapped)
        return sum(1 for window in order[order.index(top) + 1 :] if window in ours)

    def drag(self, window: int, box: dict, seconds: float) -> None:
        """Moves `window` back and forth across `box` for `seconds`, its top
        edge 60 px below the box's."""
        left, right = box["x"] - 220, box["x"] + box["width"] - 100
        x, step, y = left, STEP, box["y"] + 60
        end = time.monotonic() + seconds
        next_move = time.monotonic()
        while time.monotonic() < end:
            self.x.XMoveWindow(self.dpy, window, x, y)
            self.x.XFlush(self.dpy)
            x += step
            if not left <= x <= right:
                step = -step
                x += 2 * step
            next_move += 1 / MOVES_PER_SECOND
            time.sleep(max(0.0, next_move - time.monotonic()))
        self.x.XSync(self.dpy, 0)
