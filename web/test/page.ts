// Loads the real page (its markup and its entry script) against a test host,
// the way the web view loads it: markup first, then the module script.

import { readFileSync } from "node:fs";
import { fileURLToPath, URL as FileUrl } from "node:url";
import { vi, type MockInstance } from "vitest";
import type { MoodEntry } from "../src/store";
import { TestHost, type TestHostOptions } from "./test-host";

const markup = readFileSync(fileURLToPath(new FileUrl("../index.html", import.meta.url)), "utf8");
const bodyMarkup = /<body>([\s\S]*)<\/body>/.exec(markup)?.[1] ?? "";

/** Fake timers for the page's timers and clock; the host's answers still flow. */
export function useClock(localTime: string): void {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"],
  });
  vi.setSystemTime(new Date(localTime));
}

/** Lets every answer already on its way reach the page. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 3; i += 1) await new Promise<void>((resolve) => setImmediate(resolve));
}

/** Moves the fake clock on and lets what the timers started finish. */
export async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

export function resetDocument(): void {
  document.documentElement.className = "";
  document.body.innerHTML = bodyMarkup;
}

export interface LoadedPage {
  host: TestHost;
  /** Takes the page away: its document listeners, its host, its timers. */
  unload(): void;
  errors: MockInstance<typeof console.error>;
  /** The console.error calls as [message, ...details]. */
  errorMessages(): string[];
}

/**
 * Starts a fresh copy of the page's script. `before` runs once the host is
 * in place and before the script loads (fixtures, stored values).
 */
export async function loadPage(
  options: TestHostOptions = {},
  before?: (host: TestHost) => void,
): Promise<LoadedPage> {
  vi.resetModules();
  resetDocument();
  const host = new TestHost(options).install();
  before?.(host);
  const errors = vi.spyOn(console, "error").mockImplementation(() => {});
  // Every test loads the script anew into the same document; the listeners
  // an earlier copy put on the document must go with it.
  const added: Parameters<typeof document.addEventListener>[] = [];
  const addEventListener = document.addEventListener;
  document.addEventListener = function (
    this: Document,
    ...args: Parameters<typeof document.addEventListener>
  ) {
    added.push(args);
    addEventListener.apply(this, args);
  };
  try {
    await import("../src/main");
  } finally {
    document.addEventListener = addEventListener;
  }
  await settle();
  return {
    host,
    errors,
    unload() {
      for (const [type, listener, options] of added)
        document.removeEventListener(type, listener, options);
      document.getElementById("note-modal-overlay")?.remove();
      host.dispose();
      localStorage.clear();
      vi.useRealTimers();
    },
    errorMessages: () => errors.mock.calls.map((call) => String(call[0])),
  };
}

export function byId<T extends HTMLElement = HTMLElement>(id: string): T {
  const element = document.getElementById(id);
  if (!element) throw new Error(`no element #${id}`);
  return element as T;
}

/** A day's entry in a day map, as the store's `latestPerDay` gives it. */
export function dayEntry(day: string, mood = 3, note: string | null = null): [string, MoodEntry] {
  return [day, { id: 1, mood, note, local_date: day, created_at: `${day}T08:00:00.000Z` }];
}

/** The flame badge with the streak on the history button, when it is drawn. */
export function streakBadge(): Element | null {
  return byId("history-toggle").querySelector(".streak-badge");
}

export function press(element: Element, button = 0): void {
  element.dispatchEvent(
    new PointerEvent("pointerdown", { button, bubbles: true, cancelable: true }),
  );
}

export function keys(): HTMLButtonElement[] {
  return [...document.querySelectorAll<HTMLButtonElement>("#keypad .key")];
}

export function moodRows(
  host: TestHost,
): { id: number; mood: number; note: string | null; local_date: string | null }[] {
  return host
    .database()
    .prepare("SELECT id, mood, note, local_date FROM mood_entries ORDER BY id")
    .all() as { id: number; mood: number; note: string | null; local_date: string | null }[];
}

/** Inserts a row as an earlier run of the program left it. */
export function insertRow(
  host: TestHost,
  row: { mood: number; local_date: string | null; created_at: string; note?: string | null },
): number {
  const info = host
    .database()
    .prepare("INSERT INTO mood_entries (mood, local_date, created_at, note) VALUES (?, ?, ?, ?)")
    .run(row.mood, row.local_date, row.created_at, row.note ?? null);
  return Number(info.lastInsertRowid);
}
