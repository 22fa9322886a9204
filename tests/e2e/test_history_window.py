"""The history displays only the lines near the tray's view, in languages
whose date texts wrap in their narrow column as well as in English: at every
scroll position each displayed line stands where the full layout puts it,
every line the full layout puts in view is displayed, and the scroll height
is the full layout's. And the line holding the keyboard focus keeps it,
however far the history is scrolled from it.

The locales are made with localedef (from Debian's `locales` sources) into
the build folder and named to the program by LOCPATH: the system's locales
are left as they are."""
import json
import unittest

from harness import DesktopTest, in_locale, make_locales
from test_long_history import SCROLL_JS, seed

DAYS = 400
# A run of 17 days without an entry (so the grid has weeks without an
# emoji) and a few single ones; today has an entry, the oldest day too.
GAPS = set(range(30, 47)) | {100, 250, 251}

# In one synchronous step: the place of every displayed line, then the same
# with every line displayed and no stand-in margins (the full layout), then
# everything put back as it was. Places are tops in the history's scrolled
# content; a line of the grid is a week of seven cells, and its top is the
# lowest of its cells' (a cell under the pointer is drawn grown).
COMPARE_JS = """
const history = document.getElementById('history');
const grid = history.classList.contains('grid-mode');
const elements = [...history.querySelectorAll(grid ? '.grid-cell' : '.day')];
const size = grid ? 7 : 1;
function read(onlyDisplayed) {
  const origin = history.getBoundingClientRect().top + history.clientTop - history.scrollTop;
  const lines = [];
  for (let i = 0; i < elements.length; i += size) {
    const shown = elements.slice(i, i + size).filter((e) => e.getClientRects().length > 0);
    if (!shown.length) { lines.push(null); continue; }
    const tops = shown.map((e) => e.getBoundingClientRect().top - origin);
    const bottoms = shown.map((e) => e.getBoundingClientRect().bottom - origin);
    lines.push({top: Math.max(...tops), bottom: Math.min(...bottoms)});
  }
  return {lines, scrollTop: history.scrollTop, scrollHeight: history.scrollHeight,
          view: history.clientHeight};
}
const windowed = read();
const kept = elements.map((e) => [e.hidden, e.style.getPropertyValue('margin-top'),
                                  e.style.getPropertyValue('margin-bottom')]);
for (const e of elements) {
  e.hidden = false;
  e.style.removeProperty('margin-top');
  e.style.removeProperty('margin-bottom');
}
const full = read();
elements.forEach((e, i) => {
  e.hidden = kept[i][0];
  for (const [side, value] of [['margin-top', kept[i][1]], ['margin-bottom', kept[i][2]]]) {
    if (value) e.style.setProperty(side, value); else e.style.removeProperty(side);
  }
});
history.scrollTop = windowed.scrollTop;
return {windowed, full};
"""

LOCALES = ["vi_VN.UTF-8", "fi_FI.UTF-8", "en_US.UTF-8"]
locales: dict = {}


def setUpModule():
    locales.update(make_locales(LOCALES))


