import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { advance, loadPage, settle, useClock, type LoadedPage } from "../test/page";
import type { TestHost } from "../test/test-host";

let page: LoadedPage | undefined;
const restores: (() => void)[] = [];

/** Gives a read-only property of `target` this value until the test ends. */
function pretend(target: object, property: string, value: unknown): void {
  const own = Object.getOwnPropertyDescriptor(target, property);
  Object.defineProperty(target, property, { value, configurable: true });
  restores.push(() => {
    if (own) Object.defineProperty(target, property, own);
    else delete (target as Record<string, unknown>)[property];
  });
}

function openSettings(before?: (host: TestHost) => void): Promise<LoadedPage> {
  return loadPage({ windowLabel: "settings" }, before);
}

function q<T extends HTMLElement = HTMLElement>(selector: string): T {
  const found = document.querySelector<T>(selector);
  if (!found) throw new Error(`no element ${selector}`);
  return found;
}

const rows = () => [...document.querySelectorAll<HTMLElement>(".settings-row")];
const checkboxes = () => [...document.querySelectorAll<HTMLInputElement>(".settings-toggle-input")];
const timeInput = () => q<HTMLInputElement>(".settings-time-input");

/** The body's children as class|text, the text of a row being its label's. */
function outline(): string[] {
  return [...q(".settings-body").children].map((child) => {
    const label = child.querySelector(".settings-label");
    return `${child.className}|${label ? label.textContent : child.textContent}`;
  });
}

function typeTime(value: string): void {
  timeInput().value = value;
  timeInput().dispatchEvent(new Event("input", { bubbles: true }));
}

function flip(input: HTMLInputElement): void {
  input.click();
}

beforeEach(() => useClock("2026-12-14T10:00:00+01:00"));
afterEach(() => {
  page?.unload();
  page = undefined;
  while (restores.length) restores.pop()!();
});

describe("the settings form", () => {
  it("holds three rows, one separator and the version line, in that order", async () => {
    page = await openSettings();
    const root = q(".settings-window");
    expect(root.parentElement).toBe(document.body);
    expect([...root.children].map((c) => c.className)).toEqual(["settings-body"]);
    expect(outline()).toEqual([
      "settings-row|Daily reminder",
      "settings-row|Reminder time",
      "settings-separator|",
      "settings-row|Start at Login",
      "settings-version|v0.7.4",
    ]);
    for (const index of [0, 2]) {
      const toggle = rows()[index]!.children[1]!;
      expect(toggle.tagName).toBe("LABEL");
      expect(toggle.className).toBe("settings-toggle");
      expect([...toggle.children].map((c) => `${c.tagName}.${c.className}`)).toEqual([
        "INPUT.settings-toggle-input",
        "SPAN.settings-toggle-slider",
      ]);
      expect((toggle.children[0] as HTMLInputElement).type).toBe("checkbox");
      expect(toggle.children[1]!.textContent).toBe("");
    }
    expect(rows()[1]!.children[1]!.tagName).toBe("INPUT");
    expect(timeInput().type).toBe("time");
    expect(rows()[0]!.children[0]!.tagName).toBe("SPAN");
    expect(page.host.callsOf("get_dock_enabled")).toEqual([]);
    expect(page.errorMessages()).toEqual([]);
  });

  it("on the Apple desktop adds a separator and the Dock row before the version", async () => {
    pretend(
      navigator,
      "userAgent",
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15",
    );
    page = await openSettings();
    expect(outline()).toEqual([
      "settings-row|Daily reminder",
      "settings-row|Reminder time",
      "settings-separator|",
      "settings-row|Start at Login",
      "settings-separator|",
      "settings-row|Show in Dock",
      "settings-version|v0.7.4",
    ]);
    expect(page.host.callsOf("get_dock_enabled")).toHaveLength(1);
    flip(checkboxes()[2]!);
    await settle();
    expect(page.host.callsOf("set_dock_enabled")).toEqual([
      { kind: "command", name: "set_dock_enabled", args: { enabled: true } },
    ]);
  });

  it("shows the stored values, dimming the time row while the reminder is off", async () => {
    page = await openSettings((host) => {
      host.reminder = { enabled: false, time: "08:30" };
      host.autostartEnabled = false;
    });
    expect(checkboxes().map((c) => c.checked)).toEqual([false, false]);
    expect(timeInput().value).toBe("08:30");
    expect(rows()[1]!.classList.contains("disabled")).toBe(true);
    expect(timeInput().disabled).toBe(false);

    page.unload();
    page = await openSettings();
    expect(checkboxes().map((c) => c.checked)).toEqual([true, true]);
    expect(timeInput().value).toBe("21:00");
    expect(rows()[1]!.classList.contains("disabled")).toBe(false);
  });

  it("starts with every switch off and the time empty until the answers come", async () => {
    const releases: (() => void)[] = [];
    page = await openSettings((host) => {
      releases.push(
        host.hold("get_reminder_settings"),
        host.hold("get_autostart_enabled"),
        host.hold("app.version"),
      );
    });
    expect(checkboxes().map((c) => c.checked)).toEqual([false, false]);
    expect(timeInput().value).toBe("");
    expect(rows()[1]!.classList.contains("disabled")).toBe(false);
    expect(q(".settings-version").textContent).toBe("");
    for (const release of releases) release();
    await settle();
    expect(checkboxes().map((c) => c.checked)).toEqual([true, true]);
    expect(q(".settings-version").textContent).toBe("v0.7.4");
  });

  it.each(["get_reminder_settings", "get_autostart_enabled", "app.version"])(
    "keeps its first state when %s fails, and writes nothing to the console",
    async (failing) => {
      page = await openSettings((host) => {
        host.reminder = { enabled: false, time: "08:30" };
        host.fail(failing, `${failing} not found`);
      });
      const reminderRead = failing !== "get_reminder_settings";
      expect(checkboxes()[0]!.checked).toBe(false);
      expect(timeInput().value).toBe(reminderRead ? "08:30" : "");
      expect(rows()[1]!.classList.contains("disabled")).toBe(reminderRead);
      expect(checkboxes()[1]!.checked).toBe(failing !== "get_autostart_enabled");
      expect(q(".settings-version").textContent).toBe(failing === "app.version" ? "" : "v0.7.4");
      expect(page.errorMessages()).toEqual([]);
    },
  );
});

