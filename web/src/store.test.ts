import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TestHost } from "../test/test-host";
import { insertRow, moodRows, useClock } from "../test/page";

type Store = typeof import("./store");
type State = typeof import("./page-state");

let host: TestHost;
let store: Store;
let state: State;

/** A fresh store whose database is open, as the page's start-up leaves it. */
async function openStore(options: { open?: boolean } = {}): Promise<void> {
  vi.resetModules();
  const opened = new TestHost().install();
  host = opened;
  opened.database();
  store = await import("./store");
  state = await import("./page-state");
  if (options.open !== false) store.setDatabase("sqlite:moods.db");
}

beforeEach(() => useClock("2026-12-14T10:00:00+01:00"));
afterEach(() => {
  (host as TestHost | undefined)?.dispose();
  host = undefined as unknown as TestHost;
  vi.useRealTimers();
});

describe("dateKey", () => {
  it.each([
    ["a winter morning", "2026-12-14T10:00:00+01:00", "2026-12-14"],
    ["half past midnight local, still yesterday in UTC", "2026-12-14T00:30:00+01:00", "2026-12-14"],
    ["half past eleven UTC is the next local day", "2026-12-14T23:30:00Z", "2026-12-15"],
    ["first day of summer time, just after the change", "2026-03-29T03:00:00+02:00", "2026-03-29"],
    ["last night of summer time, 00:30 local", "2026-10-25T00:30:00+02:00", "2026-10-25"],
    ["single-digit month and day get a zero", "2026-03-07T12:00:00+01:00", "2026-03-07"],
  ])("%s", (_name, moment, key) => {
    vi.resetModules();
    return import("./store").then((s) => expect(s.dateKey(new Date(moment))).toBe(key));
  });
});

describe("findMoodLevel", () => {
  it.each([
    [3, "Okay"],
    [1, "Terrible"],
    [5, "Excellent"],
    [0, undefined],
    [6, undefined],
    [null, undefined],
    ["3", undefined],
    [3.5, undefined],
  ])("of %j is %s", async (value, label) => {
    const { findMoodLevel } = await import("./store");
    expect(findMoodLevel(value)?.label).toBe(label);
  });
});

describe("latestPerDay", () => {
  it("keeps the first row of each day and files a row without a key by its local insert day", async () => {
    const { latestPerDay } = await import("./store");
    const rows = [
      {
        id: 3,
        mood: 5,
        note: null,
        local_date: "2026-12-14",
        created_at: "2026-12-14T09:00:00.000Z",
      },
      {
        id: 2,
        mood: 1,
        note: null,
        local_date: "2026-12-14",
        created_at: "2026-12-14T08:00:00.000Z",
      },
      { id: 1, mood: 2, note: null, local_date: null, created_at: "2026-12-12T23:30:00.000Z" },
      // Its insert day came earlier in the list, so it is not that day's entry.
      { id: 4, mood: 4, note: null, local_date: null, created_at: "2026-12-14T05:00:00.000Z" },
    ];
    const days = latestPerDay(rows);
    expect([...days.entries()].map(([day, row]) => [day, row.id])).toEqual([
      ["2026-12-14", 3],
      ["2026-12-13", 1],
    ]);
  });
});

describe("logMood", () => {
  it("inserts today's row on the first press and updates it on a second, keeping the note", async () => {
    await openStore();
    const [good, bad] = [store.MoodScale[3]!, store.MoodScale[1]!];
    await store.logMood(good);
    expect(moodRows(host)).toEqual([{ id: 1, mood: 4, note: null, local_date: "2026-12-14" }]);

    host.database().prepare("UPDATE mood_entries SET note = 'kept' WHERE id = 1").run();
    await store.logMood(bad);
    expect(moodRows(host)).toEqual([{ id: 1, mood: 2, note: "kept", local_date: "2026-12-14" }]);
  });

  it("changes only the newest of several rows of today", async () => {
    await openStore();
    insertRow(host, { mood: 1, local_date: "2026-12-14", created_at: "2026-12-14T07:00:00.000Z" });
    insertRow(host, { mood: 2, local_date: "2026-12-14", created_at: "2026-12-14T08:00:00.000Z" });
    insertRow(host, { mood: 3, local_date: "2026-12-13", created_at: "2026-12-14T09:00:00.000Z" });
    await store.logMood(store.MoodScale[4]!);
    expect(moodRows(host).map((r) => r.mood)).toEqual([1, 5, 3]);
  });

  it("takes today's key after waiting for the database, at half past midnight", async () => {
    vi.setSystemTime(new Date("2026-12-14T23:59:59.900+01:00"));
    await openStore();
    let open!: () => void;
    store.setDbReady(new Promise<void>((resolve) => (open = resolve)));
    const logging = store.logMood(store.MoodScale[0]!);
    vi.setSystemTime(new Date("2026-12-15T00:30:00+01:00"));
    open();
    await logging;
    expect(moodRows(host)[0]!.local_date).toBe("2026-12-15");
  });
});

describe("createEntryForDay", () => {
  it("adds an Okay entry for a past day and answers it", async () => {
    await openStore();
    const entry = await store.createEntryForDay("2026-12-01");
    expect(entry).toMatchObject({ id: 1, mood: 3, note: null, local_date: "2026-12-01" });
    // The insert time comes from the database's own clock, in UTC with milliseconds.
    expect(entry!.created_at).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  });

  it("takes a mood other than the default", async () => {
    await openStore();
    expect((await store.createEntryForDay("2026-11-30", 5))?.mood).toBe(5);
  });
});

