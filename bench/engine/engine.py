#!/usr/bin/python3
"""The program against the bare web engine: start-up, memory, idle CPU,
presses and the bridge's select, in one private desktop, interleaved over
several rounds; prints one table of medians.

    bench/engine/run [--rounds N] [--cpu-window S] [--presses N] [--smoke]

--smoke runs one short round with small histories, to show the script works.
Figures are printed, never asserted: the exit status is non-zero only when a
run could not be measured. How each figure is taken: bench/engine/README.md.
"""
from __future__ import annotations

import argparse
import os
import shutil
import signal
import sqlite3
import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
sys.path.insert(0, str(HERE))

import harness  # noqa: E402
from harness import (
    APP_ID,
    BUILD,
    PROGRAM,
    Desktop,
    DrivenProgram,
    child_pids,
    wait_until,
)  # noqa: E402
from before_after import BEFORE_RULES, DEFAULT_BEFORE, history_bundle  # noqa: E402
from drag import WindowDrag  # noqa: E402
from pages import bare_page, seed_database  # noqa: E402
from screen import KeypadProbe  # noqa: E402

BARE = BUILD / "bare-engine"
BARE_TITLE = "Bare Engine"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
LATEST_PER_DAY = (
    "SELECT id, mood, note, local_date, created_at FROM (SELECT id, mood, note, local_date, "
    "created_at, ROW_NUMBER() OVER (PARTITION BY local_date ORDER BY created_at DESC) AS rn "
    "FROM mood_entries) WHERE rn = 1 ORDER BY local_date DESC"
)
# How far the window that covers the keypad reaches beyond it on each side.
COVER_MARGIN = 20
# The window dragged across the keypad.
DRAGGED_SIZE = 200
# The locale of the long history's second run, beside the default one.
VIETNAMESE = "vi_VN.UTF-8"
SCRIPT_TIMEOUT = 180  # one press at 3,650 days can take seconds on a slow page

# Waits until the history holds `count` days, then for the frame that shows
# them; meanwhile, from the first frame on, a zero-delay timer chain measures
# the longest stretch in which the page could not have answered a press.
DRAWN_JS = """
const [count, done] = [arguments[0], arguments[arguments.length - 1]];
const now = () => performance.timeOrigin + performance.now();
const filled = () => document.querySelectorAll('#history .day, #history .grid-cell:not(.pad)').length >= count;
const already = filled();
let last = 0, longest = 0, stopAt = Infinity;
const tick = () => {
  const t = performance.now();
  longest = Math.max(longest, t - last);
  last = t;
  if (t < stopAt) setTimeout(tick, 0);
};
// From the first frame this script sees: the keypad is on screen by then.
requestAnimationFrame(() => requestAnimationFrame(() => { last = performance.now(); setTimeout(tick, 0); }));
const finish = () => requestAnimationFrame(() => requestAnimationFrame(() => {
  const drawn = now();
  stopAt = performance.now() + 300;
  setTimeout(() => done({drawn, already, longest}), 350);
}));
if (already) finish();
else {
  const history = document.getElementById('history');
  const observer = new MutationObserver(() => { if (filled()) { observer.disconnect(); finish(); } });
  observer.observe(history, {childList: true, subtree: true});
}
"""

VIEW_MODE_JS = """
const [mode, done] = [arguments[0], arguments[arguments.length - 1]];
const select = document.getElementById('view-mode-select');
const history = document.getElementById('history');
if (select.value === mode) { done(true); return; }
const observer = new MutationObserver(() => {
  observer.disconnect();
  requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
});
observer.observe(history, {childList: true});
select.value = mode;
select.dispatchEvent(new Event('change', {bubbles: true}));
"""

