import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  advance,
  byId,
  keys,
  loadPage,
  moodRows,
  press,
  settle,
  useClock,
  type LoadedPage,
} from "../test/page";

let page: LoadedPage;

beforeEach(() => useClock("2026-12-14T10:00:00+01:00"));
afterEach(() => page.unload());

describe("the keys", () => {
  it("are the five levels in scale order, each a labelled button with its colour and emoji", async () => {
    page = await loadPage();
    expect(
      keys().map((key) => [
        key.getAttribute("aria-label"),
        key.style.getPropertyValue("--accent"),
        key.querySelector(":scope > span.keycap > span.emoji")?.textContent,
        key.title,
        key.childNodes.length,
      ]),
    ).toEqual([
      ["Log mood: Terrible", "#833535", "\u{1F616}", "", 1],
      ["Log mood: Bad", "#805530", "\u{1F615}", "", 1],
      ["Log mood: Okay", "#766b25", "\u{1F610}", "", 1],
      ["Log mood: Good", "#4a6e3c", "\u{1F642}", "", 1],
      ["Log mood: Excellent", "#2d7249", "\u{1F604}", "", 1],
    ]);
  });
});

describe("a press", () => {
  it("clicks, sinks for 120 ms, logs today's mood, flashes and redraws the today line", async () => {
    page = await loadPage();
    const good = keys()[3]!;
    press(good);
    expect(good.classList.contains("pressed")).toBe(true);
    await settle();
    expect(page.host.clicks).toEqual([3]);
    expect(good.classList.contains("logged")).toBe(true);
    expect(moodRows(page.host)).toEqual([{ id: 1, mood: 4, note: null, local_date: "2026-12-14" }]);

    const line = byId("today-status");
    expect(line.getAttribute("class")).toBe("has-mood");
    expect(line.style.getPropertyValue("--accent")).toBe("#4a6e3c");
    expect(line.firstChild?.textContent).toBe("Today was: Good");
    expect(line.querySelector("span.status-emoji")?.textContent).toBe("\u{1F642}");
    expect(line.childNodes.length).toBe(2);

    await advance(119);
    expect(good.classList.contains("pressed")).toBe(true);
    await advance(1);
    expect(good.classList.contains("pressed")).toBe(false);
  });

  it("on another key the same day changes today's entry and the line", async () => {
    page = await loadPage();
    press(keys()[3]!);
    await settle();
    press(keys()[1]!);
    await settle();
    expect(moodRows(page.host).map((r) => r.mood)).toEqual([2]);
    expect(byId("today-status").textContent).toBe("Today was: Bad\u{1F615}");
    expect(byId("today-status").style.getPropertyValue("--accent")).toBe("#805530");
  });

  it("within 120 ms of the first does not prolong its pressed time", async () => {
    page = await loadPage();
    const key = keys()[0]!;
    press(key);
    await advance(100);
    press(key);
    await advance(20);
    expect(key.classList.contains("pressed")).toBe(false);
  });

  it.each([
    ["right", 2],
    ["middle", 1],
  ])("with the %s button logs like the left", async (_name, button) => {
    page = await loadPage();
    press(keys()[4]!, button);
    await settle();
    expect(moodRows(page.host).map((r) => r.mood)).toEqual([5]);
  });

  it.each(["Enter", " "])("is not made by the key %j on a focused key", async (key) => {
    page = await loadPage();
    const target = keys()[2]!;
    target.focus();
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
    target.dispatchEvent(new KeyboardEvent("keyup", { key, bubbles: true }));
    target.click();
    await settle();
    expect(moodRows(page.host)).toEqual([]);
  });

  it("sends no click while sounds are off and logs all the same", async () => {
    page = await loadPage({ soundEnabled: false });
    press(keys()[0]!);
    await settle();
    expect(page.host.callsOf("play_click_sound")).toEqual([]);
    expect(moodRows(page.host)).toHaveLength(1);
  });

  it("before the sound query answered is silent", async () => {
    page = await loadPage({}, (host) => {
      host.hold("get_sound_enabled");
    });
    press(keys()[0]!);
    await settle();
    expect(page.host.callsOf("play_click_sound")).toEqual([]);
    expect(moodRows(page.host)).toHaveLength(1);
  });

  it('without a click player writes "failed to play click sound" and still logs', async () => {
    page = await loadPage({ clickPlayer: false });
    press(keys()[2]!);
    await settle();
    expect(page.errors.mock.calls).toEqual([
      [
        "failed to play click sound",
        "command play_click_sound: parameter player needs state that was never registered",
      ],
    ]);
    expect(moodRows(page.host)).toHaveLength(1);
    expect(keys()[2]!.classList.contains("logged")).toBe(true);
  });

  it('whose logging fails writes "failed to log mood", gives no flash and redraws nothing', async () => {
    page = await loadPage();
    page.host
      .database()
      .exec(
        "CREATE TRIGGER full_disk BEFORE INSERT ON mood_entries BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
      );
    const before = byId("history").innerHTML;
    press(keys()[1]!);
    await settle();
    expect(page.errors.mock.calls).toEqual([["failed to log mood", "database or disk is full"]]);
    expect(keys()[1]!.classList.contains("logged")).toBe(false);
    expect(byId("history").innerHTML).toBe(before);
    await advance(120);
    expect(keys()[1]!.classList.contains("pressed")).toBe(false);
  });

  it('with no database writes "database not ready", still flashes and draws today alone', async () => {
    page = await loadPage({ dbUrl: "" });
    press(keys()[3]!);
    await settle();
    expect(page.errorMessages()).toEqual(["failed to load database", "database not ready"]);
    expect(keys()[3]!.classList.contains("logged")).toBe(true);
    expect(document.querySelectorAll("#history .day")).toHaveLength(1);
    expect(byId("today-status").textContent).toBe("How was your day?");
  });

  it("replays the flash on every successful press of the same key", async () => {
    page = await loadPage();
    const key = keys()[0]!;
    const oldValues: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const record of records) oldValues.push(record.oldValue ?? "");
    });
    observer.observe(key, { attributeFilter: ["class"], attributeOldValue: true });
    press(key);
    await settle();
    press(key);
    await settle();
    await new Promise((resolve) => setImmediate(resolve));
    const states = [...oldValues, key.className].map((value) =>
      value.split(" ").includes("logged"),
    );
    // Each successful logging puts "logged" on afresh; the second one takes it off first.
    const restarts = states.filter((logged, i) => logged && i > 0 && !states[i - 1]).length;
    expect(restarts).toBe(2);
    expect(states.at(-1)).toBe(true);
  });
});

