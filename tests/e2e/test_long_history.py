"""Ten years of history in the real web engine: only the lines near the
tray's view are displayed, yet every line stands where it would with all of
them laid out, the scroll bar spans them all, and the oldest day opens."""
import datetime
import sqlite3

from harness import DesktopTest, wait_until

DAYS = 3650

# Every line of the history (list rows, or grid weeks of seven cells) with
# its top inside the history's scrolled content, its height, and whether it
# is displayed; and the history's own scroll figures.
LAYOUT_JS = """
const history = document.getElementById('history');
const grid = history.classList.contains('grid-mode');
const elements = grid ? [...history.querySelectorAll('.grid-cell')] : [...history.querySelectorAll('.day')];
const origin = history.getBoundingClientRect().top + history.clientTop - history.scrollTop;
const lines = [];
for (let i = 0; i < elements.length; i += grid ? 7 : 1) {
  const line = elements.slice(i, i + (grid ? 7 : 1));
  const shown = line.filter((e) => !e.hidden && e.getClientRects().length > 0);
  lines.push({
    shown: shown.length > 0,
    top: shown.length ? Math.max(...shown.map((e) => e.getBoundingClientRect().top)) - origin : null,
    height: shown.length ? Math.min(...shown.map((e) => e.getBoundingClientRect().height)) : null,
  });
}
return {lines, scrollTop: history.scrollTop, scrollHeight: history.scrollHeight, view: history.clientHeight};
"""

# Scrolls the history and answers once the scroll has been handled and
# the frame after it laid out.
SCROLL_JS = """
const [top, done] = [arguments[0], arguments[arguments.length - 1]];
const history = document.getElementById('history');
history.scrollTop = top;
requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(history.scrollTop))));
"""

# Every line displayed, without the margins that stand in for those not
# displayed: the layout the history stands for.
ALL_LINES_JS = """
const history = document.getElementById('history');
for (const e of history.querySelectorAll('.day, .grid-cell')) {
  e.hidden = false;
  e.style.removeProperty('margin-top');
  e.style.removeProperty('margin-bottom');
}
"""


# Days with no entry: three weeks in a row, so that the grid has weeks
# without an emoji (lower than the others), and a few single days.
GAPS = set(range(1000, 1021)) | {2000, 2001, 2500}


def seed(database, days: int, gaps: set[int] = GAPS) -> None:
    """One row a day up to today but on the gap days (counted back from
    today), moods cycling through the scale; the oldest day has an entry."""
    today = datetime.date.today()
    rows = []
    for index in range(days):
        if index in gaps:
            continue
        day = (today - datetime.timedelta(days=index)).isoformat()
        rows.append(
            (
                index % 5 + 1,
                "A note" if index % 3 == 0 else None,
                day,
                f"{day}T12:00:00.000Z",
            )
        )
    with sqlite3.connect(database) as connection:
        connection.executemany(
            "INSERT INTO mood_entries (mood, note, local_date, created_at) VALUES (?, ?, ?, ?)",
            rows,
        )


class LongHistoryTest(DesktopTest):
    def setUp(self):
        super().setUp()
        first = self.start_with_open_database()
        first.stop()
        seed(self.settings_file("moods.db"), DAYS)
        self.program = self.start_driven()
        self.program.wait_for_keypad()
        self.program.driver.set_script_timeout(120)

    def wait_drawn(self, selector: str, count: int) -> None:
        self.program.wait_js(
            f"document.querySelectorAll('#history {selector}').length === {count}",
            60,
            f"{count} of {selector} in the history",
        )

    def layout(self) -> dict:
        return self.program.js(LAYOUT_JS)

    def scroll(self, top: float) -> float:
        return self.program.driver.execute_async_script(SCROLL_JS, top)

    def check_windowed_layout(self, weeks_or_rows: int) -> None:
        """At the top, in the middle and at the bottom: a few lines displayed,
        every line reaching into the view among them, each where the full
        layout puts it; then the full layout's scroll height is the same."""
        seen = []
        first = self.layout()
        bottom = first["scrollHeight"] - first["view"]
        for top in (0, bottom / 2, bottom):
            scrolled = self.scroll(top)
            layout = self.layout()
            self.assertEqual(len(layout["lines"]), weeks_or_rows)
            shown = [i for i, line in enumerate(layout["lines"]) if line["shown"]]
            self.assertLess(len(shown), 80, f"lines displayed at {scrolled:.0f}")
            self.assertEqual(shown, list(range(shown[0], shown[-1] + 1)), "one run of lines")
            in_view = [
                i
                for i in shown
                if layout["lines"][i]["top"] < scrolled + layout["view"]
                and layout["lines"][i]["top"] + layout["lines"][i]["height"] > scrolled
            ]
            self.assertTrue(in_view, f"no line in view at {scrolled:.0f}")
            self.assertTrue(
                in_view[0] == 0 or shown[0] < in_view[0],
                "a line above the view is displayed",
            )
            self.assertTrue(
                in_view[-1] == weeks_or_rows - 1 or shown[-1] > in_view[-1],
                "a line below the view is displayed",
            )
            seen.append(
                (
                    scrolled,
                    layout["scrollHeight"],
                    {i: layout["lines"][i]["top"] for i in shown},
                )
            )
        self.assertIn(weeks_or_rows - 1, seen[-1][2], "the last line displayed at the bottom")

        self.program.js(ALL_LINES_JS)
        full = self.layout()
        self.assertTrue(all(line["shown"] for line in full["lines"]))
        for scrolled, scroll_height, tops in seen:
            self.assertAlmostEqual(scroll_height, full["scrollHeight"], delta=1)
            for index, top in tops.items():
                self.assertAlmostEqual(
                    top,
                    full["lines"][index]["top"],
                    delta=0.05,
                    msg=f"line {index} at {scrolled:.0f}",
                )

    def test_the_list_displays_the_rows_near_the_view_each_in_its_place(self):
        self.wait_drawn(".day", DAYS)
        self.check_windowed_layout(DAYS)

    def test_the_grid_displays_the_weeks_near_the_view_each_in_its_place(self):
        from selenium.webdriver.support.select import Select

        Select(self.program.driver.find_element("id", "view-mode-select")).select_by_value("grid")
        self.wait_drawn(".grid-cell:not(.pad)", DAYS)
        pads = self.program.js(
            "return document.querySelectorAll('#history .grid-cell.pad').length;"
        )
        self.check_windowed_layout((pads + DAYS + 6) // 7)

    def test_the_oldest_day_opens_from_the_bottom_of_the_list(self):
        self.wait_drawn(".day", DAYS)
        self.scroll(10**7)
        oldest = (datetime.date.today() - datetime.timedelta(days=DAYS - 1)).isoformat()
        self.program.click("#history .day:last-child .day-notes-btn")
        title = wait_until(
            lambda: self.program.js(
                "const t = document.querySelector('.note-modal-title'); return t && t.textContent;"
            ),
            10,
            "the note editor",
        )
        day = datetime.date.fromisoformat(oldest)
        self.assertIn(str(day.day), title)
        self.assertIn(str(day.year), title)
