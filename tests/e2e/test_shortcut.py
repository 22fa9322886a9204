"""The global shortcut Ctrl+Alt+Space, pressed through the X server."""
import sys
import time
import unittest
from pathlib import Path

from harness import Deadline, DesktopTest, Proc, wait_until

GRABBER = Path(__file__).resolve().parent / "grab_shortcut.py"


class ShortcutTest(DesktopTest):
    def start_program(self):
        program = self.start_direct()
        wid = self.keypad()
        self.wait_for_setup()
        return program, wid

    def test_the_shortcut_hides_and_shows_the_keypad(self):
        _, wid = self.start_program()
        place = self.desktop.outer_geometry(wid)
        self.desktop.key("ctrl+alt+space")
        self.wait_hidden(wid)
        self.desktop.key("ctrl+alt+space")
        self.wait_shown_with_focus(wid)
        self.assertEqual(self.desktop.outer_geometry(wid), place)

    def test_holding_the_shortcut_toggles_once(self):
        _, wid = self.start_program()
        seen = [self.desktop.is_viewable(wid)]

        def record() -> bool:
            state = self.desktop.is_viewable(wid)
            if seen[-1] != state:
                seen.append(state)
            return state

        def watch(seconds):
            deadline = Deadline(seconds)
            while not deadline.passed():
                record()
                time.sleep(0.02)

        self.desktop.tool("xdotool", "keydown", "ctrl+alt+space")
        try:
            wait_until(lambda: not record(), 10, "the press to hide the keypad")
            # Held well past the key-repeat delay, so repeated presses would come.
            watch(1.2)
        finally:
            self.desktop.tool("xdotool", "keyup", "ctrl+alt+space")
        watch(0.7)
        self.assertEqual(seen, [True, False], "shown, then hidden once for the whole hold")

    def test_a_combination_held_by_another_program_stops_the_start(self):
        grabber = Proc(
            "grabber", [sys.executable, str(GRABBER)], self.desktop.env, self.desktop.logs
        )
        self.desktop.procs.append(grabber)
        wait_until(
            lambda: "grabbed" in grabber.stdout() or not grabber.alive(),
            10,
            "the other program's grab",
        )
        self.assertTrue(grabber.alive(), grabber.stderr())

        program = self.start_direct()
        status = program.wait(30)
        self.assertNotEqual(status, 0)
        self.assertIn("ctrl+alt+space", program.stderr().lower(), "the error names the combination")


if __name__ == "__main__":
    unittest.main()