# One press on a key as the pointer gives it; the time until the mood's
# write is answered (seen by wrapping the bridge's message handler for this
# one press), and until the frame after the history's redraw is painted.
PRESS_JS = """
const [index, done] = [arguments[0], arguments[arguments.length - 1]];
const history = document.getElementById('history');
const handler = window.webkit.messageHandlers.host;
const original = handler.postMessage;
let commit = null, t0 = 0, wrapped = false;
try {
  handler.postMessage = function (text) {
    const answer = original.call(handler, text);
    if (commit === null && String(text).includes('"sql.execute"'))
      answer.then(() => { if (commit === null) commit = performance.now() - t0; }, () => {});
    return answer;
  };
  wrapped = handler.postMessage !== original;
} catch (error) { wrapped = false; }
// "painted": a task queued from the frame's animation callback runs once that
// frame's layout and paint are done; "two frames": the frame after it began.
const observer = new MutationObserver(() => {
  observer.disconnect();
  let painted = null, frames = null;
  const finish = () => {
    if (painted === null || frames === null) return;
    if (wrapped) handler.postMessage = original;
    done({commit, painted, frames});
  };
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { painted = performance.now() - t0; finish(); };
    channel.port2.postMessage(null);
    requestAnimationFrame(() => { frames = performance.now() - t0; finish(); });
  });
});
observer.observe(history, {childList: true});
const key = document.querySelectorAll('#keypad .key')[index];
t0 = performance.now();
key.dispatchEvent(new PointerEvent('pointerdown', {bubbles: true, pointerType: 'mouse', isPrimary: true}));
"""

# The store's read of the newest row of every day, sent as the store sends
# it; the time runs until the rows are in hand (parsed, if the answer is text).
SELECT_JS = """
const [query, times, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
const handler = window.webkit.messageHandlers.host;
const post = (kind, name, args) => handler.postMessage(JSON.stringify({kind, name, args}));
(async () => {
  const url = await post('command', 'get_db_url', {});
  const db = await post('service', 'sql.open', {url});
  const spent = [];
  let rows = 0;
  for (let i = 0; i < times; i += 1) {
    const t0 = performance.now();
    let answer = await post('service', 'sql.select', {db, query, values: []});
    if (typeof answer === 'string') answer = JSON.parse(answer);
    spent.push(performance.now() - t0);
    rows = answer.length;
  }
  done({spent, rows});
})().catch((error) => done({error: String(error && error.message || error)}));
"""


# The history redrawn as a press redraws it (the store's read through the
# bridge, the day map, the list or the grid), by the history module of the
# earlier commit ("before") or of the tree ("after"), until the frame that
# shows it has been painted. The earlier rules for rows and cells are in
# place while "before" draws, and have been through one frame before the
# time starts.
REFRESH_JS = """
const [query, mode, version, beforeRules, done] = [arguments[0], arguments[1], arguments[2], arguments[3],
                                                arguments[arguments.length - 1]];
const handler = window.webkit.messageHandlers.host;
const post = (kind, name, args) => handler.postMessage(JSON.stringify({kind, name, args}));
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
(async () => {
  const url = await post('command', 'get_db_url', {});
  const db = await post('service', 'sql.open', {url});
  let rule = document.getElementById('bench-before-rules');
  if (version === 'before' && !rule) {
    rule = document.createElement('style');
    rule.id = 'bench-before-rules';
    rule.textContent = beforeRules;
    document.head.append(rule);
  }
  if (version === 'after' && rule) rule.remove();
  await frame();
  const drawing = window.historyBench[version];
  const t0 = performance.now();
  let rows = await post('service', 'sql.select', {db, query, values: []});
  if (typeof rows === 'string') rows = JSON.parse(rows);
  const days = window.historyBench.latestPerDay(rows);
  (mode === 'grid' ? drawing.renderHistoryGrid : drawing.renderHistoryList)(days, () => {});
  await frame();
  const channel = new MessageChannel();
  channel.port1.onmessage = () => done({spent: performance.now() - t0});
  channel.port2.postMessage(null);
})().catch((error) => done({error: String(error && error.message || error)}));
"""


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def process_tree(pid: int) -> list[int]:
    """The process and all its descendants (the web engine's helpers, their sandbox)."""
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo += child_pids(current)
    return tree


def memory_mb(pid: int) -> tuple[float, float]:
    """PSS and RSS of the whole tree, in MB."""
    pss = rss = 0
    for member in process_tree(pid):
        try:
            with open(f"/proc/{member}/smaps_rollup") as f:
                for line in f:
                    name, _, rest = line.partition(":")
                    if name in ("Pss", "Rss"):
                        kb = int(rest.split()[0])
                        pss += kb if name == "Pss" else 0
                        rss += kb if name == "Rss" else 0
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            pass
    return pss / 1024, rss / 1024


def cpu_ticks(pids) -> dict[int, int]:
    ticks = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks[pid] = int(fields[11]) + int(fields[12])  # utime + stime
        except (FileNotFoundError, ProcessLookupError, IndexError):
            pass
    return ticks


