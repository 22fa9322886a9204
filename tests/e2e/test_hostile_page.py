"""Messages a hostile page script could send through the bridge: each is
refused with a clear error, the program lives on, and a key press still
stores its mood."""
import datetime
import unittest

from harness import DesktopTest, read_rows, wait_until

DEEP = "[" * 100000 + "]" * 100000
SIZE_ERROR = "invalid arguments for operation window.set_size: key width: "
TOO_DEEP = "malformed page message: nested deeper than 64 levels"


def service_text(name: str, args_text: str) -> str:
    return '{"kind":"service","name":"%s","args":%s}' % (name, args_text)


class HostilePageTest(DesktopTest):

    def setUp(self):
        super().setUp()
        self.program = self.start_driven()
        self.program.wait_for_keypad()
        self.program.wait_js("document.getElementById('today-status').textContent === 'How was your day?'",
                             15, "the database to open")

    def post_text(self, text: str) -> dict:
        """The message text as the page posts it: {"ok": value} or {"error": text}."""
        return self.program.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            window.webkit.messageHandlers.host.postMessage(arguments[0])
              .then((value) => done({ok: value === undefined ? null : value}),
                    (error) => done({error: error && error.message}));
            """, text)

    def test_hostile_messages_are_refused_and_a_press_still_stores_its_mood(self):
        db_url = self.program.command("get_db_url")["ok"]
        size = lambda width, height: self.program.service("window.set_size", {"width": width, "height": height})
        cases = [
            ("set_size 100000x100000", lambda: size(100000, 100000),
             SIZE_ERROR + "expected a number from 1 to 32767, got 100000"),
            ("set_size 1e9x1e9", lambda: size(1e9, 1e9),
             SIZE_ERROR + "expected a number from 1 to 32767, got 1000000000"),
            ("a deep width", lambda: self.post_text(
                service_text("window.set_size", '{"width":%s,"height":310}' % DEEP)), TOO_DEEP),
            ("a deep database URL", lambda: self.post_text(
                service_text("sql.open", '{"url":%s}' % DEEP)), TOO_DEEP),
            ("deep select values", lambda: self.post_text(
                service_text("sql.select", '{"db":"%s","query":"SELECT $1","values":[%s]}' % (db_url, DEEP))),
             TOO_DEEP),
            ("a NUL in a command name", lambda: self.program.command("get_db_url\u0000x"),
             '"get_db_url\\u0000x" not found'),
        ]
        for what, send, error in cases:
            with self.subTest(what):
                self.assertEqual(send(), {"error": error})
                self.assertTrue(self.program.alive())

        with self.subTest("navigating to about:blank"):
            self.program.js("location.href = 'about:blank';")
            self.program.wait_js("document.readyState === 'complete'", 5, "the page to settle")
            wait_until(lambda: self.program.js("return location.href;") == "app://localhost/index.html",
                       5, "the page to stay")
            self.program.wait_for_keypad()

        self.program.click("#keypad button.key[aria-label='Log mood: Good']")
        today = datetime.date.today().isoformat()
        db = self.settings_file("moods.db")
        rows = wait_until(lambda: read_rows(db, "SELECT mood, local_date FROM mood_entries"), 10,
                          "the pressed mood to be stored")
        self.assertEqual(rows, [(4, today)])


if __name__ == "__main__":
    unittest.main()
