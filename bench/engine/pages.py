"""Seeded mood databases and the bare engine's static pages.

A seeded database holds one row a day for the given number of days, ending
today, every third day with a note; it starts as a copy of a database the
program itself created, so its schema is the program's own migrations. The
bare engine's page is the keypad page's markup filled in with what the
program draws (the five keys, the today line and one list row per day, of the
same structure as the program's rows) and the program's built style sheet,
with no script.
"""
from __future__ import annotations

import datetime
import html
import sqlite3
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# value, label, emoji, colour: the mood scale as the keys and rows show it.
SCALE = [
    (1, "Terrible", "\U0001F616", "#833535"),
    (2, "Bad", "\U0001F615", "#805530"),
    (3, "Okay", "\U0001F610", "#766b25"),
    (4, "Good", "\U0001F642", "#4a6e3c"),
    (5, "Excellent", "\U0001F604", "#2d7249"),
]
WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def seeded_day(index: int) -> tuple[datetime.date, int, str | None]:
    """Day `index` back from today: its date, mood value and note."""
    day = datetime.date.today() - datetime.timedelta(days=index)
    return day, SCALE[index % 5][0], (f"A note for {day.isoformat()}" if index % 3 == 0 else None)


def seed_database(template: Path, target: Path, days: int) -> Path:
    """A copy of the program-made `template` with `days` rows, one a day up to today."""
    target.parent.mkdir(parents=True, exist_ok=True)
    source = sqlite3.connect(f"file:{template}?mode=ro", uri=True)
    copy = sqlite3.connect(target)
    try:
        source.backup(copy)
        rows = []
        for index in range(days):
            day, mood, note = seeded_day(index)
            rows.append((mood, note, day.isoformat(), f"{day.isoformat()}T12:00:00.000Z"))
        copy.executemany(
            "INSERT INTO mood_entries (mood, note, local_date, created_at) VALUES (?, ?, ?, ?)",
            rows,
        )
        copy.commit()
    finally:
        copy.close()
        source.close()
    return target


def built_style_sheet() -> Path:
    sheets = sorted((ROOT / "web" / "dist" / "assets").glob("*.css"))
    if not sheets:
        raise SystemExit("web/dist holds no style sheet: build the program first (make build)")
    return sheets[0]


def _key(value: int, label: str, emoji: str, colour: str) -> str:
    return (
        f'<button class="key" style="--accent: {colour}" aria-label="Log mood: {label}">'
        f'<span class="keycap"><span class="emoji">{emoji}</span></span></button>'
    )


def _row(index: int, days: int) -> str:
    day = datetime.date.today() - datetime.timedelta(days=index)
    date_text = f"{MONTHS[day.month - 1]} {day.day}" + (" \u00b7" if index == 0 else "")
    date = (
        f'<span class="day-date"><span class="day-date-name">{WEEKDAYS[day.weekday()]}</span>'
        f'<span class="day-date-num">{date_text}</span></span>'
    )
    if index >= days:
        return (
            f'<div class="day empty">{date}<span class="day-emoji"></span><span class="day-label">'
            f'</span><button class="day-notes-btn" aria-label="Add mood">ADD MOOD</button></div>'
        )
    _, mood, note = seeded_day(index)
    _, label, emoji, colour = SCALE[mood - 1]
    text, aria = ("NOTES", "View note") if note else ("ADD NOTES", "Add note")
    return (
        f'<div class="day has-entry" style="--accent: {colour}">{date}'
        f'<span class="day-emoji">{emoji}</span><span class="day-label">{label}</span>'
        f'<button class="day-notes-btn" aria-label="{aria}">{text}</button></div>'
    )


# The flame badge as the page's script draws it on the history button.
FLAME_PATH = (
    "M10.5 16.25c-.06 0-.1 0-.14-.04-1.36-1.8-1.7-4.9-1.78-6.08-.02-.23-.28-.35-.48-.24C3.9 "
    "12.24 0 17.82 0 23.2c0 9.27 6.43 17.04 17.5 17.04 10.37 0 17.5-8 17.5-17.03C35 11.4 26.57 "
    "3.58 19.06.04c-.2-.1-.42.07-.4.28.98 6.37-.36 13.28-8.17 15.95z"
)


def _badge(streak: int) -> str:
    return (
        f'<svg class="streak-badge" viewBox="0 0 35 41" width="18" height="21" data-streak="{streak}">'
        '<defs><radialGradient id="flame-grad" cx="0.5" cy="1" r="0.9">'
        '<stop offset="0%" stop-color="#ff6b35"></stop><stop offset="100%" stop-color="#d63031"></stop>'
        f'</radialGradient></defs><path d="{FLAME_PATH}" fill="url(#flame-grad)"></path>'
        '<text x="17.5" y="29" text-anchor="middle" font-size="16" font-weight="700" fill="#ffffff" '
        f"font-family=\"'SF Mono', Menlo, Monaco, Consolas, monospace\">{streak}</text></svg>"
    )


def bare_page(folder: Path, days: int, badge: bool = False, sheet: Path | None = None) -> Path:
    """The keypad page as a static file, showing `days` seeded days (today alone when 0);
    with `badge`, the flame badge with the streak the seeded days make. `sheet` is the
    style sheet (by default the program's built one)."""
    markup = (ROOT / "web" / "index.html").read_text()
    head_script = '<script type="module" crossorigin src="/src/main.ts"></script>'
    if head_script not in markup:
        raise SystemExit("web/index.html no longer loads /src/main.ts as expected")
    sheet_uri = (sheet or built_style_sheet()).as_uri()
    markup = markup.replace(head_script, f'<link rel="stylesheet" href="{html.escape(sheet_uri)}">')
    if badge:
        if days < 1:
            raise SystemExit("a badge needs a streak of at least one day")
        toggle_icon_end = '<polyline points="12 6 12 12 16 14" />\n        </svg>'
        if toggle_icon_end not in markup:
            raise SystemExit("web/index.html's history button no longer ends its icon as expected")
        markup = markup.replace(toggle_icon_end, toggle_icon_end + _badge(days))
    fills = {
        '<div id="today-status" data-drag-region></div>': '<div id="today-status" data-drag-region>How was your day?</div>',
        '<div id="keypad" data-drag-region></div>': '<div id="keypad" data-drag-region>'
        + "".join(_key(*level) for level in SCALE)
        + "</div>",
        '<div id="history" data-drag-region data-no-drag></div>': '<div id="history" data-drag-region data-no-drag>'
        + "".join(_row(i, days) for i in range(max(days, 1)))
        + "</div>",
    }
    for empty, filled in fills.items():
        if empty not in markup:
            raise SystemExit(f"web/index.html has no {empty!r} to fill")
        markup = markup.replace(empty, filled)
    folder.mkdir(parents=True, exist_ok=True)
    page = (
        folder / f"bare-{days}{'-badge' if badge else ''}{'-' + sheet.stem if sheet else ''}.html"
    )
    page.write_text(markup)
    return page
