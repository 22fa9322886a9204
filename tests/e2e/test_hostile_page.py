"""Messages a hostile page script could send through the bridge: each is
refused with a clear error, the program lives on, and a key press still
stores its mood."""
import datetime
import json
import time
import unittest
from pathlib import Path

from selenium.common.exceptions import WebDriverException

from harness import KEYPAD_TITLE, DesktopTest, key, read_rows, wait_until

DEEP = "[" * 100000 + "]" * 100000
SIZE_ERROR = "invalid arguments for operation window.set_size: key width: "
TOO_DEEP = "malformed page message: nested deeper than 64 levels"
TOO_LONG = "invalid arguments for postMessage: key message: longer than 33554432 bytes (32 MiB)"
NOT_JSON = "malformed page message: not JSON text"
SURROGATE = "malformed page message: the text holds an unpaired UTF-16 surrogate"
BOUND = 32 * 1024 * 1024
FIFTY_MB = 50 * 1000 * 1000
# A statement that would count for hours; the first statement leaves a mark
# that shows the long one is under way.
ENDLESS = (
    "CREATE TABLE IF NOT EXISTS quit_mark (x); INSERT INTO quit_mark VALUES (1); "
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000000000) "
    "SELECT count(*) FROM n"
)


def service_text(name: str, args_text: str) -> str:
    return '{"kind":"service","name":"%s","args":%s}' % (name, args_text)


class HostilePageTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.program = self.start_with_open_database()

    def post_text(self, text: str) -> dict:
        """The message text as the page posts it: {"ok": value} or {"error": text}."""
        return self.program.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            window.webkit.messageHandlers.host.postMessage(arguments[0])
              .then((value) => done({ok: value === undefined ? null : value}),
                    (error) => done({error: error && error.message}));
            """,
            text,
        )

    def post_padded(self, length: int) -> dict:
        """A window.set_size message of exactly `length` bytes, made in the page."""
        return self.program.driver.execute_async_script(
            """
            const [head, tail, length, done] = arguments;
            const text = head + "x".repeat(length - head.length - tail.length) + tail;
            window.webkit.messageHandlers.host.postMessage(text)
              .then((value) => done({ok: value === undefined ? null : value}),
                    (error) => done({error: error && error.message}));
            """,
            '{"kind":"service","name":"window.set_size","args":{"width":350,"height":310,"pad":"',
            '"}}',
            length,
        )

    def test_hostile_messages_are_refused_and_a_press_still_stores_its_mood(self):
        db_url = self.program.command("get_db_url")["ok"]
        size = lambda width, height: self.program.service(
            "window.set_size", {"width": width, "height": height}
        )
        cases = [
            (
                "set_size 100000x100000",
                lambda: size(100000, 100000),
                SIZE_ERROR + "expected a number from 1 to 32767, got 100000",
            ),
            (
                "set_size 1e9x1e9",
                lambda: size(1e9, 1e9),
                SIZE_ERROR + "expected a number from 1 to 32767, got 1000000000",
            ),
            (
                "a deep width",
                lambda: self.post_text(
                    service_text("window.set_size", '{"width":%s,"height":310}' % DEEP)
                ),
                TOO_DEEP,
            ),
            (
                "a deep database URL",
                lambda: self.post_text(service_text("sql.open", '{"url":%s}' % DEEP)),
                TOO_DEEP,
            ),
            (
                "deep select values",
                lambda: self.post_text(
                    service_text(
                        "sql.select",
                        '{"db":"%s","query":"SELECT $1","values":[%s]}' % (db_url, DEEP),
                    )
                ),
                TOO_DEEP,
            ),
            (
                "a NUL in a command name",
                lambda: self.program.command("get_db_url\u0000x"),
                '"get_db_url\\u0000x" not found',
            ),
            (
                "a message, a NUL, then more",
                lambda: self.post_text(
                    service_text("window.set_size", '{"width":350,"height":310}') + "\u0000garbage"
                ),
                NOT_JSON,
            ),
            (
                "a message cut at an unpaired surrogate",
                lambda: self.post_text(
                    service_text("window.set_size", '{"width":350,"height":310}') + "\ud800garbage"
                ),
                SURROGATE,
            ),
            ("a message at the bound", lambda: self.post_padded(BOUND), None),
            ("a message a byte over the bound", lambda: self.post_padded(BOUND + 1), TOO_LONG),
            (
                "a label of ten megabytes",
                lambda: self.program.service(
                    "window.set_size", {"width": 350, "height": 310, "label": "w" * 10000000}
                ),
                'window "%s"... not found' % ("w" * 128),
            ),
            (
                "an operation name of ten megabytes",
                lambda: self.program.service("sql." + "x" * 10000000),
                'operation "sql.%s"... is not allowed by the permission set' % ("x" * 124),
            ),
            (
                "a select whose rows pass the bound",
                lambda: self.program.service(
                    "sql.select",
                    {
                        "db": db_url,
                        "values": [],
                        "query": "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                        "SELECT i, 'padding for the row' AS p FROM n",
                    },
                ),
                'database "%s": the rows are larger than 33554432 bytes (32 MiB)' % db_url,
            ),
        ] + [
            (
                what,
                lambda query=query: self.program.service(
                    "sql.select", {"db": db_url, "values": [], "query": query}
                ),
                'database "%s": string or blob too big: no value may be larger than '
                "33554432 bytes (32 MiB)" % db_url,
            )
            for what, query in [
                ("a blob of a gigabyte", "SELECT zeroblob(999999999)"),
                ("a text of 300 MB", "SELECT CAST(zeroblob(300000000) AS TEXT)"),
                ("a printf of 900 MB", "SELECT printf('%.*c', 900000000, 'x')"),
            ]
        ]
        for what, send, error in cases:
            with self.subTest(what):
                self.assertEqual(send(), {"error": error} if error else {"ok": None})
                self.assertTrue(self.program.alive())

        with self.subTest("navigating to about:blank"):
            self.program.js("location.href = 'about:blank';")
            self.program.wait_js("document.readyState === 'complete'", 5, "the page to settle")
            wait_until(
                lambda: self.program.js("return location.href;") == "app://localhost/index.html",
                5,
                "the page to stay",
            )
            self.program.wait_for_keypad()

        self.program.click(key("Good"))
        today = datetime.date.today().isoformat()
        db = self.settings_file("moods.db")
        rows = wait_until(
            lambda: read_rows(db, "SELECT mood, local_date FROM mood_entries"),
            10,
            "the pressed mood to be stored",
        )
        self.assertEqual(rows, [(4, today)])

    def test_a_key_press_while_a_fifty_megabyte_message_is_refused(self):
        """Prints how long a key press takes to store its mood while the host
        refuses a 50 MB message, beside the web view's own cost of handing
        over a 50 MB text that is not JSON from its first byte."""
        db = self.settings_file("moods.db")
        self.program.js(
            """
            window.__big = {
              message: '{"kind":"service","name":"sql.select","args":{"db":"x","query":"'
                       + 'x'.repeat(arguments[0]) + '"}}',
              plain: 'x'.repeat(arguments[0]),
            };""",
            FIFTY_MB,
        )
        figures = {}
        for label, (what, mood) in {
            "idle": (None, "Bad"),
            "50 MB message": ("message", "Good"),
            "50 MB not JSON (floor)": ("plain", "Okay"),
        }.items():
            if what:
                self.program.js(
                    """
                    window.__refused = null;
                    const posted = performance.now();
                    window.webkit.messageHandlers.host.postMessage(window.__big[arguments[0]])
                      .then(() => { window.__refused = 'taken'; },
                            (e) => { window.__refused = e.message; window.__refusedAfter = performance.now() - posted; });""",
                    what,
                )
            started = time.monotonic()
            self.program.click(key(mood))
            value = 1 + ["Terrible", "Bad", "Okay", "Good", "Excellent"].index(mood)
            wait_until(
                lambda: read_rows(db, "SELECT mood FROM mood_entries") == [(value,)],
                30,
                f"the press on {mood} to be stored",
            )
            figures[label] = time.monotonic() - started
            if what:
                self.assertEqual(
                    self.program.wait_js("window.__refused", 30, "the refusal"), TOO_LONG
                )
                figures[label + ", refused after"] = (
                    self.program.js("return window.__refusedAfter;") / 1000
                )
        print(
            "\nkey press to stored mood: "
            + ", ".join(f"{label} {seconds:.2f} s" for label, seconds in figures.items())
        )


class UntrustedSqlTest(DesktopTest):
    """The page's SQL is outside input: a pointer handed to fts3_tokenizer
    and a statement that never ends each leave the program running and the
    next key press stored."""

    # Seconds a page's call may run in this test (10 in the program).
    SECONDS = 2

    def setUp(self):
        super().setUp()
        self.program = self.start_driven({"TOVALI_TEST_SQL_SECONDS": str(self.SECONDS)})
        self.program.wait_for_keypad()
        self.program.wait_js(
            "document.getElementById('today-status').textContent === 'How was your day?'",
            15,
            "the database to open",
        )
        self.db_url = self.program.command("get_db_url")["ok"]

    def sql(self, operation: str, query: str, values: list = ()) -> dict:
        return self.program.service(
            operation, {"db": self.db_url, "query": query, "values": list(values)}
        )

    def press_and_wait(self, label: str, value: int, seconds: float) -> float:
        """Presses a key; the seconds until its mood is stored."""
        started = time.monotonic()
        self.program.click(key(label))
        wait_until(
            lambda: read_rows(self.settings_file("moods.db"), "SELECT mood FROM mood_entries")
            == [(value,)],
            seconds,
            f"the press on {label} to be stored",
        )
        return time.monotonic() - started

    def test_fts3_tokenizer_is_refused_and_a_press_still_stores_its_mood(self):
        refused = (
            'database "%s": the function fts3_tokenizer is refused: it reads and sets the '
            "addresses of the program's code" % self.db_url
        )
        self.assertEqual(
            self.sql("sql.select", "SELECT hex(fts3_tokenizer('simple')) AS v"), {"error": refused}
        )
        # Eight bytes as a pointer, then a table that would call through it.
        self.assertEqual(
            self.sql("sql.select", "SELECT fts3_tokenizer('simple', $1)", ["AAAAAAAA"]),
            {"error": refused},
        )
        made = self.sql("sql.execute", "CREATE VIRTUAL TABLE words USING fts3(tokenize=simple)")
        self.assertEqual(made.get("ok", made)["rows_affected"], 0)
        self.assertEqual(
            self.sql(
                "sql.select",
                "INSERT INTO words VALUES ('a tokenized row'); "
                "SELECT count(*) AS n FROM words WHERE words MATCH 'tokenized'",
            ),
            {"ok": [{"n": 1}]},
        )
        self.assertTrue(self.program.alive())
        self.press_and_wait("Good", 4, 10)

    def test_a_statement_that_never_ends_is_stopped_and_a_press_then_stores_its_mood(self):
        self.program.js(
            """
            window.__endless = null;
            window.webkit.messageHandlers.host.postMessage(arguments[0])
              .then((v) => { window.__endless = 'answered'; },
                    (e) => { window.__endless = e.message; });""",
            service_text(
                "sql.select",
                json.dumps(
                    {
                        "db": self.db_url,
                        "query": "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                        "FROM r) SELECT count(*) FROM r",
                    }
                ),
            ),
        )
        # The press waits behind the endless statement, at most the bound.
        seconds = self.press_and_wait("Okay", 3, self.SECONDS + 5)
        self.assertEqual(
            self.program.wait_js("window.__endless", 5, "the endless statement's answer"),
            'database "%s": the statement ran longer than %d s and was stopped'
            % (self.db_url, self.SECONDS),
        )
        self.assertTrue(self.program.alive())
        print(f"\nkey press behind a statement that never ends: stored after {seconds:.2f} s")


class SqlReachesNoOtherFileTest(DesktopTest):
    """The page's SQL reaches only the database that get_db_url names: no
    other URL opens, and no statement attaches or copies to another file."""

    REFUSED_STATEMENT = (
        'database "%s": ATTACH, DETACH and VACUUM are refused: statements reach only the '
        "database that was opened"
    )

    def refusals(self, program, outside: Path) -> list:
        db_url = program.command("get_db_url")["ok"]
        execute = lambda query: program.service(
            "sql.execute", {"db": db_url, "query": query, "values": []}
        )
        opened = f"sqlite:{outside / 'opened.db'}"
        return [
            (
                "ATTACH and a table in it",
                lambda: execute(
                    f"ATTACH DATABASE '{outside / 'attached.db'}' AS x; CREATE TABLE x.t (v)"
                ),
                self.REFUSED_STATEMENT % db_url,
            ),
            (
                "VACUUM INTO",
                lambda: execute(f"VACUUM INTO '{outside / 'copy.db'}'"),
                self.REFUSED_STATEMENT % db_url,
            ),
            (
                "sql.open of an absolute path",
                lambda: program.service("sql.open", {"url": opened}),
                'unregistered database URL "%s": only the databases registered at start-up '
                "are served" % opened,
            ),
        ]

    def check_refusals(self, program, outside: Path) -> None:
        for what, send, error in self.refusals(program, outside):
            with self.subTest(what):
                self.assertEqual(send(), {"error": error})
        self.assertEqual(sorted(outside.iterdir()), [], "files made outside HOME")

    def test_the_page_makes_no_file_outside_home(self):
        program = self.start_with_open_database()
        outside = self.folder / "outside"
        outside.mkdir()
        self.check_refusals(program, outside)
        program.click(key("Good"))
        rows = wait_until(
            lambda: read_rows(self.settings_file("moods.db"), "SELECT mood FROM mood_entries"),
            10,
            "the pressed mood to be stored",
        )
        self.assertEqual(rows, [(4,)])

    def test_an_absolute_database_url_from_the_environment_still_opens(self):
        elsewhere = self.folder / "elsewhere"
        elsewhere.mkdir()
        db = elsewhere / "moods.db"
        program = self.start_driven({"TOVALI_DB_URL": f"sqlite:{db}"})
        program.wait_for_keypad()
        program.wait_js(
            "document.getElementById('today-status').textContent === 'How was your day?'",
            15,
            "the database to open",
        )
        outside = self.folder / "outside"
        outside.mkdir()
        self.check_refusals(program, outside)
        program.click(key("Okay"))
        rows = wait_until(
            lambda: read_rows(db, "SELECT mood FROM mood_entries"),
            10,
            "the pressed mood to be stored in the registered file",
        )
        self.assertEqual(rows, [(3,)])
        self.assertFalse(self.settings_file("moods.db").exists())


class QuitDuringAStatementTest(DesktopTest):
    """Quitting interrupts a page's statement instead of waiting for it."""

    def quit_during_a_statement(self, quit, program, tray=None):
        program.wait_for_keypad()
        program.wait_js(
            "document.getElementById('today-status').textContent === 'How was your day?'",
            15,
            "the database to open",
        )
        db_url = program.command("get_db_url")["ok"]
        program.js(
            "window.webkit.messageHandlers.host.postMessage(arguments[0]).catch(() => {});",
            service_text("sql.select", '{"db":"%s","query":"%s"}' % (db_url, ENDLESS)),
        )
        wait_until(
            lambda: read_rows(self.settings_file("moods.db"), "SELECT count(*) FROM quit_mark")
            == [(1,)],
            10,
            "the long statement to start",
        )
        started = time.monotonic()
        quit()
        wait_until(
            lambda: not self.desktop.windows(KEYPAD_TITLE, visible_only=True),
            5,
            "the keypad to leave the screen",
        )
        gone = time.monotonic() - started
        wait_until(lambda: not program.alive(), 5, "the program to end")
        print(
            f"\nquit during a statement: keypad gone after {gone:.2f} s, "
            f"program ended after {time.monotonic() - started:.2f} s"
        )

    def test_process_exit_interrupts_a_long_statement(self):
        program = self.start_driven()
        exit_text = '{"kind":"service","name":"process.exit","args":{"code":0}}'

        def exit_from_the_page():
            # Sent after the script returns; a program that ends at once may
            # still cut the driver's answer off.
            try:
                program.js(
                    "setTimeout(() => window.webkit.messageHandlers.host.postMessage(arguments[0]), 200);",
                    exit_text,
                )
            except WebDriverException:
                pass

        self.quit_during_a_statement(exit_from_the_page, program)

    def test_tray_quit_interrupts_a_long_statement(self):
        tray = self.start_tray_host()
        program = self.start_driven()
        tray.wait_for_item()
        self.quit_during_a_statement(
            lambda: tray.click_menu_item("Quit Tovali Mood Tracker"), program
        )


if __name__ == "__main__":
    unittest.main()
