"""The keypad under other desktop software than openbox alone: i3, which maps
a floating window off the place asked for; mutter in X11 mode, which
minimises on Super+H and marks a window it does not focus; and a compositor
that starts and stops while the program runs (xcompmgr beside openbox)."""
import ctypes
import ctypes.util
import re
import unittest

from harness import (
    FALLBACK_PLACE,
    KEYPAD_TITLE,
    DesktopTest,
    Proc,
    _libx11,
    grab_screen,
    holds_for,
    wait_until,
)
from test_window import HOUSING_POINT

# How far from where it was left the keypad may stand.
SLACK = 2


def near(place: tuple[int, int], expected: tuple[int, int]) -> bool:
    return abs(place[0] - expected[0]) <= SLACK and abs(place[1] - expected[1]) <= SLACK


class ManagedKeypadTest(DesktopTest):
    def place(self, wid: int) -> tuple[int, int]:
        outer = self.desktop.outer_geometry(wid)
        return outer["x"], outer["y"]

    def net_wm_state(self, wid: int) -> set[str]:
        text = self.desktop.tool("xprop", "-id", str(wid), "_NET_WM_STATE", check=False).stdout
        return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", text))

    def assert_stands_at(self, wid: int, expected: tuple[int, int], what: str) -> None:
        """The keypad comes to rest within SLACK of `expected` and stays there."""
        wait_until(
            lambda: near(self.place(wid), expected),
            5,
            f"the keypad near {expected} {what} (it stands at {self.place(wid)})",
        )
        self.assertTrue(
            holds_for(lambda: near(self.place(wid), expected), 0.5),
            f"the keypad left {expected} {what}: {self.place(wid)}",
        )

    def start_keypad(self) -> int:
        self.start_direct()
        wid = self.keypad()
        self.wait_for_setup()
        return wid


class I3Test(ManagedKeypadTest):
    window_manager = "i3"

    def test_shows_and_restarts_leave_the_keypad_where_it_was(self):
        wid = self.start_keypad()
        # i3 maps a floating window 2 px right and 18 px down of the place
        # asked for; the keypad stands at the fallback place all the same.
        self.assert_stands_at(wid, FALLBACK_PLACE, "at the first start")
        self.assertNotIn("_NET_WM_STATE_DEMANDS_ATTENTION", self.net_wm_state(wid))
        for show in range(1, 11):
            self.desktop.key("ctrl+alt+space")
            self.wait_hidden(wid)
            self.desktop.key("ctrl+alt+space")
            self.wait_shown_with_focus(wid)
            self.assert_stands_at(wid, FALLBACK_PLACE, f"after show {show}")
        for restart in range(1, 3):
            self.stop_program(self.programs[-1])
            wid = self.start_keypad()
            self.assert_stands_at(wid, FALLBACK_PLACE, f"after restart {restart}")
        self.assertFalse(
            self.settings_file("window-state.json").exists(),
            "a place the program's own moves produced was stored",
        )

    def test_a_dragged_keypad_comes_back_where_it_was_dragged_to(self):
        program = self.start_driven()
        program.wait_for_keypad()
        wid = self.keypad()
        self.wait_for_setup()
        start = self.place(wid)
        self.assertTrue(holds_for(lambda: self.place(wid) == start, 1.0), "the keypad moves")
        point = program.js(HOUSING_POINT)
        self.assertIsNotNone(point, "no bare spot on the keypad housing")
        info = self.desktop.window_info(wid)
        sx, sy = info["x"] + point["x"] * point["ratio"], info["y"] + point["y"] * point["ratio"]
        moves = ["mousemove", str(round(sx)), str(round(sy)), "mousedown", "1"]
        for step in range(1, 11):
            moves += ["mousemove", str(round(sx - 61 * step)), str(round(sy - 37 * step))]
            moves += ["sleep", "0.05"]
        self.desktop.tool("xdotool", *moves, "mouseup", "1", timeout=30)
        state = self.settings_file("window-state.json")
        wait_until(state.exists, 10, "window-state.json after the drag")
        left = self.place(wid)
        self.assertLess(left[0], FALLBACK_PLACE[0] - 500, "the drag did not move the keypad")
        self.assertTrue(
            holds_for(lambda: self.place(wid) == left, 1.0), "the keypad moved after the drag"
        )

        for restart in range(1, 3):
            self.stop_program(self.programs[-1])
            wid = self.start_keypad()
            self.assert_stands_at(wid, left, f"after restart {restart}")
        stored = state.read_text()
        self.assertTrue(
            near(tuple(int(v) for v in re.findall(r"-?\d+", stored)), left),
            f"stored {stored}, left at {left}",
        )


