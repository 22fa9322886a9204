"""First start: where the keypad appears, what the page is served from, the
database it creates and the commands and navigations the host accepts."""
import http.server
import threading
import unittest

from harness import (
    FALLBACK_PLACE,
    KEYPAD_TITLE,
    MOOD_LABELS,
    DesktopTest,
    holds_for,
    read_rows,
    wait_until,
)

MIGRATIONS = [
    (1, "create mood_entries table"),
    (2, "add note column to mood_entries"),
    (3, "add local_date column to mood_entries"),
]


class FirstStartTest(DesktopTest):
    def test_keypad_appears_at_the_fallback_place(self):
        program = self.start_direct()
        wid = self.keypad()
        outer = self.desktop.outer_geometry(wid)
        # The window is undecorated: its outer rectangle is its 350-wide client.
        self.assertEqual((outer["x"], outer["y"]), FALLBACK_PLACE, outer)
        self.assertEqual(outer["width"], 350, outer)
        # Placing the window at start is not a move by the user: nothing is saved.
        self.assertFalse(self.settings_file("window-state.json").exists())
        self.assertTrue(program.alive(), program.stderr())

    def test_page_comes_from_the_app_protocol_with_five_keys(self):
        program = self.start_driven()
        program.wait_for_keypad()
        self.assertTrue(
            program.driver.current_url.startswith("app://localhost/"), program.driver.current_url
        )
        labels = program.js(
            "return [...document.querySelectorAll('#keypad button.key')]"
            ".map(k => k.getAttribute('aria-label'));"
        )
        self.assertEqual(labels, [f"Log mood: {label}" for label in MOOD_LABELS])
        self.assertEqual(program.js("return document.title;"), KEYPAD_TITLE)

    def test_first_open_creates_the_database_in_wal_mode_with_three_migrations(self):
        program = self.start_driven()
        program.wait_for_keypad()
        self.assertEqual(program.command("get_db_url"), {"ok": "sqlite:moods.db"})
        db = self.settings_file("moods.db")
        # The page opens the database at its start; that first open migrates.
        wait_until(
            lambda: db.exists() and self._recorded_versions(db) == [1, 2, 3],
            15,
            "moods.db with three recorded migrations",
        )
        self.assertEqual(read_rows(db, "PRAGMA journal_mode"), [("wal",)])
        columns = [row[1] for row in read_rows(db, "PRAGMA table_info(mood_entries)")]
        self.assertEqual(columns, ["id", "mood", "created_at", "note", "local_date"])
        tables = {
            row[0] for row in read_rows(db, "SELECT name FROM sqlite_master WHERE type = 'table'")
        }
        record = [t for t in tables - {"mood_entries", "sqlite_sequence"}]
        self.assertEqual(
            len(record), 1, f"one table of applied migrations besides the program's: {tables}"
        )
        rows = read_rows(
            db,
            f'SELECT version, description, success, length(checksum) FROM "{record[0]}" '
            "ORDER BY version",
        )
        self.assertEqual(rows, [(v, d, 1, 48) for v, d in MIGRATIONS])

    def _recorded_versions(self, db):
        tables = [
            r[0] for r in read_rows(db, "SELECT name FROM sqlite_master WHERE type = 'table'")
        ]
        record = [t for t in tables if t not in ("mood_entries", "sqlite_sequence")]
        return (
            [r[0] for r in read_rows(db, f'SELECT version FROM "{record[0]}" ORDER BY version')]
            if record
            else []
        )

    def test_database_url_from_the_environment(self):
        other = self.folder / "elsewhere" / "other.db"
        other.parent.mkdir()
        url = f"sqlite:{other}"
        program = self.start_driven({"TOVALI_DB_URL": url})
        program.wait_for_keypad()
        self.assertEqual(program.command("get_db_url"), {"ok": url})
        wait_until(other.exists, 15, f"the page to create {other}")
        self.assertFalse(
            self.settings_file("moods.db").exists(), "the default database was created as well"
        )

    def test_an_unservable_database_url_still_starts_the_keypad(self):
        program = self.start_driven({"TOVALI_DB_URL": ""})
        program.wait_for_keypad()
        self.assertEqual(program.command("get_db_url"), {"ok": ""})
        self.assertIn("error", program.service("sql.open", {"url": ""}))
        # Without a database the first refresh still asks today's question.
        program.wait_js(
            "document.getElementById('today-status').textContent === 'How was your day?'",
            15,
            "the today line's question",
        )
        self.assertFalse(self.settings_file("moods.db").exists())

    def test_misspelled_commands_are_not_found(self):
        program = self.start_driven()
        program.wait_for_page()
        for name in ["Get_db_url", "get_db_url ", "get-db-url", "get_db_urls"]:
            with self.subTest(name=name):
                self.assertEqual(program.command(name), {"error": f"{name} not found"})

    def test_an_unknown_asset_path_answers_the_document(self):
        program = self.start_driven()
        program.wait_for_page()
        answers = program.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            const read = (path) => fetch(path).then(async (r) =>
                ({status: r.status, type: r.headers.get('content-type'), body: await r.text()}));
            Promise.all([read('app://localhost/'), read('app://localhost/assets/nope.js')])
              .then(done, (e) => done({error: String(e)}));
            """
        )
        self.assertIsInstance(answers, list, answers)
        document, unknown = answers
        self.assertIn('id="app"', document["body"])
        self.assertEqual(unknown["status"], 200)
        self.assertTrue(unknown["type"].startswith("text/html"), unknown["type"])
        self.assertEqual(unknown["body"], document["body"])

    def test_the_page_cannot_navigate_away(self):
        # A web server on the loopback address stands in for any outside site:
        # a navigation the host let through would reach it.
        requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802 - the server's name for it
                requests.append(self.path)
                body = b"<html><body id=outside>outside</body></html>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)

        program = self.start_driven()
        program.wait_for_page()
        start_url = program.driver.current_url
        outside = f"http://127.0.0.1:{server.server_address[1]}/"
        program.js("window.location = arguments[0];", outside)
        # Give a navigation that slipped through time to land, then look.
        self.assertTrue(
            holds_for(lambda: not requests and program.driver.current_url == start_url, 3),
            f"the page went to {program.driver.current_url} (server saw {requests})",
        )
        self.assertEqual(requests, [])
        self.assertEqual(program.driver.current_url, start_url)
        self.assertTrue(program.js("return document.getElementById('app') !== null;"))


if __name__ == "__main__":
    unittest.main()
