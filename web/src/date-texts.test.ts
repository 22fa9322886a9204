import { afterEach, describe, expect, it, vi } from "vitest";
import { dayEntry as entry, useClock } from "../test/page";

async function history() {
  vi.resetModules();
  return import("./history-list-and-grid");
}

afterEach(() => vi.useRealTimers());

describe("date texts", () => {
  const DAYS = 800;
  afterEach(() => document.getElementById("history")?.remove());

  // Any number of days holds seven weekday texts and at most 366
  // month-and-day texts: each is formatted once per drawing, however many
  // rows show it. Two years and more are enough to tell.
  it.each([
    ["list", "renderHistoryList", 7 + 366],
    ["grid", "renderHistoryGrid", 366],
  ] as const)(
    "are formatted once per distinct text in the %s",
    async (_name, render, most) => {
      useClock("2026-12-14T10:00:00+01:00");
      const drawing = await history();
      const tray = document.createElement("div");
      tray.id = "history";
      document.body.append(tray);
      const days = new Map(
        Array.from({ length: DAYS }, (_, i) =>
          entry(new Date(Date.UTC(2026, 11, 14 - i)).toISOString().slice(0, 10)),
        ),
      );
      // The formatter's `format` is a getter that hands out the bound function.
      const formatter = Intl.DateTimeFormat.prototype as unknown as { format: unknown };
      const format = vi.spyOn(formatter, "format", "get");
      drawing[render](days, () => {});
      expect(format.mock.calls.length).toBeGreaterThan(0);
      expect(format.mock.calls.length).toBeLessThanOrEqual(most);
      expect(tray.querySelectorAll(".day, .grid-cell:not(.pad)")).toHaveLength(DAYS);
      // A few seconds in happy-dom, more on a busy machine.
    },
    60_000,
  );
});