def cpu_percent(pids, during) -> float:
    """CPU time of `pids` while `during()` runs, in % of one core."""
    before = cpu_ticks(pids)
    start = time.monotonic()
    during()
    after = cpu_ticks(pids)
    spent = sum(after[p] - before.get(p, 0) for p in after)
    return 100.0 * spent / CLOCK_TICKS / (time.monotonic() - start)


def idle_cpu_percent(pid: int, seconds: float) -> float:
    """CPU time of the whole tree over `seconds` of idling, in % of one core."""
    return cpu_percent(process_tree(pid), lambda: time.sleep(seconds))


class Bench:
    def __init__(self, options):
        self.options = options
        self.folder = Path(tempfile.mkdtemp(prefix="tovali-bench-"))
        self.desktop = Desktop(self.folder)
        self.homes = 0
        self.figures: dict[str, list] = {}
        self.notes: list[str] = []
        self.history_script = history_bundle(options.before, self.folder / "before-after")

    # --- set-up ---

    def fresh_home(self, database: Path | None = None) -> dict:
        self.homes += 1
        home = self.folder / "homes" / str(self.homes)
        env = {
            "HOME": str(home),
            "XDG_DATA_HOME": str(home / ".local" / "share"),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_CACHE_HOME": str(home / ".cache"),
        }
        settings = home / ".local" / "share" / APP_ID
        settings.mkdir(parents=True)
        if database:
            shutil.copyfile(database, settings / "moods.db")
        return env

    def template_database(self) -> Path:
        """moods.db as the program's own migrations make it on a first start."""
        env = self.fresh_home()
        made = Path(env["XDG_DATA_HOME"]) / APP_ID / "moods.db"
        program = harness.program_command(self.desktop, env)

        def migrated():
            if not program.alive():
                raise harness.FatalWait(f"the program ended: {program.stderr()[-400:]}")
            columns = (
                harness.read_rows(made, "PRAGMA table_info(mood_entries)") if made.exists() else []
            )
            return any(column[1] == "local_date" for column in columns)

        try:
            wait_until(migrated, 30, "the program to create and migrate moods.db")
        finally:
            program.stop()
        return made

    def start(self, binary: Path, args: list[str], env: dict) -> DrivenProgram:
        program = DrivenProgram(self.desktop, env, program=binary, args=args).start()
        from selenium.webdriver.remote.remote_connection import RemoteConnection

        RemoteConnection.set_timeout(SCRIPT_TIMEOUT + 20)
        program.driver.set_script_timeout(SCRIPT_TIMEOUT)
        return program

    def start_ours(self, database: Path, env: dict | None = None) -> DrivenProgram:
        return self.start(PROGRAM, ["--automation"], {**self.fresh_home(database), **(env or {})})

    def start_bare(self, page: Path) -> DrivenProgram:
        return self.start(BARE, ["--automation", page.as_uri()], self.fresh_home())

    # --- figures ---

    def add(self, name: str, value) -> None:
        self.figures.setdefault(name, []).append(value)

    def cold(
        self, binary: Path, args: list[str], database: Path | None, title: str, name: str
    ) -> None:
        """Started directly, as from a launcher, until the first key shows on screen."""
        env = dict(self.desktop.env)
        env.update(self.fresh_home(database))
        probe = KeypadProbe(self.desktop.display, title)
        try:
            start = time.monotonic()
            program = harness.Proc(
                name.replace(" ", "-"), [str(binary), *args], env, self.desktop.logs
            )
            try:
                self.add(name, (probe.wait(60, program.alive) - start) * 1000)
            finally:
                program.stop()
        finally:
            probe.close()

    def drawn(self, program: DrivenProgram, days: int, name: str) -> None:
        answer = program.driver.execute_async_script(DRAWN_JS, max(days, 1))
        if answer["already"]:
            self.notes.append(f"{name}: the history was drawn before the benchmark could watch it")
        self.add(f"{name} drawn", answer["drawn"] - program.started_at * 1000)
        self.add(f"{name} freeze", answer["longest"])

    def settle(self) -> None:
        time.sleep(self.options.settle)

    def memory(self, program: DrivenProgram, name: str) -> None:
        pss, rss = memory_mb(program.program_pids[0])
        self.add(f"{name} pss", pss)
        self.add(f"{name} rss", rss)

    def cpu(self, program: DrivenProgram, name: str) -> None:
        self.add(name, idle_cpu_percent(program.program_pids[0], self.options.cpu_window))

    def presses(self, program: DrivenProgram, days: int) -> None:
        for mode in ("list", "grid"):
            program.driver.execute_async_script(VIEW_MODE_JS, mode)
            time.sleep(0.3)
            for press in range(self.options.presses):
                answer = program.driver.execute_async_script(PRESS_JS, press % 5)
                self.add(f"commit {days}", answer["commit"])
                self.add(f"redrawn {days} {mode}", answer["painted"])
                self.add(f"two frames {days} {mode}", answer["frames"])
                time.sleep(0.3)
        # Back to the list for whoever starts next in this home (none does).
        program.driver.execute_async_script(VIEW_MODE_JS, "list")

    def refreshes(self, program: DrivenProgram, days: int, label: str = "") -> None:
        """The history redrawn by the earlier and the current module in turns."""
        program.driver.execute_script(self.history_script)
        for mode in ("list", "grid"):
            for press in range(self.options.presses):
                order = ("before", "after") if press % 2 == 0 else ("after", "before")
                for version in order:
                    answer = program.driver.execute_async_script(
                        REFRESH_JS, LATEST_PER_DAY, mode, version, BEFORE_RULES
                    )
                    if "error" in answer:
                        raise SystemExit(
                            f"the history's {version} refresh failed: {answer['error']}"
                        )
                    self.add(f"refresh {version} {days} {mode}{label}", answer["spent"])
                    time.sleep(0.3)

    def badge_cpu(
        self, program: DrivenProgram, title: str, hide, name: str, heard=lambda: None
    ) -> None:
        """Idle CPU with the badge shown, then with the window named `title`
        covered whole by another window (once `heard` has seen the page told
        so), then with it hidden by `hide`."""
        self.cpu(program, f"{name} shown")
        box = self.desktop.outer_geometry(self.desktop.window(title))
        cover = self.desktop.cover(
            {
                "x": box["x"] - COVER_MARGIN,
                "y": box["y"] - COVER_MARGIN,
                "width": box["width"] + 2 * COVER_MARGIN,
                "height": box["height"] + 2 * COVER_MARGIN,
            }
        )
        try:
            heard()
            self.settle()
            self.cpu(program, f"{name} covered")
        finally:
            cover.stop()
        hide()
        self.settle()
        self.cpu(program, f"{name} hidden")

    def drag_cpu(self, program: DrivenProgram, many_first: bool) -> None:
        """The keypad's UI process (not its web engine's) while another
        window is dragged across the keypad, with none and with
        `--unmapped` unmapped top-level windows stacked above it."""
        keypad = self.desktop.window(harness.KEYPAD_TITLE)
        box = self.desktop.outer_geometry(keypad)
        dragged = self.desktop.cover(
            {
                "x": box["x"] - 220,
                "y": box["y"] + 60,
                "width": DRAGGED_SIZE,
                "height": DRAGGED_SIZE,
            }
        )
        drag = WindowDrag(self.desktop.display)
        try:
            counts = [0, self.options.unmapped]
            for count in counts[::-1] if many_first else counts:
                drag.stack_unmapped(count)
                above = drag.unmapped_above(keypad)
                if above != count:
                    self.notes.append(f"drag: {above} of {count} unmapped windows above the keypad")
                self.settle()
                self.add(
                    f"drag {count}",
                    cpu_percent(
                        program.program_pids[:1],
                        lambda: drag.drag(dragged.wid, box, self.options.drag),
                    ),
                )
        finally:
            drag.stack_unmapped(0)
            drag.close()
            dragged.stop()

    def select(self, program: DrivenProgram, database: Path) -> None:
        times = self.options.selects
        answer = program.driver.execute_async_script(SELECT_JS, LATEST_PER_DAY, times)
        if "error" in answer:
            raise SystemExit(f"the bridge's select failed: {answer['error']}")
        for spent in (
            answer["spent"][1:] or answer["spent"]
        ):  # the first one warms the statement cache
            self.add("select ours", spent)
        conn = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
        try:
            conn.execute(LATEST_PER_DAY).fetchall()
            for _ in range(times):
                start = time.perf_counter()
                rows = conn.execute(LATEST_PER_DAY).fetchall()
                self.add("select sqlite3", (time.perf_counter() - start) * 1000)
        finally:
            conn.close()
        if len(rows) != answer["rows"]:
            raise SystemExit(f"the bridge answered {answer['rows']} rows, sqlite3 {len(rows)}")

    # --- the runs ---

    def run(self) -> None:
        o = self.options
        self.desktop.start()
        template = self.template_database()
        dbs = {
            n: seed_database(template, self.folder / "db" / f"{n}.db", n)
            for n in (0, 1, o.year, o.decade)
        }
        pages = {n: bare_page(self.folder / "pages", n) for n in (0, o.decade)}
        badge_pages = {n: bare_page(self.folder / "pages", n, badge=True) for n in (1, o.decade)}
        live = {}

        def ours_empty():
            program = live["p"] = self.start_ours(dbs[0])
            self.drawn(program, 0, "start empty")
            self.settle()
            self.memory(program, "empty ours")
            self.cpu(program, "cpu ours")
            self.presses(program, 0)

        def bare_empty():
            program = live["p"] = self.start_bare(pages[0])
            self.settle()
            self.memory(program, "empty bare")
            self.cpu(program, "cpu bare")

        def ours_year():
            program = live["p"] = self.start_ours(dbs[o.year])
            self.drawn(program, o.year, "start year")
            self.settle()
            self.presses(program, o.year)
            self.refreshes(program, o.year)

        def badge_steps(days):
            def ours_badge():
                program = live["p"] = self.start_ours(dbs[days])
                self.drawn(program, days, f"badge {days}")
                self.settle()
                # Hidden as the minimise button hides it, to the tray.
                self.badge_cpu(
                    program,
                    harness.KEYPAD_TITLE,
                    lambda: program.service("window.hide"),
                    f"badge {days} ours",
                    lambda: program.wait_js(
                        "document.documentElement.classList.contains('window-covered')",
                        10,
                        "the keypad's page to hear it is covered",
                    ),
                )

            def bare_badge():
                program = live["p"] = self.start_bare(badge_pages[days])
                self.settle()
                self.badge_cpu(
                    program,
                    BARE_TITLE,
                    lambda: os.kill(program.program_pids[0], signal.SIGUSR1),
                    f"badge {days} bare",
                )

            ours_badge.__name__, bare_badge.__name__ = f"ours_badge_{days}", f"bare_badge_{days}"
            return [ours_badge, bare_badge]

        def ours_decade():
            program = live["p"] = self.start_ours(dbs[o.decade])
            self.drawn(program, o.decade, "start decade")
            self.settle()
            self.memory(program, "decade ours")
            home_db = Path(program.env["XDG_DATA_HOME"]) / APP_ID / "moods.db"
            self.select(program, home_db)
            self.presses(program, o.decade)
            self.refreshes(program, o.decade)

        def bare_decade():
            program = live["p"] = self.start_bare(pages[o.decade])
            self.settle()
            self.memory(program, "decade bare")

        def drag(many_first):
            def drag_over_keypad():
                program = live["p"] = self.start_ours(dbs[0])
                program.wait_for_keypad()
                self.settle()
                self.drag_cpu(program, many_first)

            return drag_over_keypad

        # Vietnamese date texts wrap in the list's narrow date column, so
        # its lines differ in height where English ones do not.
        vietnamese = harness.in_locale(harness.make_locales([VIETNAMESE]), VIETNAMESE)

        def ours_decade_vietnamese():
            program = live["p"] = self.start_ours(dbs[o.decade], vietnamese)
            self.drawn(program, o.decade, "start decade vietnamese")
            self.settle()
            self.cpu(program, f"badge {o.decade} ours shown vietnamese")
            self.refreshes(program, o.decade, " vietnamese")

        def cold_ours():
            self.cold(PROGRAM, [], dbs[0], harness.KEYPAD_TITLE, "cold ours")

        def cold_bare():
            self.cold(BARE, [pages[0].as_uri()], None, BARE_TITLE, "cold bare")

        def cold_decade():
            self.cold(PROGRAM, [], dbs[o.decade], harness.KEYPAD_TITLE, "start decade painted")

        for round_ in range(o.rounds):
            pairs = [
                [cold_ours, cold_bare],
                [cold_decade],
                [ours_empty, bare_empty],
                [ours_year],
                [ours_decade, bare_decade],
                [ours_decade_vietnamese],
                badge_steps(1),
                badge_steps(o.decade),
                [drag(round_ % 2 == 1)],
            ]
            order = [step for pair in pairs for step in (pair if round_ % 2 == 0 else pair[::-1])]
            if o.steps:
                order = [step for step in order if step.__name__ in o.steps]
            for step in order:
                print(
                    f"round {round_ + 1}/{o.rounds}: {step.__name__}", file=sys.stderr, flush=True
                )
                try:
                    step()
                finally:
                    if "p" in live:
                        live.pop("p").stop()

    def close(self) -> None:
        self.desktop.stop()
        if not os.environ.get("TOVALI_BENCH_KEEP"):
            shutil.rmtree(self.folder, ignore_errors=True)

    # --- the table ---

    def table(self) -> str:
        o = self.options
        m = {name: median(values) for name, values in self.figures.items()}
        rows = []

        def row(figure, ours, bare, unit, goal_text="—", goal=None, digits=0):
            def show(v):
                return "—" if v is None else f"{v:,.{digits}f} {unit}"

            ratio = f"{ours / bare:.2f}×" if ours is not None and bare not in (None, 0) else "—"
            met = "—" if goal is None or ours is None else ("yes" if goal(ours, bare) else "NO")
            rows.append((figure, show(ours), show(bare), ratio, goal_text, met))

        ratio_at_most = lambda limit: (
            lambda ours, bare: bare is not None and ours <= limit * bare
        )  # noqa: E731
        below = lambda limit: (lambda ours, bare: ours <= limit)  # noqa: E731
        y, d = f"{o.year:,}", f"{o.decade:,}"
        row(
            "cold start to the painted keypad, empty history",
            m.get("cold ours"),
            m.get("cold bare"),
            "ms",
            "≤ 1.05× bare",
            ratio_at_most(1.05),
        )
        row(
            "idle PSS of the tree, empty history",
            m.get("empty ours pss"),
            m.get("empty bare pss"),
            "MB",
            "≤ 1.1× bare",
            ratio_at_most(1.1),
            1,
        )
        row(
            "idle RSS of the tree, empty history",
            m.get("empty ours rss"),
            m.get("empty bare rss"),
            "MB",
            digits=1,
        )
        row(
            f"idle PSS of the tree, {d} days",
            m.get("decade ours pss"),
            m.get("decade bare pss"),
            "MB",
            "≤ bare + 30 MB",
            lambda ours, bare: bare is not None and ours <= bare + 30,
            1,
        )
        row(
            f"idle RSS of the tree, {d} days",
            m.get("decade ours rss"),
            m.get("decade bare rss"),
            "MB",
            digits=1,
        )
        window = f"{o.cpu_window:g} s"
        row(
            f"idle CPU over {window}, no badge (% of a core)",
            m.get("cpu ours"),
            m.get("cpu bare"),
            "%",
            digits=2,
        )
        for days, label in ((1, "today only"), (o.decade, f"{d} days")):
            for state in ("shown", "covered", "hidden"):
                row(
                    f"idle CPU over {window}, streak badge, {label}, keypad {state}",
                    m.get(f"badge {days} ours {state}"),
                    m.get(f"badge {days} bare {state}"),
                    "%",
                    digits=2,
                )
                if days == o.decade and state == "shown":
                    row(
                        f"idle CPU over {window}, streak badge, {label}, keypad {state}, "
                        "Vietnamese (bare: ours, default locale)",
                        m.get(f"badge {days} ours {state} vietnamese"),
                        m.get(f"badge {days} ours {state}"),
                        "%",
                        digits=2,
                    )
        row(
            f"keypad's UI process CPU, a window dragged over it for {o.drag:g} s: "
            f"{o.unmapped:,} unmapped windows above it (bare: none)",
            m.get(f"drag {o.unmapped}"),
            m.get("drag 0"),
            "%",
            "≤ 1.2× + 2",
            lambda ours, bare: bare is not None and ours <= 1.2 * bare + 2,
            1,
        )
        for days, label in ((0, "0"), (o.year, y), (o.decade, d)):
            row(
                f"press → row committed, {label} days",
                m.get(f"commit {days}"),
                None,
                "ms",
                digits=1,
            )
            for mode in ("list", "grid"):
                goal = {o.year: 16.0, o.decade: 50.0}.get(days)
                row(
                    f"press → history redrawn, {label} days, {mode}",
                    m.get(f"redrawn {days} {mode}"),
                    None,
                    "ms",
                    f"≤ {goal:g} ms" if goal else "—",
                    below(goal) if goal else None,
                    1,
                )
                row(
                    f"  the same to the second frame after",
                    m.get(f"two frames {days} {mode}"),
                    None,
                    "ms",
                    digits=1,
                )
        for days, label in ((o.year, y), (o.decade, d)):
            for mode in ("list", "grid"):
                row(
                    f"press's history redraw, {label} days, {mode}: after (bare: before)",
                    m.get(f"refresh after {days} {mode}"),
                    m.get(f"refresh before {days} {mode}"),
                    "ms",
                    digits=1,
                )
                if days == o.decade:
                    row(
                        f"press's history redraw, {label} days, {mode}, Vietnamese: "
                        "after (bare: before)",
                        m.get(f"refresh after {days} {mode} vietnamese"),
                        m.get(f"refresh before {days} {mode} vietnamese"),
                        "ms",
                        digits=1,
                    )
        row(
            f"start-up, {d} days: keypad painted (bare: ours, empty)",
            m.get("start decade painted"),
            m.get("cold ours"),
            "ms",
        )
        row(
            f"start-up, {d} days: history drawn (bare: ours, empty)",
            m.get("start decade drawn"),
            m.get("start empty drawn"),
            "ms",
            "≤ 1.1× empty",
            ratio_at_most(1.1),
        )
        row(
            f"start-up, {d} days: longest stall after paint (bare: ours, empty)",
            m.get("start decade freeze"),
            m.get("start empty freeze"),
            "ms",
            "≤ 50 ms",
            below(50.0),
            1,
        )
        row(
            f"select of {d} rows through the bridge (bare: sqlite3)",
            m.get("select ours"),
            m.get("select sqlite3"),
            "ms",
            "≤ 2× + 5 ms",
            lambda ours, bare: bare is not None and ours <= 2 * bare + 5,
            1,
        )

        header = ("figure", "ours", "bare", "ratio", "goal", "met")
        widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
        lines = [
            f"Program against the bare engine: medians of {o.rounds} round(s)",
            " | ".join(h.ljust(w) for h, w in zip(header, widths)),
            "-+-".join("-" * w for w in widths),
        ]
        lines += [" | ".join(c.ljust(w) for c, w in zip(r, widths)) for r in rows]
        lines += [f"note: {n}" for n in sorted(set(self.notes))]
        return "\n".join(lines)