describe("changes", () => {
  it("switching the reminder off and on sends false then true and dims the time row meanwhile", async () => {
    page = await openSettings();
    flip(checkboxes()[0]!);
    expect(rows()[1]!.classList.contains("disabled")).toBe(true);
    await settle();
    flip(checkboxes()[0]!);
    expect(rows()[1]!.classList.contains("disabled")).toBe(false);
    await settle();
    expect(page.host.callsOf("set_reminder_enabled").map((c) => c.args)).toEqual([
      { enabled: false },
      { enabled: true },
    ]);
    expect(page.host.callsOf("set_reminder_time")).toEqual([]);
    expect(page.host.reminder).toEqual({ enabled: true, time: "21:00" });
  });

  it("sends one new time 400 ms after the last edit, with the field's value then", async () => {
    page = await openSettings();
    typeTime("07:00");
    await advance(300);
    typeTime("07:45");
    await advance(399);
    expect(page.host.callsOf("set_reminder_time")).toEqual([]);
    await advance(1);
    expect(page.host.callsOf("set_reminder_time")).toEqual([
      { kind: "command", name: "set_reminder_time", args: { time: "07:45" } },
    ]);
    typeTime("");
    await advance(400);
    expect(page.host.callsOf("set_reminder_time").map((c) => c.args)).toEqual([
      { time: "07:45" },
      { time: "" },
    ]);
    expect(page.host.reminder.time).toBe("07:45");
  });

  it("sends each change of the login switch", async () => {
    page = await openSettings();
    flip(checkboxes()[1]!);
    await settle();
    flip(checkboxes()[1]!);
    await settle();
    expect(page.host.callsOf("set_autostart_enabled").map((c) => c.args)).toEqual([
      { enabled: false },
      { enabled: true },
    ]);
  });

  it("a failed write leaves the switch as the user set it", async () => {
    page = await openSettings((host) => host.fail("set_autostart_enabled", "refused"));
    flip(checkboxes()[1]!);
    await settle();
    expect(checkboxes()[1]!.checked).toBe(false);
    expect(page.errorMessages()).toEqual([]);
  });
});

describe("Escape", () => {
  it("asks the host to close the window and flushes no pending time", async () => {
    page = await openSettings();
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    await settle();
    expect(page.host.windowCalls.filter((c) => c.operation === "close")).toEqual([]);
    typeTime("06:15");
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    await settle();
    expect(page.host.windowCalls.filter((c) => c.operation === "close")).toEqual([
      { operation: "close", args: {} },
    ]);
    expect(page.host.callsOf("set_reminder_time")).toEqual([]);
  });
});

describe("the window's height", () => {
  it.each([
    ["content no taller than the window", 300, 300, 340, []],
    [
      "taller content",
      420,
      300,
      337,
      [{ operation: "set_size", args: { width: 340, height: 457 } }],
    ],
    [
      "taller content, outer height reported below the inner",
      420,
      300,
      280,
      [{ operation: "set_size", args: { width: 340, height: 420 } }],
    ],
  ])("with %s: %j content, %j inner, %j outer", async (_name, content, inner, outer, expected) => {
    pretend(document.documentElement, "scrollHeight", content);
    pretend(window, "innerHeight", inner);
    pretend(window, "outerHeight", outer);
    page = await openSettings();
    await advance(100);
    expect(page.host.windowCalls.filter((c) => c.operation === "set_size")).toEqual(expected);
    // The answers that came later do not run it again.
    await advance(1000);
    expect(page.host.windowCalls.filter((c) => c.operation === "set_size")).toEqual(expected);
  });
});

it("builds nothing of the keypad and no timers but its own", async () => {
  page = await openSettings();
  expect(document.getElementById("app")).toBeNull();
  expect(vi.getTimerCount()).toBe(0);
});
