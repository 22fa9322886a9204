"""The tray icon beside the desktop's own tray software: a system tray that
dies never ends the program, and a watcher that is slow to serve still gets
the item."""
import unittest

from harness import DesktopTest, holds_for, wait_until
from tray_software import SlowWatcher, Tint2

X_ERROR = "X Window System error"


class SystemTrayTest(DesktopTest):
    def toggle_by_icon(self, tray: Tint2, program, wid: int) -> None:
        tray.click_icon(program.pid)
        self.wait_hidden(wid)
        tray.click_icon(program.pid)
        self.wait_shown_with_focus(wid)

    def test_a_killed_tint2_leaves_the_program_running_and_the_next_one_docks_the_icon(self):
        tray = Tint2(self.desktop)
        program = self.start_direct()
        wid = self.keypad()
        self.wait_for_setup()
        tray.wait_for_icon(program.pid)
        self.toggle_by_icon(tray, program, wid)

        # Twice: the icon made anew after the first end must live through the next.
        for _ in range(2):
            tray.kill()
            self.assertTrue(
                holds_for(program.alive, 2), f"the program ended: {program.stderr()[-2000:]}"
            )
            tray = Tint2(self.desktop)
            tray.wait_for_icon(program.pid)
            self.toggle_by_icon(tray, program, wid)
        self.assertTrue(program.alive())
        self.assertNotIn(X_ERROR, program.stderr())


class SlowWatcherTest(DesktopTest):
    # Seconds from the name's appearance to the object's; each start refuses
    # the program's first call, some of them several calls.
    SERVE_AFTER = [0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.5, 1.8, 2.0]
    REGISTERED_WITHIN = 5.0

    def test_every_start_of_a_watcher_slow_to_serve_gets_the_item_within_five_seconds(self):
        # tint2 shows the XEmbed icon while no watcher holds the item.
        tray = Tint2(self.desktop)
        program = self.start_direct()
        self.keypad()
        self.wait_for_setup()
        registered = 0
        refusals = 0
        for serve_after in self.SERVE_AFTER:
            with self.subTest(serve_after=serve_after):
                tray.wait_for_icon(program.pid)
                watcher = SlowWatcher(self.desktop.bus_address, serve_after).start()
                self.addCleanup(watcher.stop)
                try:
                    item = watcher.wait_for_item(self.REGISTERED_WITHIN + 5)
                    took = watcher.registered_at - watcher.named_at
                    self.assertLessEqual(
                        took, self.REGISTERED_WITHIN, f"registered after {took:.1f} s"
                    )
                    self.assertEqual(item[1], "/StatusNotifierItem")
                    self.assertGreaterEqual(watcher.refusals, 1)
                    registered += 1
                    refusals += watcher.refusals
                    # Never both: the XEmbed icon leaves the tray.
                    wait_until(
                        lambda: tray.docked_icon(program.pid) is None, 10, "the XEmbed icon to go"
                    )
                    self.assertEqual(watcher.item_property("Id"), "com.fernwick.app")
                finally:
                    watcher.stop()
        self.assertEqual(registered, len(self.SERVE_AFTER))
        self.assertGreater(refusals, len(self.SERVE_AFTER), "some starts refused several calls")
        # One line for the first refusal of each watcher, none for the asks again.
        lines = [l for l in program.stderr().splitlines() if "refused the icon" in l]
        self.assertEqual(len(lines), len(self.SERVE_AFTER), "\n".join(lines))
        self.assertIn("UnknownObject", lines[0])
        self.assertTrue(program.alive())


if __name__ == "__main__":
    unittest.main()
