import { afterEach, describe, expect, it, vi } from "vitest";
import {
  byId,
  insertRow,
  keys,
  loadPage,
  press,
  settle,
  streakBadge as badge,
  useClock,
  type LoadedPage,
} from "../test/page";

afterEach(() => vi.useRealTimers());

describe("on the page", () => {
  let page: LoadedPage;
  afterEach(() => page.unload());

  describe("the streak badge", () => {
    it("is created at streak 1, updated in place, and removed at 0", async () => {
      useClock("2026-12-14T10:00:00+01:00");
      page = await loadPage({}, (host) => {
        insertRow(host, {
          mood: 3,
          local_date: "2026-12-13",
          created_at: "2026-12-13T08:00:00.000Z",
        });
      });
      expect(badge()).toBeNull();

      press(keys()[2]!);
      await settle();
      const created = badge()!;
      expect(created.namespaceURI).toBe("http://www.w3.org/2000/svg");
      expect(created.getAttribute("data-streak")).toBe("2");
      expect(created.querySelector("text")!.textContent).toBe("2");
      expect(created.previousElementSibling?.tagName.toLowerCase()).toBe("svg");

      page.host
        .database()
        .prepare(
          "UPDATE mood_entries SET local_date = '2026-12-10' WHERE local_date = '2026-12-13'",
        )
        .run();
      press(keys()[2]!);
      await settle();
      expect(badge()).toBe(created);
      expect([
        created.getAttribute("data-streak"),
        created.querySelector("text")!.textContent,
      ]).toEqual(["1", "1"]);

      useClock("2026-12-15T10:00:00+01:00");
      byId<HTMLSelectElement>("view-mode-select").dispatchEvent(new Event("change"));
      await settle();
      expect(badge()).toBeNull();
    });

    // Twelve days ending 2 December 2026, newest first.
    const twelveDays = Array.from({ length: 12 }, (_, i) =>
      new Date(Date.UTC(2026, 11, 2 - i)).toISOString().slice(0, 10),
    );

    it.each([
      ["only today", ["2026-12-02"], "1"],
      ["three days in a row across the month end", ["2026-12-02", "2026-12-01", "2026-11-30"], "3"],
      ["a run broken by a gap", ["2026-12-02", "2026-12-01", "2026-11-29", "2026-11-28"], "2"],
      ["twelve days", twelveDays, "12"],
    ])(
      "shows the streak of %s as its number on the history button",
      async (_name, dayKeys, shown) => {
        useClock("2026-12-02T10:00:00+01:00");
        page = await loadPage({}, (host) => {
          for (const day of dayKeys)
            insertRow(host, { mood: 3, local_date: day, created_at: `${day}T08:00:00.000Z` });
        });
        const shownBadge = badge()!;
        expect(shownBadge.parentElement).toBe(byId("history-toggle"));
        expect(shownBadge.textContent).toBe(shown);
        expect(shownBadge.getAttribute("data-streak")).toBe(shown);
        // The flame is painted with a gradient the badge itself holds; a fill
        // that names no element of the page would draw nothing.
        const fill = /^url\(#([\w-]+)\)$/.exec(
          shownBadge.querySelector("path")!.getAttribute("fill")!,
        );
        expect(shownBadge.querySelector(`#${fill![1]}`)?.tagName).toBe("radialGradient");
      },
    );
  });
});
