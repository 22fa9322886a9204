import { afterEach, describe, expect, it, vi } from "vitest";
import { dayEntry as entry, useClock } from "../test/page";

async function history() {
  vi.resetModules();
  return import("./history-days");
}

afterEach(() => vi.useRealTimers());

describe("historyDays", () => {
  it.each([
    [
      "across a month end",
      "2026-03-02T12:00:00+01:00",
      "2026-02-27",
      ["2026-03-02", "2026-03-01", "2026-02-28", "2026-02-27"],
    ],
    [
      "across a year end",
      "2027-01-01T09:00:00+01:00",
      "2026-12-30",
      ["2027-01-01", "2026-12-31", "2026-12-30"],
    ],
    [
      "across the start of summer time",
      "2026-03-30T00:30:00+02:00",
      "2026-03-28",
      ["2026-03-30", "2026-03-29", "2026-03-28"],
    ],
    [
      "across the end of summer time",
      "2026-10-26T23:30:00+01:00",
      "2026-10-24",
      ["2026-10-26", "2026-10-25", "2026-10-24"],
    ],
    [
      "a leap day",
      "2028-03-01T12:00:00+01:00",
      "2028-02-28",
      ["2028-03-01", "2028-02-29", "2028-02-28"],
    ],
    ["with only today", "2026-12-14T12:00:00+01:00", "2026-12-14", ["2026-12-14"]],
    [
      "when the oldest day lies after today",
      "2026-12-14T12:00:00+01:00",
      "2026-12-20",
      ["2026-12-14"],
    ],
  ])("lists every day once %s", async (_name, now, oldest, expected) => {
    useClock(now);
    const { historyDays } = await history();
    const days = new Map([entry(oldest), entry(expected[0]!)]);
    if (oldest > expected[0]!) days.delete(expected[0]!);
    expect(historyDays(days)).toEqual(expected);
  });

  it("is today alone with no entries", async () => {
    useClock("2026-12-14T12:00:00+01:00");
    const { historyDays } = await history();
    expect(historyDays(new Map())).toEqual(["2026-12-14"]);
  });

  it("takes no stored text that is not a day key for the oldest day", async () => {
    useClock("2026-12-14T12:00:00+01:00");
    const { historyDays } = await history();
    expect(historyDays(new Map([entry(""), entry("2026-12-13")]))).toEqual([
      "2026-12-14",
      "2026-12-13",
    ]);
  });
});

describe("computeStreak", () => {
  it.each([
    ["no entry today", "2026-12-14T12:00:00+01:00", ["2026-12-13", "2026-12-12"], 0],
    ["only today", "2026-12-14T12:00:00+01:00", ["2026-12-14"], 1],
    [
      "today and yesterday, not the day before",
      "2026-12-14T12:00:00+01:00",
      ["2026-12-14", "2026-12-13", "2026-12-11"],
      2,
    ],
    [
      "a run across the month end",
      "2026-12-02T12:00:00+01:00",
      ["2026-12-02", "2026-12-01", "2026-11-30", "2026-11-28"],
      3,
    ],
    [
      "a day after today does not count",
      "2026-12-14T12:00:00+01:00",
      ["2026-12-15", "2026-12-14"],
      1,
    ],
  ])("%s", async (_name, now, dayKeys, streak) => {
    useClock(now);
    const { computeStreak } = await history();
    expect(computeStreak(new Map(dayKeys.map((d) => entry(d))))).toBe(streak);
  });

  it("counts across the start of summer time", async () => {
    useClock("2026-03-30T08:00:00+02:00");
    const { computeStreak } = await history();
    expect(
      computeStreak(new Map(["2026-03-30", "2026-03-29", "2026-03-28"].map((d) => entry(d)))),
    ).toBe(3);
  });
});
