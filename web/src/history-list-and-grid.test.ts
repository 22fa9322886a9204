import { afterEach, describe, expect, it, vi } from "vitest";
import {
  advance,
  byId,
  insertRow,
  loadPage,
  moodRows,
  settle,
  streakBadge as badge,
  useClock,
  type LoadedPage,
} from "../test/page";

afterEach(() => vi.useRealTimers());

describe("on the page", () => {
  let page: LoadedPage;
  afterEach(() => page.unload());

  function rows(): {
    classes: string;
    date: string;
    emoji: string;
    label: string;
    button: string;
    aria: string;
    accent: string;
  }[] {
    return [...document.querySelectorAll<HTMLElement>("#history > .day")].map((row) => ({
      classes: row.className,
      date: row.querySelector(".day-date")!.textContent!,
      emoji: row.querySelector(".day-emoji")!.textContent!,
      label: row.querySelector(".day-label")!.textContent!,
      button: row.querySelector(".day-notes-btn")!.textContent!,
      aria: row.querySelector(".day-notes-btn")!.getAttribute("aria-label")!,
      accent: row.style.getPropertyValue("--accent"),
    }));
  }

  function gridCells(): string[] {
    return [...document.querySelectorAll<HTMLElement>("#history .history-grid > div")].map(
      (cell) => (cell.classList.contains("grid-header") ? `h:${cell.textContent}` : cell.className),
    );
  }

  describe("the list", () => {
    it("with no entries holds today's empty row and no badge", async () => {
      useClock("2026-12-14T10:00:00+01:00");
      page = await loadPage();
      expect(rows()).toEqual([
        {
          classes: "day empty",
          date: "MonDec 14 \u00b7",
          emoji: "",
          label: "",
          button: "ADD MOOD",
          aria: "Add mood",
          accent: "",
        },
      ]);
      expect(byId("history").classList.contains("grid-mode")).toBe(false);
      expect(badge()).toBeNull();
    });

    it("shows each day with its level, the gaps as empty rows, and the note button by the note", async () => {
      useClock("2026-12-14T10:00:00+01:00");
      page = await loadPage({}, (host) => {
        insertRow(host, {
          mood: 5,
          local_date: "2026-12-14",
          created_at: "2026-12-14T08:00:00.000Z",
          note: "a good day",
        });
        insertRow(host, {
          mood: 2,
          local_date: "2026-12-13",
          created_at: "2026-12-13T08:00:00.000Z",
          note: "",
        });
        insertRow(host, {
          mood: 4,
          local_date: "2026-12-09",
          created_at: "2026-12-09T08:00:00.000Z",
        });
      });
      expect(rows()).toEqual([
        {
          classes: "day has-entry",
          date: "MonDec 14 \u00b7",
          emoji: "\u{1F604}",
          label: "Excellent",
          button: "NOTES",
          aria: "View note",
          accent: "#2d7249",
        },
        {
          classes: "day has-entry",
          date: "SunDec 13",
          emoji: "\u{1F615}",
          label: "Bad",
          button: "ADD NOTES",
          aria: "Add note",
          accent: "#805530",
        },
        {
          classes: "day empty",
          date: "SatDec 12",
          emoji: "",
          label: "",
          button: "ADD MOOD",
          aria: "Add mood",
          accent: "",
        },
        {
          classes: "day empty",
          date: "FriDec 11",
          emoji: "",
          label: "",
          button: "ADD MOOD",
          aria: "Add mood",
          accent: "",
        },
        {
          classes: "day empty",
          date: "ThuDec 10",
          emoji: "",
          label: "",
          button: "ADD MOOD",
          aria: "Add mood",
          accent: "",
        },
        {
          classes: "day has-entry",
          date: "WedDec 9",
          emoji: "\u{1F642}",
          label: "Good",
          button: "ADD NOTES",
          aria: "Add note",
          accent: "#4a6e3c",
        },
      ]);
      const first = document.querySelector("#history > .day")!;
      expect([...first.children].map((c) => `${c.tagName}.${c.className}`)).toEqual([
        "SPAN.day-date",
        "SPAN.day-emoji",
        "SPAN.day-label",
        "BUTTON.day-notes-btn",
      ]);
      expect([...first.querySelector(".day-date")!.children].map((c) => c.className)).toEqual([
        "day-date-name",
        "day-date-num",
      ]);
    });

    it("shows a day whose mood is off the scale as an entry without level or colour", async () => {
      useClock("2026-12-14T10:00:00+01:00");
      page = await loadPage({}, (host) => {
        const db = host.database();
        db.exec("PRAGMA ignore_check_constraints = ON");
        db.prepare("INSERT INTO mood_entries (mood, local_date) VALUES (7, '2026-12-14')").run();
      });
      expect(rows()[0]).toMatchObject({
        classes: "day has-entry",
        emoji: "",
        label: "",
        accent: "",
      });
    });

    it("opens an empty day by giving it Okay first; the row keeps its button until the editor closes", async () => {
      useClock("2026-12-14T10:00:00+01:00");
      page = await loadPage({}, (host) => {
        insertRow(host, {
          mood: 4,
          local_date: "2026-12-12",
          created_at: "2026-12-12T08:00:00.000Z",
        });
      });
      const emptyDay = document.querySelectorAll<HTMLButtonElement>("#history .day-notes-btn")[1]!;
      emptyDay.click();
      await settle();
      expect(moodRows(page.host).map((r) => [r.local_date, r.mood])).toEqual([
        ["2026-12-12", 4],
        ["2026-12-13", 3],
      ]);
      const overlay = byId("note-modal-overlay");
      expect(overlay.querySelector(".note-modal-title")!.textContent).toBe(
        "Sunday, December 13, 2026",
      );
      expect(
        overlay.querySelector(".note-modal-mood-btn.selected")!.getAttribute("aria-label"),
      ).toBe("Set mood: Okay");
      expect(overlay.querySelector(".note-modal-count")!.textContent).toBe("0/1200");
      expect(rows()[1]!.button).toBe("ADD MOOD");
      overlay.querySelector<HTMLButtonElement>(".note-modal-close")!.click();
      await settle();
      expect(rows()[1]).toMatchObject({
        classes: "day has-entry",
        label: "Okay",
        button: "ADD NOTES",
      });
    });

    it("opens a day without a database as nothing", async () => {
      useClock("2026-12-14T10:00:00+01:00");
      page = await loadPage({ dbUrl: "sqlite" });
      document.querySelector<HTMLButtonElement>("#history .day-notes-btn")!.click();
      await settle();
      expect(document.getElementById("note-modal-overlay")).toBeNull();
    });
  });

  describe("the grid", () => {
    async function loadGrid(now: string, oldest: string | null): Promise<void> {
      useClock(now);
      page = await loadPage({}, (host) => {
        localStorage.setItem("qv:view-mode", "grid");
        if (oldest)
          insertRow(host, { mood: 2, local_date: oldest, created_at: `${oldest}T08:00:00.000Z` });
      });
    }

    const headers = ["h:Mon", "h:Tue", "h:Wed", "h:Thu", "h:Fri", "h:Sat", "h:Sun"];

    it.each([
      ["the oldest day is a Monday: no pad cells", "2026-12-16T10:00:00+01:00", "2026-12-14", 0, 3],
      [
        "the oldest day is a Sunday: six pad cells",
        "2026-12-14T10:00:00+01:00",
        "2026-12-13",
        6,
        2,
      ],
      ["today is a Sunday: the last row is full", "2026-12-20T10:00:00+01:00", "2026-12-14", 0, 7],
    ])("%s", async (_name, now, oldest, pads, dayCells) => {
      await loadGrid(now, oldest);
      const cells = gridCells();
      expect(cells.slice(0, 7)).toEqual(headers);
      expect(cells.slice(7, 7 + pads)).toEqual(Array(pads).fill("grid-cell pad"));
      expect(cells.length).toBe(7 + pads + dayCells);
      expect(cells.at(-1)).toBe("grid-cell today");
      expect((cells.length - 7) % 7 === 0).toBe(now.startsWith("2026-12-20"));
    });

    it("with no entries shows today's week up to today", async () => {
      await loadGrid("2026-12-17T10:00:00+01:00", null);
      expect(gridCells()).toEqual([
        ...headers,
        "grid-cell pad",
        "grid-cell pad",
        "grid-cell pad",
        "grid-cell today",
      ]);
      expect(byId("history").classList.contains("grid-mode")).toBe(true);
    });

    it("marks entries, colours them and dates every cell", async () => {
      await loadGrid("2026-12-15T10:00:00+01:00", "2026-12-14");
      const cells = [...document.querySelectorAll<HTMLElement>("#history .grid-cell")];
      expect(
        cells.map((c) => [
          c.className,
          c.style.getPropertyValue("--accent"),
          c.querySelector(".grid-cell-emoji")!.textContent,
          c.querySelector(".grid-cell-date")!.textContent,
        ]),
      ).toEqual([
        ["grid-cell has-entry", "#805530", "\u{1F615}", "Dec 14"],
        ["grid-cell today", "", "", "Dec 15"],
      ]);
    });

    it("opens a day when its cell is clicked, creating the entry first", async () => {
      await loadGrid("2026-12-15T10:00:00+01:00", "2026-12-14");
      document.querySelector<HTMLElement>("#history .grid-cell.today")!.click();
      await settle();
      expect(moodRows(page.host).map((r) => [r.local_date, r.mood])).toEqual([
        ["2026-12-14", 2],
        ["2026-12-15", 3],
      ]);
      expect(byId("note-modal-overlay").querySelector(".note-modal-title")!.textContent).toBe(
        "Tuesday, December 15, 2026",
      );
    });

    it("crosses the end of summer time with each day once", async () => {
      await loadGrid("2026-10-27T10:00:00+01:00", "2026-10-24");
      expect(
        [...document.querySelectorAll("#history .grid-cell:not(.pad) .grid-cell-date")].map(
          (d) => d.textContent,
        ),
      ).toEqual(["Oct 24", "Oct 25", "Oct 26", "Oct 27"]);
    });
  });

  describe("ten years of days", () => {
    const DAYS = 3650;
    const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
    const MONTHS = [
      "Jan",
      "Feb",
      "Mar",
      "Apr",
      "May",
      "Jun",
      "Jul",
      "Aug",
      "Sep",
      "Oct",
      "Nov",
      "Dec",
    ];
    const LABELS = ["Terrible", "Bad", "Okay", "Good", "Excellent"];
    const EMOJIS = ["\u{1F616}", "\u{1F615}", "\u{1F610}", "\u{1F642}", "\u{1F604}"];

    // Day i counts back from 14 December 2026 (i = 0), reckoned in UTC so
    // that summer time plays no part in the expected values.
    const days = Array.from({ length: DAYS }, (_, i) => {
      const day = new Date(Date.UTC(2026, 11, 14 - i));
      return {
        key: day.toISOString().slice(0, 10),
        weekday: WEEKDAYS[day.getUTCDay()]!,
        month: MONTHS[day.getUTCMonth()]!,
        date: day.getUTCDate(),
        mood: (i % 5) + 1,
        note: i % 3 === 0 ? `note ${i}` : null,
      };
    });

    it("are drawn one row or cell a day, in order, each with its date, level and note button", async () => {
      useClock("2026-12-14T10:00:00+01:00");
      page = await loadPage({}, (host) => {
        const db = host.database();
        const insert = db.prepare(
          "INSERT INTO mood_entries (mood, local_date, created_at, note) VALUES (?, ?, ?, ?)",
        );
        db.transaction(() => {
          for (const day of days)
            insert.run(day.mood, day.key, `${day.key}T08:00:00.000Z`, day.note);
        })();
      });
      expect(days.at(-1)!.key).toBe("2016-12-17");

      // Read through the rows' children: ten thousands of selector look-ups
      // would take the test's time.
      const list = [...byId("history").children].map((row) => {
        const [date, emoji, label, button] = [...row.children];
        return [
          row.className,
          date!.textContent,
          emoji!.textContent,
          label!.textContent,
          button!.textContent,
        ];
      });
      expect(list).toEqual(
        days.map((day, i) => [
          "day has-entry",
          `${day.weekday}${day.month} ${day.date}${i === 0 ? " \u00b7" : ""}`,
          EMOJIS[day.mood - 1],
          LABELS[day.mood - 1],
          day.note ? "NOTES" : "ADD NOTES",
        ]),
      );

      const select = byId<HTMLSelectElement>("view-mode-select");
      select.value = "grid";
      select.dispatchEvent(new Event("change"));
      await settle();
      const cells = [...byId("history").firstElementChild!.children].slice(7);
      // 17 December 2016 was a Saturday: five pad cells before it.
      expect(cells.slice(0, 6).map((c) => c.className)).toEqual([
        ...Array(5).fill("grid-cell pad"),
        "grid-cell has-entry",
      ]);
      const dayCells = cells.slice(5);
      expect(
        dayCells.map((c) => [c.firstElementChild!.textContent, c.lastElementChild!.textContent]),
      ).toEqual(
        days
          .map((day) => [EMOJIS[day.mood - 1], `${day.month} ${String(day.date).padStart(2, "0")}`])
          .reverse(),
      );
      expect(dayCells.at(-1)!.className).toBe("grid-cell today has-entry");
      // Ten years of rows take a few seconds in happy-dom, more on a busy machine.
    }, 60_000);
  });

  it("is not drawn when the back-fill fails", async () => {
    useClock("2026-12-14T10:00:00+01:00");
    const rejections: unknown[] = [];
    const onRejection = (reason: unknown) => rejections.push(reason);
    process.on("unhandledRejection", onRejection);
    try {
      page = await loadPage({}, (host) => {
        insertRow(host, { mood: 3, local_date: null, created_at: "2026-12-14T08:00:00.000Z" });
        host
          .database()
          .exec(
            "CREATE TRIGGER refuse BEFORE UPDATE OF local_date ON mood_entries BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END",
          );
      });
      await advance(0);
      expect(byId("history").childElementCount).toBe(0);
      expect(byId("today-status").textContent).toBe("");
      // The failure is the page's to leave uncaught, as the web view would show it.
      expect(rejections).toEqual(["disk I/O error"]);
    } finally {
      process.off("unhandledRejection", onRejection);
    }
  });
});