describe("the today line", () => {
  it("asks while today's entry has a mood off the scale", async () => {
    page = await loadPage({}, (host) => {
      const db = host.database();
      db.exec("PRAGMA ignore_check_constraints = ON");
      db.prepare("INSERT INTO mood_entries (mood, local_date) VALUES (9, '2026-12-14')").run();
    });
    const line = byId("today-status");
    expect(line.textContent).toBe("How was your day?");
    expect(line.getAttribute("class")).toBe("");
    expect(line.style.getPropertyValue("--accent")).toBe("");
  });

  it("goes back to the question and drops the colour when today has no entry any more", async () => {
    page = await loadPage();
    press(keys()[4]!);
    await settle();
    // Midnight passes; the next refresh sees a day without an entry.
    useClock("2026-12-15T08:00:00+01:00");
    byId<HTMLSelectElement>("view-mode-select").dispatchEvent(new Event("change"));
    await settle();
    const line = byId("today-status");
    expect([
      line.getAttribute("class"),
      line.style.getPropertyValue("--accent"),
      line.textContent,
    ]).toEqual(["", "", "How was your day?"]);
  });

  it("keeps the old day's mood across midnight until the next refresh", async () => {
    page = await loadPage();
    press(keys()[4]!);
    await settle();
    useClock("2026-12-15T00:30:00+01:00");
    await advance(60_000);
    expect(byId("today-status").textContent).toBe("Today was: Excellent\u{1F604}");
  });
});

describe("two quick presses on two keys", () => {
  it("both flash and the level written last is today's", async () => {
    page = await loadPage();
    press(keys()[0]!);
    press(keys()[4]!);
    await settle();
    expect(keys()[0]!.classList.contains("logged")).toBe(true);
    expect(keys()[4]!.classList.contains("logged")).toBe(true);
    const rows = page.host
      .database()
      .prepare(
        "SELECT mood FROM mood_entries WHERE local_date = '2026-12-14' ORDER BY created_at DESC, id DESC LIMIT 1",
      )
      .all();
    expect(rows).toEqual([{ mood: 5 }]);
  });
});