class MutterTest(ManagedKeypadTest):
    window_manager = "mutter"

    def on_screen(self, wid: int) -> bool:
        wm_state = self.desktop.tool("xprop", "-id", str(wid), "WM_STATE", check=False).stdout
        return (
            self.desktop.is_viewable(wid)
            and "window state: Normal" in wm_state
            and "_NET_WM_STATE_HIDDEN" not in self.net_wm_state(wid)
        )

    def test_a_keypad_minimised_with_super_h_comes_back_focused_within_two_presses(self):
        wid = self.start_keypad()
        self.desktop.key("ctrl+alt+space")
        self.wait_hidden(wid)
        self.desktop.key("ctrl+alt+space")
        self.wait_shown_with_focus(wid)
        # Super+H is mutter's own minimise, sent through the X server as a
        # user's keyboard would.
        self.desktop.key("super+h")
        wait_until(
            lambda: "_NET_WM_STATE_HIDDEN" in self.net_wm_state(wid), 10, "mutter to minimise it"
        )
        for press in range(1, 3):
            self.desktop.key("ctrl+alt+space")
            try:
                wait_until(
                    lambda: self.on_screen(wid) and self.desktop.active_window() == wid,
                    5,
                    f"the keypad on the screen with the focus after press {press}",
                )
                break
            except AssertionError:
                if press == 2:
                    raise
        self.assert_stands_at(wid, FALLBACK_PLACE, "back from minimised")

    def test_a_keypad_started_under_the_focused_window_is_not_marked(self):
        # mutter marks a window it maps without the focus as demanding
        # attention when the focused window covers it, as KWin marks every
        # such window: a taskbar would flag the keypad at each login.
        cover = self.desktop.cover({"x": 1400, "y": 600, "width": 500, "height": 400})
        self.desktop.click(1450, 650)
        wait_until(lambda: self.desktop.active_window() == cover.wid, 5, "the cover's focus")
        wid = self.start_keypad()
        self.assertTrue(
            holds_for(lambda: "_NET_WM_STATE_DEMANDS_ATTENTION" not in self.net_wm_state(wid), 2.0),
            f"the keypad is marked: {self.net_wm_state(wid)}",
        )
        self.assertEqual(self.desktop.active_window(), cover.wid, "the start took the focus")
        # The shortcut's show still brings the focus.
        self.desktop.key("ctrl+alt+space")
        self.wait_hidden(wid)
        self.desktop.key("ctrl+alt+space")
        self.wait_shown_with_focus(wid)


# --------------------------------------------------------------------------
# The window's shape and the compositor's selection, through libX11


class _XRectangle(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_short),
        ("y", ctypes.c_short),
        ("width", ctypes.c_ushort),
        ("height", ctypes.c_ushort),
    ]


class X:
    """One connection to the test's display for what no tool tells."""

    def __init__(self, display: str):
        self.lib = _libx11()
        lib = self.lib
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetSelectionOwner.restype = ctypes.c_ulong
        lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        lib.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XFree.argtypes = [ctypes.c_void_p]
        self.ext = ctypes.CDLL(ctypes.util.find_library("Xext") or "libXext.so.6")
        self.ext.XShapeGetRectangles.restype = ctypes.POINTER(_XRectangle)
        self.ext.XShapeGetRectangles.argtypes = [
            ctypes.c_void_p,
            ctypes.c_ulong,
            ctypes.c_int,
            ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_int),
        ]
        self.dpy = lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise AssertionError(f"cannot open display {display}")

    def close(self) -> None:
        self.lib.XCloseDisplay(self.dpy)

    def composited(self) -> bool:
        atom = self.lib.XInternAtom(self.dpy, b"_NET_WM_CM_S0", 0)
        return self.lib.XGetSelectionOwner(self.dpy, atom) != 0

    def shape_bands(self, wid: int) -> int:
        """How many rectangles make the window's bounding shape (1: a plain rectangle)."""
        count, ordering = ctypes.c_int(0), ctypes.c_int(0)
        bounding = 0
        rects = self.ext.XShapeGetRectangles(
            self.dpy, wid, bounding, ctypes.byref(count), ctypes.byref(ordering)
        )
        if rects:
            self.lib.XFree(rects)
        return count.value

    def paint_root(self, pixel: int) -> None:
        root = self.lib.XDefaultRootWindow(self.dpy)
        self.lib.XSetWindowBackground(self.dpy, root, pixel)
        self.lib.XClearWindow(self.dpy, root)
        self.lib.XFlush(self.dpy)


BACKGROUND = (0x33, 0x66, 0x99)


class CompositorTest(DesktopTest):
    def start_compositor(self) -> Proc:
        proc = Proc("xcompmgr", ["xcompmgr"], self.desktop.env, self.desktop.logs)
        self.desktop.procs.append(proc)
        wait_until(self.x.composited, 10, "xcompmgr to take the compositor's selection")
        return proc

    def corner_pixels(self, wid: int) -> list[tuple[int, int, int]]:
        """The screen's pixels at the keypad's four outermost corners."""
        info = self.desktop.window_info(wid)
        screen = grab_screen(self.desktop.display)
        x0, y0 = info["x"], info["y"]
        x1, y1 = x0 + info["width"] - 1, y0 + info["height"] - 1
        return [screen.getpixel(p) for p in ((x0, y0), (x1, y0), (x0, y1), (x1, y1))]

    def test_the_keypad_is_cut_to_its_panel_exactly_while_no_compositor_runs(self):
        self.x = X(self.desktop.display)
        self.addCleanup(self.x.close)
        r, g, b = BACKGROUND
        self.x.paint_root((r << 16) | (g << 8) | b)
        compositor = self.start_compositor()
        self.start_direct()
        wid = self.keypad()
        self.wait_for_setup()
        self.assertEqual(self.x.shape_bands(wid), 1, "cut although a compositor runs")

        compositor.stop()
        wait_until(lambda: not self.x.composited(), 10, "xcompmgr to go")
        wait_until(
            lambda: self.x.shape_bands(wid) > 1, 5, "the keypad to be cut once the compositor went"
        )
        # Without the cut its see-through corners would show black.
        wait_until(
            lambda: self.corner_pixels(wid) == [BACKGROUND] * 4,
            5,
            "the desktop behind the keypad's corners",
        )

        self.start_compositor()
        wait_until(
            lambda: self.x.shape_bands(wid) == 1,
            5,
            "the cut to go once a compositor blends the corners",
        )


if __name__ == "__main__":
    unittest.main()
