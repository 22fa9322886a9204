"""The tray icon and its menu, seen from a tray host on the session bus."""
import unittest

from harness import SETTINGS_TITLE, DesktopTest, wait_until

MENU = ["Show/Hide", "Sound", "Quit Tovali Mood Tracker"]

# Records the "sound-toggled" events that reach the page for a listener of
# our own, beside the page's own listener.
LISTEN = """
const done = arguments[arguments.length - 1];
window.__e2eSoundEvents = [];
const previous = window.__hostDeliver;
window.__hostDeliver = function (message) {
  const m = typeof message === 'string' ? JSON.parse(message) : message;
  if (m && m.kind === 'event' && m.event === 'sound-toggled' && m.id === window.__e2eListener)
    window.__e2eSoundEvents.push(m.payload);
  return previous ? previous.apply(this, arguments) : undefined;
};
const ask = {kind: 'service', name: 'event.listen', args: {event: 'sound-toggled', target: 'any'}};
window.webkit.messageHandlers.host.postMessage(JSON.stringify(ask))
  .then((id) => { window.__e2eListener = id; done({ok: id}); }, (e) => done({error: String(e)}));
"""


class TrayTest(DesktopTest):
    def start_with_tray(self, driven: bool = False):
        tray = self.start_tray_host()
        program = self.start_driven() if driven else self.start_direct()
        wid = self.keypad()
        tray.wait_for_item()
        # Once setup is over the page has started and sized the window.
        self.wait_for_setup()
        return tray, program, wid

    def test_the_icon_registers_and_activate_toggles_the_keypad(self):
        tray, _, wid = self.start_with_tray()
        self.assertEqual(tray.item_property("Menu"), "/MenuBar")
        _icon, _pixmaps, title, text = tray.item_property("ToolTip")
        self.assertIn("Tovali Mood Tracker", (title, text))
        place = self.desktop.outer_geometry(wid)

        tray.activate()
        self.wait_hidden(wid)
        tray.activate()
        self.wait_shown_with_focus(wid)
        self.assertEqual(
            self.desktop.outer_geometry(wid), place, "the keypad came back where it was"
        )

    def test_menu_has_three_items_and_show_hide_toggles(self):
        tray, _, wid = self.start_with_tray()
        layout = tray.menu_layout()
        self.assertEqual([item.get("label") for item in layout], MENU)
        toggle, sound, quit_item = layout
        self.assertEqual((sound.get("toggle-type"), sound.get("toggle-state")), ("checkmark", 1))
        for plain in (toggle, quit_item):
            self.assertEqual(plain.get("toggle-type", ""), "", plain)
        # The shortcut is shown beside "Show/Hide" as a hint.
        self.assertEqual(toggle.get("shortcut"), [["Control", "Alt", "space"]])
        self.assertNotIn("shortcut", sound)
        for item in layout:
            self.assertTrue(item.get("enabled", True), item)
            self.assertTrue(item.get("visible", True), item)

        tray.click_menu_item("Show/Hide")
        self.wait_hidden(wid)
        tray.click_menu_item("Show/Hide")
        self.wait_shown_with_focus(wid)

    def test_sound_twice_tells_the_page_false_then_true(self):
        tray, program, _ = self.start_with_tray(driven=True)
        program.wait_for_page()
        self.assertIn("ok", program.driver.execute_async_script(LISTEN))
        self.assertEqual(program.command("get_sound_enabled"), {"ok": True})

        def events():
            return program.js("return window.__e2eSoundEvents;")

        def sound_state():
            return [i for i in tray.menu_layout() if i.get("label") == "Sound"][0]["toggle-state"]

        tray.click_menu_item("Sound")
        wait_until(lambda: events() == [False], 10, "the event with false")
        self.assertEqual(program.command("get_sound_enabled"), {"ok": False})
        wait_until(lambda: sound_state() == 0, 5, "the check mark to clear")

        tray.click_menu_item("Sound")
        wait_until(lambda: events() == [False, True], 10, "the event with true")
        self.assertEqual(program.command("get_sound_enabled"), {"ok": True})
        wait_until(lambda: sound_state() == 1, 5, "the check mark to come back")

    def test_quit_ends_the_program_with_status_zero(self):
        tray, program, _ = self.start_with_tray()
        tray.click_menu_item("Quit Tovali Mood Tracker")
        self.assertEqual(program.wait(15), 0, program.stderr())

    def test_quit_ends_the_program_while_the_settings_window_is_open(self):
        tray, program, _ = self.start_with_tray(driven=True)
        program.wait_for_keypad()
        program.click("#settings-btn")
        self.desktop.window(SETTINGS_TITLE)
        tray.click_menu_item("Quit Tovali Mood Tracker")
        wait_until(lambda: not program.alive(), 15, "the program to end")
        wait_until(
            lambda: not self.desktop.windows(SETTINGS_TITLE),
            10,
            "the settings window to go with it",
        )


if __name__ == "__main__":
    unittest.main()
