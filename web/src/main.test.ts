import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  advance,
  byId,
  insertRow,
  keys,
  loadPage,
  press,
  resetDocument,
  settle,
  useClock,
  type LoadedPage,
} from "../test/page";
import { TestHost } from "../test/test-host";

let page: LoadedPage | undefined;

beforeEach(() => useClock("2026-12-14T10:00:00+01:00"));
afterEach(() => {
  page?.unload();
  page = undefined;
});

describe("the window label", () => {
  it("settings gets the settings page and none of the keypad's steps", async () => {
    page = await loadPage({ windowLabel: "settings" });
    expect(document.getElementById("app")).toBeNull();
    expect(document.documentElement.classList.contains("settings-window-mode")).toBe(true);
    // Only the settings page's own reads: no database, sound flag or update check.
    const settingsReads = ["app.version", "get_reminder_settings", "get_autostart_enabled"];
    expect(page.host.calls.map((c) => c.name)).toEqual(settingsReads);
    await advance(14_400_000);
    expect(page.host.calls.map((c) => c.name)).toEqual(settingsReads);
    expect(page.host.listenerCount("sound-toggled")).toBe(0);
  });

  it.each(["main", "keypad", ""])("%j gets the keypad page", async (label) => {
    page = await loadPage({ windowLabel: label });
    expect(keys()).toHaveLength(5);
    expect(page.host.callsOf("sql.open")).toEqual([
      { kind: "service", name: "sql.open", args: { url: "sqlite:moods.db" } },
    ]);
  });
});

describe("start-up", () => {
  it("sets going everything up to the first refresh before any answer arrives", async () => {
    vi.resetModules();
    resetDocument();
    const host = new TestHost().install();
    page = {
      host,
      errors: vi.spyOn(console, "error"),
      errorMessages: () => [],
      unload: () => host.dispose(),
    };
    await import("./main");
    expect(host.callsBeforeFirstAnswer).toEqual([
      "window.set_size",
      "get_db_url",
      "event.listen",
      "event.listen",
    ]);
    await settle();
    // The back-fill's read comes before the first refresh's; the update check
    // follows the sound query and may fall anywhere beside the database work.
    expect(
      host.callsOf("sql.select").map((c) => (c.args.query as string).split(" FROM")[0]),
    ).toEqual(["SELECT id, created_at", "SELECT id, mood, note, local_date, created_at"]);
    const names = host.calls.map((c) => c.name);
    expect(names.indexOf("updater.check")).toBeGreaterThan(names.indexOf("get_sound_enabled"));
  });

  it("fills in missing day keys before the first drawing", async () => {
    page = await loadPage({}, (host) => {
      insertRow(host, { mood: 5, local_date: null, created_at: "2026-12-13T23:30:00.000Z" });
    });
    expect(document.querySelector("#history .day")!.className).toBe("day has-entry");
    expect(byId("today-status").textContent).toBe("Today was: Excellent\u{1F604}");
    expect(page.host.database().prepare("SELECT local_date FROM mood_entries").get()).toEqual({
      local_date: "2026-12-14",
    });
  });

  it.each([
    ["an empty URL", { dbUrl: "" }],
    ["a URL of another scheme", { dbUrl: "postgres:moods" }],
    ["a folder that does not exist", { dbUrl: "sqlite:/nonexistent/folder/moods.db" }],
  ])(
    'with %s writes "failed to load database" and runs on without a database',
    async (_name, options) => {
      page = await loadPage(options);
      expect(page.errorMessages()).toEqual(["failed to load database"]);
      expect(document.querySelectorAll("#history .day")).toHaveLength(1);
      expect(byId("today-status").textContent).toBe("How was your day?");
      press(keys()[0]!);
      await settle();
      expect(page.errorMessages()).toEqual(["failed to load database", "database not ready"]);
    },
  );

  it('when get_db_url fails writes "failed to load database" with the error', async () => {
    page = await loadPage({}, (host) => host.fail("get_db_url", "get_db_url not found"));
    expect(page.errors.mock.calls).toEqual([["failed to load database", "get_db_url not found"]]);
    expect(page.host.callsOf("sql.open")).toEqual([]);
  });
});

