"""The settings window's form, what each change stores, start at login's
autostart entry, and the daily reminder's notification on the private bus."""
import subprocess
import time
import unittest
from typing import Optional

from harness import (
    KEYPAD_TITLE,
    PROGRAM,
    SETTINGS_TITLE,
    START_TIMEOUT,
    BusServer,
    DesktopTest,
    holds_for,
    read_json,
    wait_until,
)

AUTOSTART_ENTRY = "autostart/com.fernwick.app.desktop"

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""


class NotificationServer(BusServer):
    """Owns org.freedesktop.Notifications on the test's bus and keeps what it is sent."""

    BUS_NAME = "org.freedesktop.Notifications"
    OBJECT_PATH = "/org/freedesktop/Notifications"
    INTERFACE_XML = NOTIFICATIONS_XML

    def __init__(self, bus_address: str):
        super().__init__(bus_address)
        self.received: list[dict] = []

    def notifications(self) -> list[dict]:
        with self._lock:
            return list(self.received)

    def _method_call(self, conn, sender, path, interface, method, params, invocation):
        GLib = self.GLib
        if method == "GetCapabilities":
            # Announcing body markup makes the program escape the body.
            invocation.return_value(GLib.Variant("(as)", (["body", "body-markup"],)))
        elif method == "Notify":
            app_name, _replaces, _icon, summary, body, _actions, _hints, _timeout = params.unpack()
            with self._lock:
                self.received.append({"app_name": app_name, "summary": summary, "body": body})
                number = len(self.received)
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "tovali", "1", "1.2")))
        else:
            invocation.return_value(None)