class HistoryInLocale:
    """The checks, for a subclass that names its LOCALE."""

    LOCALE = ""

    def setUp(self):
        super().setUp()
        environment = in_locale(locales, self.LOCALE)
        first = self.start_driven(environment)
        first.wait_for_keypad()
        first.wait_js(
            "document.getElementById('today-status').textContent === 'How was your day?'",
            15,
            "the database to open",
        )
        first.stop()
        seed(self.settings_file("moods.db"), DAYS, GAPS)
        self.program = self.start_driven(environment)
        self.program.wait_for_keypad()
        self.program.driver.set_script_timeout(60)

    def wait_drawn(self, selector: str) -> None:
        self.program.wait_js(
            f"document.querySelectorAll('#history {selector}').length === {DAYS}",
            30,
            f"{DAYS} of {selector} in the history",
        )

    def scroll(self, top: float) -> float:
        return self.program.driver.execute_async_script(SCROLL_JS, top)

    def bottom(self) -> float:
        return self.program.js(
            "const h = document.getElementById('history'); return h.scrollHeight - h.clientHeight;"
        )

    def check_here(self, where: str) -> None:
        both = self.program.js(COMPARE_JS)
        windowed, full = both["windowed"], both["full"]
        at = f"{self.LOCALE}, {where}, scrolled to {windowed['scrollTop']:.0f}"
        self.assertAlmostEqual(
            windowed["scrollHeight"],
            full["scrollHeight"],
            delta=1,
            msg=f"scroll height, {at}",
        )
        self.assertEqual(len(windowed["lines"]), len(full["lines"]))
        self.assertTrue(all(full["lines"]), "every line displayed in the full layout")
        view_top = windowed["scrollTop"]
        view_bottom = view_top + windowed["view"]
        for index, (line, placed) in enumerate(zip(windowed["lines"], full["lines"])):
            if line is not None:
                self.assertAlmostEqual(
                    line["top"], placed["top"], delta=1, msg=f"line {index}, {at}"
                )
            elif placed["bottom"] > view_top and placed["top"] < view_bottom:
                self.fail(f"line {index} is in view but not displayed, {at}")

    def check_positions(self) -> None:
        for fraction in (0, 0.9, 0.25, 0.6, 1, 0.5):
            self.scroll(self.bottom() * fraction)
            self.check_here(f"a jump to {fraction:.0%}")
        # A walk of small steps down from a third of the way, as a wheel goes.
        scrolled = self.scroll(self.bottom() / 3)
        for step in range(1, 41):
            scrolled = self.scroll(scrolled + 45)
            if step % 10 == 0:
                self.check_here(f"step {step} of a walk")
        self.scroll(10**7)
        self.check_here("the end")
        last = self.program.js(COMPARE_JS)["windowed"]
        self.assertIsNotNone(last["lines"][-1], "the last line displayed at the end")
        self.assertLessEqual(
            last["lines"][-1]["bottom"],
            last["scrollTop"] + last["view"] + 1,
            "the last line in view at the end",
        )
        # Collapsed and expanded again, the history places its lines as before.
        for _ in range(2):
            self.program.js("document.getElementById('history-toggle').click();")
        self.program.wait_js(
            "document.getElementById('history').clientHeight > 0",
            10,
            "the history expanded",
        )
        self.scroll(self.bottom() * 0.7)
        self.check_here("after collapsing and expanding")
        self.scroll(0)
        self.check_here("at the top after collapsing and expanding")

    def test_the_list_places_every_line_as_the_full_layout_does(self):
        self.wait_drawn(".day")
        self.check_positions()

    def test_the_grid_places_every_week_as_the_full_layout_does(self):
        from selenium.webdriver.support.select import Select

        Select(self.program.driver.find_element("id", "view-mode-select")).select_by_value("grid")
        self.wait_drawn(".grid-cell:not(.pad)")
        self.check_positions()