describe("the sound flag", () => {
  it("follows the sound query, then every sound-toggled event", async () => {
    page = await loadPage({ soundEnabled: true });
    press(keys()[1]!);
    await settle();
    page.host.emit("sound-toggled", false);
    press(keys()[2]!);
    await settle();
    page.host.emit("sound-toggled", true);
    press(keys()[3]!);
    await settle();
    expect(page.host.clicks).toEqual([1, 3]);
  });

  it("comes from the query alone when the subscription fails", async () => {
    page = await loadPage({ soundEnabled: true }, (host) =>
      host.fail("event.listen", "operation event.listen is not allowed by the permission set"),
    );
    expect(page.errors.mock.calls).toEqual([
      [
        "failed to subscribe to window-covered",
        "operation event.listen is not allowed by the permission set",
      ],
      [
        "failed to subscribe to sound-toggled",
        "operation event.listen is not allowed by the permission set",
      ],
    ]);
    press(keys()[0]!);
    await settle();
    expect(page.host.clicks).toEqual([0]);
  });

  it("stays off when the query fails, until an event turns it on", async () => {
    page = await loadPage({ soundEnabled: true }, (host) =>
      host.fail("get_sound_enabled", "get_sound_enabled not found"),
    );
    expect(page.errors.mock.calls).toEqual([
      ["failed to get sound preference", "get_sound_enabled not found"],
    ]);
    press(keys()[0]!);
    await settle();
    expect(page.host.clicks).toEqual([]);
    page.host.emit("sound-toggled", true);
    press(keys()[4]!);
    await settle();
    expect(page.host.clicks).toEqual([4]);
  });

  it("takes an event that arrives before the query's answer, and the later answer wins", async () => {
    let release!: () => void;
    page = await loadPage({ soundEnabled: false }, (host) => {
      release = host.hold("get_sound_enabled");
    });
    page.host.emit("sound-toggled", true);
    press(keys()[0]!);
    await settle();
    expect(page.host.clicks).toEqual([0]);
    release();
    await settle();
    press(keys()[1]!);
    await settle();
    expect(page.host.clicks).toEqual([0]);
  });
});

describe("update checks", () => {
  it("start once the sound query has answered, then run every four hours", async () => {
    let release!: () => void;
    page = await loadPage({}, (host) => {
      release = host.hold("get_sound_enabled");
    });
    expect(page.host.callsOf("updater.check")).toEqual([]);
    release();
    await settle();
    expect(page.host.callsOf("updater.check")).toEqual([
      { kind: "service", name: "updater.check", args: {} },
    ]);
    await advance(14_399_999);
    expect(page.host.callsOf("updater.check")).toHaveLength(1);
    await advance(1);
    expect(page.host.callsOf("updater.check")).toHaveLength(2);
    await advance(14_400_000);
    expect(page.host.callsOf("updater.check")).toHaveLength(3);
  });

  it("that fail are written to the console and do not stop the timer", async () => {
    page = await loadPage({ updater: "missing" });
    await advance(14_400_000);
    expect(page.errors.mock.calls).toEqual([
      ["failed to check for updates", "updater.check not found"],
      ["failed to check for updates", "updater.check not found"],
    ]);
  });

  it("name the Apple target on the Apple desktop", async () => {
    Object.defineProperty(navigator, "platform", { value: "MacIntel", configurable: true });
    try {
      page = await loadPage();
      expect(page.host.callsOf("updater.check")[0]!.args).toEqual({ target: "darwin-universal" });
    } finally {
      delete (navigator as unknown as Record<string, unknown>).platform;
    }
  });
});