class SettingsPageTest(DesktopTest):
    def autostart_entry(self):
        return self.desktop.home / ".config" / AUTOSTART_ENTRY

    def check_login_item(self) -> None:
        """The login item's keys, and the freedesktop validator's verdict on it."""
        lines = self.autostart_entry().read_text().splitlines()
        self.assertEqual(lines[0], "[Desktop Entry]")
        keys = dict(line.split("=", 1) for line in lines[1:])
        executable = str(PROGRAM.resolve())
        self.assertEqual(
            keys,
            {
                "Type": "Application",
                "Name": "Tovali Mood Tracker",
                # A desktop skips the entry once this file is gone.
                "TryExec": executable,
                "Exec": executable,
                "Icon": "com.fernwick.app",
                "Terminal": "false",
            },
        )
        checked = subprocess.run(
            ["desktop-file-validate", str(self.autostart_entry())],
            capture_output=True,
            text=True,
            timeout=30,
        )
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))

    def open_settings_page(self, program) -> int:
        """Clicks the keypad's settings button and points WebDriver at the new window's page."""
        keypad_handle = program.driver.current_window_handle
        program.click("#settings-btn")
        wid = self.desktop.window(SETTINGS_TITLE)
        handle = wait_until(
            lambda: [h for h in program.driver.window_handles if h != keypad_handle],
            START_TIMEOUT,
            "WebDriver to see the settings window",
        )[0]
        program.driver.switch_to.window(handle)
        program.wait_js(
            "document.querySelector('.settings-version')?.textContent === 'v0.7.4'",
            START_TIMEOUT,
            "the settings page with its version line",
        )
        return wid

    def click_in_settings(
        self, program, wid: int, css: str, from_left: Optional[float] = None
    ) -> None:
        """A real click on the element's centre, or `from_left` CSS pixels in from its left edge."""
        rect = program.js(
            """
            const r = document.querySelector(arguments[0]).getBoundingClientRect();
            const x = arguments[1] === null ? r.left + r.width / 2 : r.left + arguments[1];
            return {x, y: r.top + r.height / 2, ratio: window.devicePixelRatio};
            """,
            css,
            from_left,
        )
        info = self.desktop.window_info(wid)
        self.desktop.click(
            info["x"] + rect["x"] * rect["ratio"], info["y"] + rect["y"] * rect["ratio"]
        )

    def save_settings_picture(self, wid: int, name: str) -> None:
        """The screen's picture cut to the settings window with its frame."""
        from PIL import Image  # python3-pil

        time.sleep(0.5)  # lets the switches' 0.15 s slides finish
        path = self.save_screenshot(name)
        box = self.desktop.outer_geometry(wid)
        with Image.open(path) as screen:
            screen.crop(
                (box["x"], box["y"], box["x"] + box["width"], box["y"] + box["height"])
            ).save(path)

    def test_the_form_shows_and_stores_every_change(self):
        program = self.start_driven()
        program.wait_for_keypad()
        self.keypad()
        self.wait_for_setup()
        # The first run enabled the login item and wrote the choice.
        wait_until(self.autostart_entry().exists, 10, "the autostart entry of the first run")
        self.assertEqual(
            read_json(self.settings_file("autostart-settings.json")), {"enabled": True}
        )
        self.check_login_item()

        wid = self.open_settings_page(program)
        text = program.js("return document.body.innerText;")
        for shown in ("Daily reminder", "Reminder time", "Start at Login", "v0.7.4"):
            self.assertIn(shown, text)
        self.assertEqual(
            program.js(
                "return document.querySelectorAll('.settings-toggle-input:checked').length;"
            ),
            2,
        )
        self.assertEqual(
            program.js("return document.querySelector('.settings-time-input').value;"), "21:00"
        )
        self.save_settings_picture(wid, "settings-window")

        # The reminder off: stored with the unchanged time, and the time row dimmed.
        self.click_in_settings(program, wid, ".settings-row:nth-child(1) .settings-toggle")
        reminder = self.settings_file("reminder-settings.json")
        wait_until(
            lambda: reminder.exists()
            and read_json(reminder) == {"enabled": False, "time": "21:00"},
            10,
            "the reminder switched off in reminder-settings.json",
        )
        self.assertEqual(reminder.read_text(), '{"enabled":false,"time":"21:00"}')
        time_row = ".settings-row:nth-child(2)"
        self.assertEqual(
            program.js(f"return document.querySelector('{time_row}').className;"),
            "settings-row disabled",
        )
        self.assertEqual(
            program.js(f"return getComputedStyle(document.querySelector('{time_row}')).opacity;"),
            "0.4",
        )
        self.save_settings_picture(wid, "settings-window-reminder-off")

        # A new time typed into the field is stored once the typing stops.
        self.click_in_settings(program, wid, ".settings-row:nth-child(1) .settings-toggle")
        wait_until(
            lambda: read_json(reminder) == {"enabled": True, "time": "21:00"},
            10,
            "the reminder on again",
        )
        # Typed as a user types it: into the hour, then on to the minutes.
        self.click_in_settings(program, wid, ".settings-time-input", from_left=18)
        self.desktop.type_text("07")
        self.desktop.key("Right")
        self.desktop.type_text("45")
        wait_until(
            lambda: read_json(reminder) == {"enabled": True, "time": "07:45"},
            10,
            "the new time in reminder-settings.json",
        )
        self.assertEqual(
            program.js("return document.querySelector('.settings-time-input').value;"), "07:45"
        )

        # The login switch removes the autostart entry and puts it back.
        login_toggle = ".settings-row:nth-child(4) .settings-toggle"
        autostart = self.settings_file("autostart-settings.json")
        self.click_in_settings(program, wid, login_toggle)
        wait_until(lambda: not self.autostart_entry().exists(), 10, "the autostart entry to go")
        self.assertEqual(autostart.read_text(), '{"enabled":false}')
        self.click_in_settings(program, wid, login_toggle)
        wait_until(self.autostart_entry().exists, 10, "the autostart entry to come back")
        self.check_login_item()
        self.assertEqual(autostart.read_text(), '{"enabled":true}')

        # Escape closes the settings window; the keypad stays.
        self.desktop.tool("xdotool", "windowactivate", "--sync", str(wid))
        wait_until(
            lambda: self.desktop.active_window() == wid, 5, "the settings window to have the focus"
        )
        self.desktop.key("Escape")
        wait_until(
            lambda: not self.desktop.windows(SETTINGS_TITLE),
            10,
            "Escape to close the settings window",
        )
        self.assertTrue(
            self.desktop.windows(KEYPAD_TITLE, visible_only=True), "the keypad went too"
        )

    def test_a_switch_reached_with_tab_shows_focus_on_its_track(self):
        program = self.start_driven()
        program.wait_for_keypad()
        self.keypad()
        wid = self.open_settings_page(program)
        self.desktop.tool("xdotool", "windowactivate", "--sync", str(wid))
        wait_until(
            lambda: self.desktop.active_window() == wid, 5, "the settings window to have the focus"
        )
        # Counts the key releases the page gets: a Tab's release comes after
        # its press has moved the focus, so each Tab is seen to have landed.
        program.js(
            "window.keysReleased = 0;"
            "document.addEventListener('keyup', () => { window.keysReleased += 1; });"
        )
        # Each switch's track as drawn now, and which switch holds the focus.
        looks = """
            const inputs = [...document.querySelectorAll('.settings-toggle-input')];
            return {
              tracks: inputs.map((input) => getComputedStyle(input.nextElementSibling).boxShadow),
              focused: inputs.indexOf(document.activeElement),
              keys: window.keysReleased,
            };
            """

        def ringed(tracks: list) -> list:
            return [
                shadow != "none" and shadow.startswith("rgba(92, 75, 60, 0.3") for shadow in tracks
            ]

        self.assertEqual(program.js(looks)["tracks"], ["none", "none"])

        # A click switches without a ring.
        self.click_in_settings(program, wid, ".settings-row:nth-child(1) .settings-toggle")
        wait_until(
            lambda: not program.js(
                "return document.querySelector('.settings-toggle-input').checked;"
            ),
            10,
            "the click to switch the reminder off",
        )
        self.assertEqual(program.js(looks)["tracks"], ["none", "none"])

        # Tab walks the form; on each switch it reaches, that track alone has
        # the ring, in the brown of a focused field.
        reached = set()
        for _ in range(12):
            before = program.js(looks)["keys"]
            self.desktop.key("Tab")
            now = wait_until(
                lambda: (lambda seen: seen if seen["keys"] > before else None)(program.js(looks)),
                5,
                "the page to get the Tab",
            )
            expected = [index == now["focused"] for index in range(2)]
            self.assertEqual(ringed(now["tracks"]), expected, now)
            if now["focused"] >= 0 and now["focused"] not in reached:
                reached.add(now["focused"])
                self.save_settings_picture(
                    wid, f"settings-window-switch-{now['focused'] + 1}-focused"
                )
            if reached == {0, 1}:
                break
        self.assertEqual(reached, {0, 1}, "Tab never reached both switches")


class DailyReminderTest(DesktopTest):
    def test_one_notification_at_the_reminder_time(self):
        server = NotificationServer(self.desktop.bus_address).start()
        self.addCleanup(server.stop)
        # A minute that the reminder's 30 s passes reach soon after the start:
        # the first pass comes 30 s after setup, a later one at most 30 s after that.
        reminder_time = time.strftime("%H:%M", time.localtime(time.time() + 40))
        self.desktop.settings_dir.mkdir(parents=True)
        self.settings_file("reminder-settings.json").write_text(
            '{"enabled":true,"time":"%s"}' % reminder_time
        )

        program = self.start_direct()
        self.keypad()
        wait_until(server.notifications, 120, f"the reminder at {reminder_time}", interval=0.5)
        expected = {
            "app_name": "Tovali Mood Tracker",
            "summary": "Tovali Mood Tracker",
            "body": "How are you feeling today?",
        }
        self.assertEqual(server.notifications(), [expected])
        self.assertTrue(
            holds_for(lambda: len(server.notifications()) == 1, 2), server.notifications()
        )
        self.assertTrue(program.alive(), program.stderr())


if __name__ == "__main__":
    unittest.main()
