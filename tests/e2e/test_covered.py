"""The keypad under another program's window: the flame on the history button
waits while nothing of the keypad shows, and flickers on once some of it does."""
import unittest

from harness import DesktopTest, key

BADGE = "document.querySelector('#history-toggle .streak-badge')"
COVERED = "document.documentElement.classList.contains('window-covered')"
# Beyond the keypad on every side by this much (whole) or short of its right
# edge by this much (a strip of it shows).
MARGIN = 20
STRIP = 40


class CoveredKeypadTest(DesktopTest):
    def test_the_flame_waits_while_another_window_covers_the_keypad_whole(self):
        program = self.start_with_open_database()
        wid = self.keypad()
        program.click(key("Good"))
        program.wait_js(f"{BADGE} !== null", 10, "the streak badge")

        def flame():
            return program.js(f"return getComputedStyle({BADGE}).animationPlayState;")

        def expect(covered: bool, step: str) -> None:
            program.wait_js(f"{COVERED} === {'true' if covered else 'false'}", 10, step)
            self.assertEqual(flame(), "paused" if covered else "running", step)

        self.assertEqual(flame(), "running")
        keypad = self.desktop.outer_geometry(wid)
        whole = (keypad["x"] - MARGIN, keypad["y"] - MARGIN)
        in_part = (keypad["x"] - 2 * MARGIN - STRIP, keypad["y"] - MARGIN)
        cover = self.desktop.cover(
            {
                "x": whole[0],
                "y": whole[1],
                "width": keypad["width"] + 2 * MARGIN,
                "height": keypad["height"] + 2 * MARGIN,
            }
        )
        expect(True, "covered whole")
        for place, covered, step in [
            (in_part, False, "a strip of the keypad shows"),
            (whole, True, "covered whole again"),
        ]:
            with self.subTest(step):
                cover.move(*place)
                expect(covered, step)
        cover.stop()
        expect(False, "the cover is gone")
        self.assertTrue(program.alive())


if __name__ == "__main__":
    unittest.main()
