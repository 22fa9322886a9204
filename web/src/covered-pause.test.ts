import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { loadPage, settle, useClock, type LoadedPage } from "../test/page";

let page: LoadedPage;

beforeEach(() => useClock("2026-12-14T10:00:00+01:00"));
afterEach(() => page.unload());

function paused(): boolean {
  return document.documentElement.classList.contains("window-covered");
}

describe("the flame's pause while the keypad is covered", () => {
  it.each([
    ["uncovered", false, [true, false, true], [false, true, false, true]],
    ["covered", true, [false, true, false], [true, false, true, false]],
  ])(
    "starting %s follows the host's state from the first answer on",
    async (_name, coveredAtStart, changes, expected) => {
      page = await loadPage({ covered: coveredAtStart });
      const seen = [paused()];
      for (const covered of changes) {
        page.host.setCovered(covered);
        await settle();
        seen.push(paused());
      }
      expect(seen).toEqual(expected);
      expect(page.host.listenerCount("window-covered")).toBe(1);
      expect(page.errorMessages()).toEqual([]);
    },
  );

  it.each([["true"], [1], [null], [{ covered: true }]])(
    "takes a payload of %j for uncovered",
    async (payload) => {
      page = await loadPage({ covered: true });
      expect(paused()).toBe(true);
      page.host.emit("window-covered", payload);
      expect(paused()).toBe(false);
    },
  );

  it("leaves the flame running and says so when the subscription fails", async () => {
    page = await loadPage({ covered: true }, (host) =>
      host.fail("event.listen", "operation event.listen is not allowed by the permission set"),
    );
    expect(page.errors.mock.calls).toContainEqual([
      "failed to subscribe to window-covered",
      "operation event.listen is not allowed by the permission set",
    ]);
    expect(paused()).toBe(false);
  });

  it("is no business of the settings page", async () => {
    page = await loadPage({ windowLabel: "settings", covered: true });
    await settle();
    expect(page.host.listenerCount("window-covered")).toBe(0);
    expect(paused()).toBe(false);
  });
});