class VietnameseHistoryTest(HistoryInLocale, DesktopTest):
    LOCALE = "vi_VN.UTF-8"

    def test_the_date_texts_are_vietnamese_and_some_wrap(self):
        self.wait_drawn(".day")
        heights = self.program.js(
            """
            const dates = [...document.querySelectorAll('#history .day-date-num')];
            return {text: dates[0].textContent,
                    heights: [...new Set(dates.filter((d) => d.getClientRects().length)
                                              .map((d) => d.getBoundingClientRect().height))]};
            """
        )
        self.assertIn("THG", heights["text"].upper())
        self.assertGreater(len(heights["heights"]), 1, "date texts of one line and of two")

    def test_the_grid_under_the_pointer_places_every_week_as_the_full_layout_does(self):
        """A cell under the pointer is drawn grown (`.grid-cell:hover`): the
        date texts are measured as wide as their column is laid out all the
        same, when the history is collapsed and expanded, made narrower, or
        made lower with the window, the pointer resting on the first cell."""
        from selenium.webdriver.support.select import Select

        Select(self.program.driver.find_element("id", "view-mode-select")).select_by_value("grid")
        self.wait_drawn(".grid-cell:not(.pad)")
        self.scroll(0)
        cell = "#history .grid-cell:not(.pad)"
        x, y = (round(v) for v in self.program.screen_point(cell))
        grown = f"""(() => {{
            const cell = document.querySelector('{cell}');
            return cell.matches(':hover') && cell.getBoundingClientRect().width > cell.offsetWidth * 1.04;
        }})()"""

        def rest_on_the_cell(what: str) -> None:
            # A pointer that stands still is looked for again only now and
            # then: a small stir finds the cell under it at once.
            self.desktop.tool(
                "xdotool", "mousemove", str(x + 1), str(y), "mousemove", str(x), str(y)
            )
            self.program.wait_js(grown, 10, f"the first cell grown under the pointer, {what}")

        rest_on_the_cell("at first")
        for _ in range(2):
            self.program.js("document.getElementById('history-toggle').click();")
        self.program.wait_js(
            "document.getElementById('history').clientHeight > 0", 10, "the history expanded"
        )
        rest_on_the_cell("expanded")
        self.check_here("the pointer on the first cell, collapsed and expanded")
        # The history narrower (as a style of another width would make it):
        # every text is measured again, under the pointer.
        narrower = "document.getElementById('history-panel').style.width = arguments[0];"
        width = self.program.js("return document.getElementById('history').clientWidth;")
        self.program.js(narrower, "calc(var(--keypad-width) - 14px)")
        self.program.wait_js(
            f"document.getElementById('history').clientWidth === {width - 14}",
            10,
            "a narrower history",
        )
        self.scroll(0)
        self.assertTrue(self.program.js(f"return {grown};"), "the first cell grown, narrower")
        self.check_here("the pointer on the first cell, the history narrower")
        self.scroll(self.bottom() / 2)
        self.check_here("half-way down, the history narrower")
        self.program.js(narrower, "")
        self.program.wait_js(
            f"document.getElementById('history').clientWidth === {width}", 10, "its width again"
        )
        self.scroll(0)
        self.assertTrue(self.program.js(f"return {grown};"), "the first cell grown, widened")
        self.check_here("the pointer on the first cell, the history back to its width")
        # The window lower: the history is lower, its lines as wide as before.
        size = (
            "[...['clientWidth', 'clientHeight'].map((p) => document.getElementById('history')[p])]"
        )
        width, height = self.program.js(f"return {size};")
        lower = json.dumps([width, height - 30], separators=(",", ":"))
        self.program.service("window.set_size", {"width": 350, "height": 300})
        self.program.wait_js(f"JSON.stringify({size}) === '{lower}'", 10, "a lower history")
        self.scroll(0)
        self.assertTrue(
            self.program.js(f"return {grown};"), "the first cell grown, the window lower"
        )
        self.check_here("the pointer on the first cell, the window lower")
        self.scroll(self.bottom() / 2)
        self.check_here("half-way down, the window lower")
        self.program.service("window.set_size", {"width": 350, "height": 330})


class FinnishHistoryTest(HistoryInLocale, DesktopTest):
    LOCALE = "fi_FI.UTF-8"


class EnglishHistoryTest(HistoryInLocale, DesktopTest):
    LOCALE = "en_US.UTF-8"

    def test_the_focused_note_button_keeps_the_focus_far_from_the_view(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys

        self.wait_drawn(".day")
        focused_row = """
            const button = document.activeElement;
            if (!button || !button.classList.contains('day-notes-btn')) return null;
            const rows = [...document.querySelectorAll('#history .day')];
            return {row: rows.indexOf(button.closest('.day')),
                    displayed: button.getClientRects().length > 0};
        """
        for _ in range(40):
            ActionChains(self.program.driver).send_keys(Keys.TAB).perform()
            if self.program.js(focused_row):
                break
        start = self.program.js(focused_row)
        self.assertIsNotNone(start, "Tab reaches a row's note button")
        self.scroll(self.bottom() / 2)
        self.scroll(10**7)
        far = self.program.js(focused_row)
        self.assertEqual(far, {"row": start["row"], "displayed": True}, "focus far away")
        self.check_here("the focused row far above the view")
        self.scroll(0)
        back = self.program.js(focused_row)
        self.assertEqual(back, {"row": start["row"], "displayed": True}, "focus back in view")
        ActionChains(self.program.driver).send_keys(Keys.TAB).perform()
        self.assertEqual(
            self.program.js(focused_row),
            {"row": start["row"] + 1, "displayed": True},
            "the next Tab goes on to the next row",
        )


if __name__ == "__main__":
    unittest.main()
