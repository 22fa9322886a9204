"""The keypad window on the desktop: close requests, dragging and the saved
position, and the settings window beside it."""
import json
import os
import stat
import time
import unittest

from harness import (
    FALLBACK_PLACE,
    SETTINGS_TITLE,
    DesktopTest,
    holds_for,
    key,
    read_rows,
    wait_until,
)

# A point on the keypad's housing (not on a key), in page coordinates.
HOUSING_POINT = """
const pad = document.getElementById('keypad');
const r = pad.getBoundingClientRect();
const tries = [[r.left + r.width / 2, r.top + 3], [r.left + 3, r.top + r.height / 2],
               [r.left + r.width / 2, r.bottom - 3], [r.left + 3, r.top + 3]];
for (const [x, y] of tries) {
  if (document.elementFromPoint(x, y) === pad) return {x, y, ratio: window.devicePixelRatio};
}
return null;
"""


class KeypadWindowTest(DesktopTest):
    def test_a_close_request_only_hides_the_keypad(self):
        program = self.start_direct()
        wid = self.keypad()
        self.wait_for_setup()
        place = self.desktop.outer_geometry(wid)
        self.desktop.close_window(wid)
        self.wait_hidden(wid)
        self.assertTrue(holds_for(program.alive, 1.0), "the program ended on a close request")
        self.desktop.key("ctrl+alt+space")
        self.wait_shown_with_focus(wid)
        self.assertEqual(self.desktop.outer_geometry(wid), place)

    def test_a_drag_saves_the_place_once_and_the_next_start_uses_it(self):
        program = self.start_driven()
        program.wait_for_keypad()
        wid = self.keypad()
        self.wait_for_setup()
        before = self.desktop.outer_geometry(wid)
        point = program.js(HOUSING_POINT)
        self.assertIsNotNone(point, "no bare spot on the keypad housing")
        info = self.desktop.window_info(wid)
        sx, sy = info["x"] + point["x"] * point["ratio"], info["y"] + point["y"] * point["ratio"]

        state = self.settings_file("window-state.json")
        tool = self.desktop.tool
        tool("xdotool", "mousemove", str(round(sx)), str(round(sy)))
        tool("xdotool", "mousedown", "1")
        try:
            # Moves 100 ms apart for over a second: one burst, so no write yet.
            # One xdotool run keeps the gaps even on a busy machine, where
            # starting a tool per move could leave a pause as long as the
            # saver's quiet time.
            moves = []
            for step in range(1, 13):
                moves += [
                    "mousemove",
                    str(round(sx - 40 * step)),
                    str(round(sy - 25 * step)),
                    "sleep",
                    "0.1",
                ]
            tool("xdotool", *moves, timeout=30)
        finally:
            tool("xdotool", "mouseup", "1")
        released = time.monotonic()
        self.assertFalse(state.exists(), "written while the window was still moving")

        written = wait_until(
            lambda: state.exists() and state.read_text(), 10, "window-state.json after the drag"
        )
        self.assertGreaterEqual(time.monotonic() - released, 0.5, "written before the quiet time")
        after = self.desktop.outer_geometry(wid)
        self.assertLess(after["x"], before["x"] - 300, after)
        self.assertLess(after["y"], before["y"] - 200, after)
        self.assertEqual(
            written, json.dumps({"x": after["x"], "y": after["y"]}, separators=(",", ":"))
        )
        stamp = state.stat().st_mtime_ns
        self.assertTrue(
            holds_for(lambda: state.stat().st_mtime_ns == stamp, 1.0), "written more than once"
        )

        self.stop_program(program)
        self.start_direct()
        wid = self.keypad()
        restored = self.desktop.outer_geometry(wid)
        self.assertEqual((restored["x"], restored["y"]), (after["x"], after["y"]))

    def test_the_first_press_after_a_drag_stores_its_mood(self):
        # The window manager takes the button's release during a move; the
        # keys must not wait for it.
        program = self.start_driven()
        program.wait_for_keypad()
        wid = self.keypad()
        self.wait_for_setup()
        db = self.settings_file("moods.db")
        for step, (label, value) in enumerate([("Good", 4), ("Bad", 2), ("Excellent", 5)], start=1):
            with self.subTest(drag=step):
                point = program.js(HOUSING_POINT)
                self.assertIsNotNone(point, "no bare spot on the keypad housing")
                before = self.desktop.window_info(wid)
                sx = before["x"] + point["x"] * point["ratio"]
                sy = before["y"] + point["y"] * point["ratio"]
                moves = ["mousemove", str(round(sx)), str(round(sy)), "mousedown", "1"]
                for part in range(1, 6):
                    moves += [
                        "mousemove",
                        str(round(sx - 24 * part)),
                        str(round(sy - 16 * part)),
                        "sleep",
                        "0.05",
                    ]
                self.desktop.tool("xdotool", *moves, "mouseup", "1", timeout=20)
                wait_until(
                    lambda: self.desktop.window_info(wid)["x"] == before["x"] - 120,
                    5,
                    "the window to move",
                )

                program.click(key(label))
                program.wait_js(
                    f"document.getElementById('today-status').firstChild?.textContent === "
                    f"'Today was: {label}'",
                    5,
                    f"the today line to say {label}",
                )
                self.assertEqual(read_rows(db, "SELECT mood FROM mood_entries"), [(value,)])

    def test_the_saved_place_is_used_only_when_a_monitor_holds_it(self):
        cases = [
            ('{"x":100,"y":200}', (100, 200)),
            ("[300,400]", (300, 400)),
            ('{"y":5,"extra":[1,2],"x":7}', (7, 5)),
            ('{"x":5000,"y":5000}', FALLBACK_PLACE),  # outside the only monitor
            ('{"x":-400,"y":100}', FALLBACK_PLACE),  # left of it
            ('{"x":1.5,"y":2}', FALLBACK_PLACE),  # not an integer
        ]
        state = self.settings_file("window-state.json")
        state.parent.mkdir(parents=True)
        for text, expected in cases:
            with self.subTest(saved=text):
                state.write_text(text)
                program = self.start_direct()
                try:
                    outer = self.desktop.outer_geometry(self.keypad())
                    self.assertEqual((outer["x"], outer["y"]), expected)
                    self.assertEqual(state.read_text(), text, "the start rewrote the saved place")
                finally:
                    self.stop_program(program)

    def test_a_window_state_that_is_no_small_file_gives_the_fallback_place(self):
        state = self.settings_file("window-state.json")
        state.parent.mkdir(parents=True)
        digits = "7" * 10_000_000
        cases = [
            (
                "a link to /dev/zero",
                lambda: state.symlink_to("/dev/zero"),
                lambda: os.readlink(state) == "/dev/zero",
            ),
            (
                "a named pipe",
                lambda: os.mkfifo(state),
                lambda: stat.S_ISFIFO(state.lstat().st_mode),
            ),
            ("a directory", state.mkdir, state.is_dir),
            (
                "10 MB of digits",
                lambda: state.write_text(digits),
                lambda: state.stat().st_size == len(digits),
            ),
        ]
        for name, make, unchanged in cases:
            with self.subTest(window_state=name):
                make()
                program = self.start_direct()
                try:
                    outer = self.desktop.outer_geometry(self.keypad())
                    self.assertEqual((outer["x"], outer["y"]), FALLBACK_PLACE)
                    self.assertTrue(program.alive(), program.stderr())
                    self.assertTrue(unchanged(), "the start changed the odd window-state.json")
                finally:
                    self.stop_program(program)
                    if state.is_dir() and not state.is_symlink():
                        state.rmdir()
                    else:
                        state.unlink()