describe("with no database open", () => {
  it.each([
    ["createEntryForDay", (s: Store) => s.createEntryForDay("2026-12-01"), undefined],
    ["fetchAllEntries", (s: Store) => s.fetchAllEntries(), []],
    ["fetchLatestPerDay", (s: Store) => s.fetchLatestPerDay(), []],
    ["setMood", (s: Store) => s.setMood(1, 2), undefined],
    ["saveNote", (s: Store) => s.saveNote(1, "x"), undefined],
    ["backfillLocalDates", (s: Store) => s.backfillLocalDates(), undefined],
  ])("%s answers its empty result and says nothing", async (_name, run, expected) => {
    await openStore({ open: false });
    insertRow(host, { mood: 2, local_date: null, created_at: "2026-12-01T10:00:00.000Z" });
    state.pageState.pendingNote = { entryId: 1, value: "typed" };
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(run(store)).resolves.toEqual(expected);
    expect(errors).not.toHaveBeenCalled();
    expect(moodRows(host)).toEqual([{ id: 1, mood: 2, note: null, local_date: null }]);
    expect(state.pageState.pendingNote).toEqual({ entryId: 1, value: "typed" });
    expect(host.callsOf("sql.select").length + host.callsOf("sql.execute").length).toBe(0);
  });

  it('logMood writes "database not ready" and finishes normally', async () => {
    await openStore({ open: false });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(store.logMood(store.MoodScale[2]!)).resolves.toBeUndefined();
    expect(errors.mock.calls).toEqual([["database not ready"]]);
    expect(moodRows(host)).toEqual([]);
  });
});

describe("fetchLatestPerDay", () => {
  it("answers the newest row of each day, newest day first, the unkeyed group last", async () => {
    await openStore();
    insertRow(host, { mood: 1, local_date: "2026-12-12", created_at: "2026-12-12T08:00:00.000Z" });
    insertRow(host, {
      mood: 2,
      local_date: "2026-12-12",
      created_at: "2026-12-12T09:00:00.000Z",
      note: "late",
    });
    insertRow(host, { mood: 4, local_date: "2026-12-14", created_at: "2026-12-14T08:00:00.000Z" });
    insertRow(host, { mood: 5, local_date: null, created_at: "2026-12-01T08:00:00.000Z" });
    insertRow(host, { mood: 3, local_date: null, created_at: "2026-12-02T08:00:00.000Z" });
    const rows = await store.fetchLatestPerDay();
    expect(rows.map((r) => [r.local_date, r.mood, r.note])).toEqual([
      ["2026-12-14", 4, null],
      ["2026-12-12", 2, "late"],
      [null, 3, null],
    ]);
    expect(typeof rows[0]!.id).toBe("number");
  });
});

describe("fetchAllEntries", () => {
  it("answers every row, newest insert first", async () => {
    await openStore();
    insertRow(host, { mood: 1, local_date: "2026-12-12", created_at: "2026-12-12T08:00:00.000Z" });
    insertRow(host, { mood: 2, local_date: "2026-12-10", created_at: "2026-12-13T08:00:00.000Z" });
    expect((await store.fetchAllEntries()).map((r) => r.mood)).toEqual([2, 1]);
  });
});

describe("backfillLocalDates", () => {
  it.each([
    ["winter, one hour east of UTC", "2026-01-10T23:30:00.000Z", "2026-01-11"],
    ["summer, two hours east of UTC", "2026-07-10T22:30:00.000Z", "2026-07-11"],
    ["summer, still the same day", "2026-07-10T21:30:00.000Z", "2026-07-10"],
    ["the night summer time ends", "2026-10-24T22:30:00.000Z", "2026-10-25"],
  ])("gives a row from %s the local day of its insert time", async (_name, createdAt, key) => {
    await openStore();
    insertRow(host, { mood: 3, local_date: null, created_at: createdAt });
    insertRow(host, { mood: 4, local_date: "2026-12-14", created_at: "2026-12-14T08:00:00.000Z" });
    await store.backfillLocalDates();
    expect(moodRows(host).map((r) => r.local_date)).toEqual([key, "2026-12-14"]);
  });

  it("stops at a failed update and keeps the keys already written", async () => {
    await openStore();
    insertRow(host, { mood: 1, local_date: null, created_at: "2026-01-01T10:00:00.000Z" });
    insertRow(host, { mood: 2, local_date: null, created_at: "2026-01-02T10:00:00.000Z" });
    insertRow(host, { mood: 3, local_date: null, created_at: "2026-01-03T10:00:00.000Z" });
    host
      .database()
      .exec(
        "CREATE TRIGGER refuse_two BEFORE UPDATE OF local_date ON mood_entries WHEN old.id = 2 BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END",
      );
    await expect(store.backfillLocalDates()).rejects.toMatch(/disk I\/O error/);
    expect(moodRows(host).map((r) => r.local_date)).toEqual(["2026-01-01", null, null]);
  });
});

describe("setMood and saveNote", () => {
  it("change only their own column of the row", async () => {
    await openStore();
    const id = insertRow(host, {
      mood: 3,
      local_date: "2026-12-14",
      created_at: "2026-12-14T08:00:00.000Z",
      note: "a",
    });
    await store.setMood(id, 5);
    await store.saveNote(id, "");
    expect(moodRows(host)).toEqual([{ id, mood: 5, note: "", local_date: "2026-12-14" }]);
  });

  it("saveNote clears the pending note before it writes", async () => {
    await openStore();
    const id = insertRow(host, {
      mood: 3,
      local_date: "2026-12-14",
      created_at: "2026-12-14T08:00:00.000Z",
    });
    state.pageState.pendingNote = { entryId: id, value: "line one\nline two " };
    await store.saveNote(id, "line one\nline two ");
    expect(state.pageState.pendingNote).toBeNull();
    expect(moodRows(host)[0]!.note).toBe("line one\nline two ");
  });
});
