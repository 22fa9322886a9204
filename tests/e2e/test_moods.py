"""Recording moods with the keypad, writing a day's note, and the history's
views, all through real pointer and keyboard input."""
import datetime
import json
import unittest

from harness import KEYPAD_TITLE, DesktopTest, key, read_rows, wait_until

GOOD_EMOJI = "\U0001F642"
BAD_EMOJI = "\U0001F615"
TODAY_LINE = """
    const line = document.getElementById('today-status');
    const emoji = line.querySelector('span.status-emoji');
    return {cls: line.getAttribute('class') || '', text: line.firstChild ? line.firstChild.textContent : '',
            emoji: emoji ? emoji.textContent : null, accent: line.style.getPropertyValue('--accent').trim()};
"""


class MoodTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.program = self.start_with_open_database()
        self.db = self.settings_file("moods.db")
        self.today = datetime.date.today().isoformat()

    def today_line(self) -> dict:
        return self.program.js(TODAY_LINE)

    def wait_today_line(self, label: str, emoji: str) -> dict:
        return wait_until(
            lambda: (line := self.today_line())["text"] == f"Today was: {label}"
            and line["emoji"] == emoji
            and line,
            10,
            f"the today line to report {label}",
        )

    def rows(self):
        return read_rows(self.db, "SELECT id, mood, local_date, note FROM mood_entries ORDER BY id")

    def press(self, label: str) -> None:
        self.program.click(key(label))

    def test_a_press_logs_today_and_a_second_press_changes_it(self):
        self.press("Good")
        line = self.wait_today_line("Good", GOOD_EMOJI)
        self.assertEqual((line["cls"], line["accent"]), ("has-mood", "#4a6e3c"))
        rows = wait_until(self.rows, 5, "today's row")
        self.assertEqual(
            [(mood, day, note) for _, mood, day, note in rows], [(4, self.today, None)]
        )
        first_id = rows[0][0]

        self.press("Bad")
        line = self.wait_today_line("Bad", BAD_EMOJI)
        self.assertEqual((line["cls"], line["accent"]), ("has-mood", "#805530"))
        wait_until(lambda: self.rows()[0][1] == 2, 5, "today's row to hold Bad")
        self.assertEqual(self.rows(), [(first_id, 2, self.today, None)], "the same row, updated")

        keypad = self.desktop.window(KEYPAD_TITLE)
        self.save_screenshot("keypad-list", self.desktop.outer_geometry(keypad))

    def test_todays_note_is_typed_and_stored_when_the_editor_closes(self):
        self.press("Okay")
        wait_until(lambda: [r[1] for r in self.rows()] == [3], 10, "today's row")
        today_button = "#history .day:first-child .day-notes-btn"
        self.program.wait_js(
            f"document.querySelector({json.dumps(today_button)})?.textContent === 'ADD NOTES'",
            10,
            "today's row to offer a note",
        )
        self.program.click(today_button)
        self.program.wait_js(
            "document.activeElement?.classList.contains('note-modal-textarea')",
            10,
            "the note editor with its text field focused",
        )
        keypad = self.desktop.window(KEYPAD_TITLE)
        wait_until(
            lambda: self.desktop.active_window() == keypad,
            5,
            "the keypad to have the keyboard focus",
        )

        note = "Long walk by the river, slept well."
        self.desktop.type_text(note)
        self.program.wait_js(
            f"document.querySelector('.note-modal-textarea').value === {json.dumps(note)}",
            10,
            "the typed note in the editor",
        )
        self.assertEqual(
            self.program.js("return document.querySelector('.note-modal-count').textContent;"),
            f"{len(note)}/1200",
        )
        self.save_screenshot("note-editor", self.desktop.outer_geometry(keypad))

        self.program.click(".note-modal-close")
        self.program.wait_js(
            "document.getElementById('note-modal-overlay') === null", 10, "the editor to close"
        )
        self.assertEqual([r[3] for r in self.rows()], [note])
        self.program.wait_js(
            f"document.querySelector({json.dumps(today_button)})?.textContent === 'NOTES'",
            10,
            "today's row to show it has a note",
        )

    def test_history_shows_a_week_grid_and_collapses(self):
        from selenium.webdriver.support.select import Select

        keypad = self.desktop.window(KEYPAD_TITLE)
        wait_until(
            lambda: self.desktop.window_info(keypad)["height"] == 330, 10, "the expanded height 330"
        )
        self.press("Excellent")
        self.wait_today_line("Excellent", "\U0001F604")

        Select(self.program.driver.find_element("id", "view-mode-select")).select_by_value("grid")
        self.program.wait_js(
            "document.querySelector('#history.grid-mode .grid-cell.today.has-entry') !== null",
            10,
            "the week grid with today's entry",
        )
        headers = self.program.js(
            "return [...document.querySelectorAll('#history .grid-header')]"
            ".map(h => h.textContent);"
        )
        self.assertEqual(headers, ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"])
        self.save_screenshot("keypad-grid", self.desktop.outer_geometry(keypad))

        self.program.click("#history-toggle")
        self.program.wait_js(
            "document.getElementById('history-panel').classList.contains('collapsed')",
            5,
            "the history panel to collapse",
        )
        try:
            wait_until(
                lambda: self.desktop.window_info(keypad)["height"] == 140,
                10,
                "the collapsed height 140",
            )
        finally:
            # Saved either way: it shows what the user is left with.
            self.save_screenshot("keypad-collapsed", self.desktop.outer_geometry(keypad))

        self.program.click("#history-toggle")
        wait_until(
            lambda: self.desktop.window_info(keypad)["height"] == 330,
            10,
            "the expanded height again",
        )


if __name__ == "__main__":
    unittest.main()