class SettingsWindowTest(DesktopTest):
    def test_one_settings_window_beside_the_keypad(self):
        program = self.start_driven()
        program.wait_for_keypad()
        keypad = self.keypad()
        self.wait_for_setup()
        self.assertEqual(self.desktop.outer_geometry(keypad)["x"], FALLBACK_PLACE[0])

        program.click("#settings-btn")
        first = self.desktop.window(SETTINGS_TITLE)
        outer = self.desktop.outer_geometry(first)
        # 360 logical pixels left of the keypad, level with its top.
        self.assertEqual(
            (outer["x"], outer["y"]), (FALLBACK_PLACE[0] - 360, FALLBACK_PLACE[1]), outer
        )
        self.assertEqual(self.desktop.window_info(first)["width"], 340)
        wait_until(
            lambda: self.desktop.active_window() == first,
            5,
            "the settings window to have the focus",
        )

        # With the keypad in front, a second click brings the same window back.
        self.desktop.tool("xdotool", "windowactivate", "--sync", str(keypad))
        wait_until(
            lambda: self.desktop.active_window() == keypad, 5, "the keypad to have the focus"
        )
        program.click("#settings-btn")
        wait_until(
            lambda: self.desktop.active_window() == first,
            5,
            "the settings window to be focused again",
        )
        self.assertEqual(self.desktop.windows(SETTINGS_TITLE), [first], "a second settings window")

        self.desktop.close_window(first)
        wait_until(
            lambda: not self.desktop.windows(SETTINGS_TITLE), 10, "the settings window to close"
        )
        self.assertTrue(
            self.desktop.is_viewable(keypad), "closing the settings window touched the keypad"
        )

        program.click("#settings-btn")
        second = self.desktop.window(SETTINGS_TITLE)
        self.assertNotEqual(second, first)
        self.assertEqual(self.desktop.windows(SETTINGS_TITLE), [second])


if __name__ == "__main__":
    unittest.main()