def parse_options(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cpu-window", type=float, default=20.0, help="seconds, 1 to 60")
    parser.add_argument("--presses", type=int, default=5, help="presses per view mode and history")
    parser.add_argument(
        "--settle", type=float, default=5.0, help="seconds of idling before memory and CPU"
    )
    parser.add_argument("--selects", type=int, default=10)
    parser.add_argument(
        "--drag", type=float, default=10.0, help="seconds of dragging a window over the keypad"
    )
    parser.add_argument(
        "--unmapped", type=int, default=300, help="unmapped windows above the keypad while dragging"
    )
    parser.add_argument("--year", type=int, default=365, help="days of the middle history")
    parser.add_argument("--decade", type=int, default=3650, help="days of the long history")
    parser.add_argument(
        "--before",
        default=DEFAULT_BEFORE,
        help="the commit whose history module the redraw is compared with",
    )
    parser.add_argument("--smoke", action="store_true", help="one short round with small histories")
    parser.add_argument(
        "--steps",
        type=lambda text: text.split(","),
        default=[],
        help="only these steps, by the names each round prints, comma-separated",
    )
    options = parser.parse_args(argv)
    if options.smoke:
        options.rounds, options.cpu_window, options.presses, options.settle = 1, 0.5, 1, 0.2
        options.drag = 0.5
        options.selects, options.year, options.decade = 2, 5, 12
    if not 0.5 <= options.cpu_window <= 60:
        parser.error("--cpu-window takes 0.5 to 60 seconds")
    if (
        options.rounds < 1
        or options.presses < 1
        or options.selects < 1
        or options.year < 1
        or options.decade < 1
        or options.unmapped < 1
        or options.drag <= 0
    ):
        parser.error(
            "rounds, presses, selects, history sizes and unmapped windows are 1 or more, "
            "and the drag takes some time"
        )
    return options


def main(argv) -> int:
    options = parse_options(argv)
    for binary in (PROGRAM, BARE):
        if not binary.exists():
            print(f"{binary} is not built (make bench builds it)", file=sys.stderr)
            return 2
    # An ended run still stops its desktop and the programs on it.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    bench = Bench(options)
    try:
        bench.run()
    finally:
        bench.close()
    print(bench.table())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
