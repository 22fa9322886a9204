"""The global shortcut Ctrl+Alt+Space, pressed through the X server, and the
start that cannot take it."""
import json
import sys
import time
import unittest
from pathlib import Path

from harness import (
    KEYPAD_TITLE,
    START_TIMEOUT,
    Deadline,
    DesktopTest,
    FatalWait,
    Proc,
    holds_for,
    wait_until,
)

HERE = Path(__file__).resolve().parent
GRABBER = HERE / "grab_shortcut.py"
WINDOW_READER = HERE / "read_windows.py"
# The dialog that tells why the program ends bears the program's name, as
# the keypad does.
PROGRAM_NAME = KEYPAD_TITLE
HELD_ERROR = "setup failed: ctrl+alt+space is already grabbed by another program"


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

    def hold_the_combination(self) -> None:
        """Another program takes Ctrl+Alt+Space before the program starts."""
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

    def error_dialog(self, program) -> int:
        """The program's modal window, bearing its name, once it is on the screen."""

        def shown():
            if not program.alive():
                raise FatalWait(f"the program ended without a dialog: {program.stderr()}")
            return [
                wid
                for wid in self.desktop.windows(PROGRAM_NAME, visible_only=True)
                if self.window_property(wid, "_NET_WM_PID") == f"= {program.pid}"
                and "_NET_WM_STATE_MODAL" in self.window_property(wid, "_NET_WM_STATE")
            ]

        found = wait_until(shown, START_TIMEOUT, "the dialog with the program's error")
        self.assertEqual(len(found), 1, found)
        return found[0]

    def window_property(self, wid: int, name: str) -> str:
        """The property's value as xprop writes it after the name and type."""
        text = self.desktop.tool("xprop", "-id", str(wid), name, check=False).stdout
        return text.split(")", 1)[1].strip() if ")" in text else ""

    def test_a_combination_held_by_another_program_stops_the_start(self):
        self.hold_the_combination()
        program = self.start_direct()
        # The error waits in its dialog until the user closes it.
        self.desktop.close_window(self.error_dialog(program))
        status = program.wait(30)
        self.assertNotEqual(status, 0)
        self.assertIn("ctrl+alt+space", program.stderr().lower(), "the error names the combination")

    def test_the_held_combination_is_shown_in_a_dialog_until_the_user_closes_it(self):
        self.hold_the_combination()
        # The accessibility bus, through which the test reads the dialog as a
        # screen reader would; the program joins it when not told otherwise.
        self.desktop.procs.append(
            Proc(
                "a11y-bus",
                ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                self.desktop.env,
                self.desktop.logs,
            )
        )
        ways_to_close = [
            ("its button", lambda wid, button: self.desktop.click(button["x"], button["y"])),
            ("Escape", lambda wid, button: self.desktop.key("Escape")),
            ("the window manager's close", lambda wid, button: self.desktop.close_window(wid)),
        ]
        for way, close in ways_to_close:
            with self.subTest(closed_by=way):
                program = self.start_direct({"NO_AT_BRIDGE": "0"})
                self.addCleanup(program.stop)
                wid = self.error_dialog(program)
                wait_until(
                    lambda: self.desktop.active_window() == wid, 10, "the dialog to have the focus"
                )
                # The keypad left the screen; the dialog alone stands for the program.
                self.assertEqual(self.desktop.windows(PROGRAM_NAME, visible_only=True), [wid])
                self.assertEqual(program.stderr(), f"error: {HELD_ERROR}\n")

                dialog = wait_until(
                    lambda: self.read_dialog(program), 15, "the dialog in the accessibility tree"
                )
                self.assertIn(HELD_ERROR, dialog["labels"])
                self.assertEqual([button["name"] for button in dialog["buttons"]], ["Close"])
                self.assertTrue(
                    holds_for(program.alive, 1), "the program ended before the dialog was closed"
                )

                close(wid, dialog["buttons"][0])
                self.assertEqual(program.wait(15), 1)
                self.assertEqual(program.stderr(), f"error: {HELD_ERROR}\n")
                self.assertEqual(self.desktop.windows(PROGRAM_NAME, visible_only=True), [])

    def read_dialog(self, program) -> dict:
        """The program's message dialog (an "alert"), as the accessibility bus shows it."""
        result = self.desktop.tool(
            "/usr/bin/python3", str(WINDOW_READER), str(program.pid), timeout=20
        )
        dialogs = [
            window
            for window in json.loads(result.stdout)
            if window["role"] == "alert" and window["labels"]
        ]
        return dialogs[0] if len(dialogs) == 1 else None


if __name__ == "__main__":
    unittest.main()
