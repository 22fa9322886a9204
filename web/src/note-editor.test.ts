import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  advance,
  byId,
  insertRow,
  loadPage,
  moodRows,
  settle,
  useClock,
  type LoadedPage,
} from "../test/page";

let page: LoadedPage;
let entryId: number;

beforeEach(async () => {
  useClock("2026-12-14T10:00:00+01:00");
  page = await loadPage({}, (host) => {
    entryId = insertRow(host, {
      mood: 4,
      local_date: "2026-12-14",
      created_at: "2026-12-14T08:00:00.000Z",
      note: "old",
    });
  });
});
afterEach(() => page.unload());

async function openToday(): Promise<HTMLElement> {
  document.querySelector<HTMLButtonElement>("#history .day-notes-btn")!.click();
  await settle();
  return byId("note-modal-overlay");
}

function part<T extends HTMLElement = HTMLElement>(selector: string): T {
  const element = document.querySelector<T>(`#note-modal-overlay ${selector}`);
  if (!element) throw new Error(`no ${selector} in the editor`);
  return element;
}

function type(text: string): void {
  const textarea = part<HTMLTextAreaElement>(".note-modal-textarea");
  textarea.value = text;
  textarea.dispatchEvent(new Event("input", { bubbles: true }));
}

function storedNote(): string | null {
  return moodRows(page.host).find((r) => r.id === entryId)!.note;
}

function selectedMood(): string | null {
  return part(".note-modal-mood-btn.selected").getAttribute("aria-label");
}

function failNoteSaves(when = "1"): void {
  page.host
    .database()
    .exec(
      `CREATE TRIGGER refuse_note BEFORE UPDATE OF note ON mood_entries WHEN ${when} BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END`,
    );
}

function healNoteSaves(): void {
  page.host.database().exec("DROP TRIGGER refuse_note");
}

async function pageState() {
  return (await import("./page-state")).pageState;
}

describe("opening", () => {
  it("builds the editor for the entry, outside the panel, with the text area focused", async () => {
    const overlay = await openToday();
    expect(overlay.parentElement).toBe(document.body);
    expect(overlay.className).toBe("note-overlay");
    const modal = overlay.firstElementChild!;
    expect(modal.className).toBe("note-modal");
    expect([...modal.children].map((c) => `${c.tagName}.${c.className}`)).toEqual([
      "DIV.note-modal-header",
      "DIV.note-modal-mood",
      "TEXTAREA.note-modal-textarea",
      "DIV.note-modal-count",
      "DIV.note-modal-saved",
    ]);
    expect(part(".note-modal-title").textContent).toBe("Monday, December 14, 2026");
    const close = part(".note-modal-close");
    expect([close.textContent, close.getAttribute("aria-label")]).toEqual(["\u00d7", "Close"]);
    const textarea = part<HTMLTextAreaElement>(".note-modal-textarea");
    expect([textarea.value, textarea.maxLength, textarea.placeholder]).toEqual([
      "old",
      1200,
      "Write your note...",
    ]);
    expect(document.activeElement).toBe(textarea);
    expect(part(".note-modal-count").textContent).toBe("3/1200");
    expect(part(".note-modal-saved").classList.contains("visible")).toBe(false);
    expect(
      [...document.querySelectorAll<HTMLElement>(".note-modal-mood-btn")].map((b) => [
        b.getAttribute("aria-label"),
        b.style.getPropertyValue("--accent"),
        b.querySelector(".note-modal-mood-btn-emoji")!.textContent,
        b.querySelector(".note-modal-mood-btn-label")!.textContent,
        b.classList.contains("selected"),
      ]),
    ).toEqual([
      ["Set mood: Terrible", "#833535", "\u{1F616}", "Terrible", false],
      ["Set mood: Bad", "#805530", "\u{1F615}", "Bad", false],
      ["Set mood: Okay", "#766b25", "\u{1F610}", "Okay", false],
      ["Set mood: Good", "#4a6e3c", "\u{1F642}", "Good", true],
      ["Set mood: Excellent", "#2d7249", "\u{1F604}", "Excellent", false],
    ]);
  });

  it("a second time replaces the first editor without saving or redrawing", async () => {
    await openToday();
    type("typed in the first");
    const reads = page.host.callsOf("sql.select").length;
    await openToday();
    expect(document.querySelectorAll("#note-modal-overlay")).toHaveLength(1);
    expect(page.host.callsOf("sql.select").length).toBe(reads);
    // The first editor's timer still saves its text.
    await advance(400);
    expect(storedNote()).toBe("typed in the first");
  });
});

describe("typing", () => {
  it("counts, then saves 400 ms after the last keystroke and shows the mark for 1500 ms", async () => {
    await openToday();
    type("n");
    await advance(300);
    type("no");
    await advance(399);
    expect(storedNote()).toBe("old");
    expect(part(".note-modal-count").textContent).toBe("2/1200");
    await advance(1);
    expect(storedNote()).toBe("no");
    const mark = part(".note-modal-saved");
    expect([mark.textContent, mark.classList.contains("visible")]).toEqual(["Auto-saved", true]);
    await advance(1499);
    expect(mark.classList.contains("visible")).toBe(true);
    await advance(1);
    expect(mark.classList.contains("visible")).toBe(false);
    expect((await pageState()).pendingNote).toBeNull();
  });

  it("hides the mark at the next keystroke", async () => {
    await openToday();
    type("a");
    await advance(400);
    type("ab");
    expect(part(".note-modal-saved").classList.contains("visible")).toBe(false);
  });

  it.each([
    ["plain text", "x".repeat(1200), "1200/1200"],
    ["an emoji counts as two", "\u{1F642}\u{1F642}\u{1F642}", "6/1200"],
    ["line breaks and blanks count and stay", " a\nb \n", "6/1200"],
  ])("counts %s in UTF-16 units and stores it unchanged", async (_name, text, counter) => {
    await openToday();
    type(text);
    expect(part(".note-modal-count").textContent).toBe(counter);
    await advance(400);
    expect(storedNote()).toBe(text);
  });

  it("stores the empty text when the note is deleted; the row then reads ADD NOTES", async () => {
    await openToday();
    type("");
    await advance(400);
    expect(storedNote()).toBe("");
    part(".note-modal-close").click();
    await settle();
    expect(document.querySelector("#history .day-notes-btn")!.textContent).toBe("ADD NOTES");
  });
});

describe("closing", () => {
  it("within 400 ms saves the note first, then removes the editor and redraws", async () => {
    await openToday();
    type("quick");
    part(".note-modal-close").click();
    await settle();
    expect(storedNote()).toBe("quick");
    expect(document.getElementById("note-modal-overlay")).toBeNull();
    expect(document.querySelector("#history .day-notes-btn")!.textContent).toBe("NOTES");
    // The autosave timer was stopped: nothing more is written.
    page.host.database().prepare("UPDATE mood_entries SET note = 'changed elsewhere'").run();
    await advance(400);
    expect(storedNote()).toBe("changed elsewhere");
  });

  it.each([
    ["a click on the dimmed area", () => byId("note-modal-overlay").click(), true],
    ["a click inside the box", () => part(".note-modal").click(), false],
    ["a click on the text area", () => part(".note-modal-textarea").click(), false],
    ["Escape", () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })), true],
    [
      "another key",
      () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" })),
      false,
    ],
  ])("by %s: %s", async (_name, act, closes) => {
    await openToday();
    type("by the way");
    act();
    await settle();
    expect(document.getElementById("note-modal-overlay") === null).toBe(closes);
    if (closes) expect(storedNote()).toBe("by the way");
  });

  it("Escape with no editor open does nothing", async () => {
    const reads = page.host.callsOf("sql.select").length;
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    await settle();
    expect(page.host.callsOf("sql.select").length).toBe(reads);
  });
});

describe("the mood buttons", () => {
  it("move the selection at once, click, save the mood and show the mark for 1500 ms", async () => {
    await openToday();
    document.querySelectorAll<HTMLButtonElement>(".note-modal-mood-btn")[0]!.click();
    expect(selectedMood()).toBe("Set mood: Terrible");
    await settle();
    expect(page.host.clicks).toEqual([0]);
    expect(moodRows(page.host)[0]!.mood).toBe(1);
    expect(part(".note-modal-saved").classList.contains("visible")).toBe(true);
    await advance(1500);
    expect(part(".note-modal-saved").classList.contains("visible")).toBe(false);
    // The history waits for the editor to close.
    expect(document.querySelector("#history .day-label")!.textContent).toBe("Good");
  });

  it("of the current mood do nothing", async () => {
    await openToday();
    const executes = page.host.callsOf("sql.execute").length;
    document.querySelectorAll<HTMLButtonElement>(".note-modal-mood-btn")[3]!.click();
    await settle();
    expect(page.host.clicks).toEqual([]);
    expect(page.host.callsOf("sql.execute").length).toBe(executes);
    expect(part(".note-modal-saved").classList.contains("visible")).toBe(false);
  });
});

describe("a note whose save fails", () => {
  it("is saved again by the next close after a failed autosave", async () => {
    await openToday();
    failNoteSaves();
    type("do not lose me");
    await advance(400);
    expect(storedNote()).toBe("old");
    expect(part(".note-modal-saved").classList.contains("visible")).toBe(false);
    expect((await pageState()).pendingNote).toEqual({ entryId, value: "do not lose me" });

    healNoteSaves();
    part(".note-modal-close").click();
    await settle();
    expect(storedNote()).toBe("do not lose me");
    expect(document.getElementById("note-modal-overlay")).toBeNull();
  });

  /** Types while every note save fails and closes once: the editor stays. */
  async function closeOnceWhileSavesFail(): Promise<void> {
    await openToday();
    failNoteSaves();
    type("closing text");
    part(".note-modal-close").click();
    await settle();
    expect(document.getElementById("note-modal-overlay")).not.toBeNull();
  }

  it("keeps the editor open when the closing save fails, and the next close saves it", async () => {
    await closeOnceWhileSavesFail();
    expect(storedNote()).toBe("old");

    healNoteSaves();
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    await settle();
    expect(storedNote()).toBe("closing text");
    expect(document.getElementById("note-modal-overlay")).toBeNull();
  });

  it("closes on the second failed close, after trying the save once more", async () => {
    await closeOnceWhileSavesFail();
    expect((await pageState()).pendingNote).toEqual({ entryId, value: "closing text" });

    const executes = page.host.callsOf("sql.execute").length;
    const reads = page.host.callsOf("sql.select").length;
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    await settle();
    expect(page.host.callsOf("sql.execute").length).toBe(executes + 1);
    expect(document.getElementById("note-modal-overlay")).toBeNull();
    expect(storedNote()).toBe("old");
    expect((await pageState()).pendingNote).toBeNull();
    // Closed as any close is: the history is read and drawn again.
    expect(page.host.callsOf("sql.select").length).toBe(reads + 1);
    expect(page.errorMessages()).toEqual(["failed to save note", "failed to save note"]);
  });

  it.each([
    ["an autosave", "note", () => type("lost"), () => advance(400), "failed to save note"],
    [
      "a mood",
      "mood",
      () => document.querySelectorAll<HTMLButtonElement>(".note-modal-mood-btn")[0]!.click(),
      settle,
      "failed to set mood",
    ],
  ])("writes a failed save of %s to the console", async (_name, column, act, wait, message) => {
    await openToday();
    page.host
      .database()
      .exec(
        `CREATE TRIGGER refuse BEFORE UPDATE OF ${column} ON mood_entries BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END`,
      );
    act();
    await wait();
    expect(page.errors.mock.calls).toEqual([[message, "disk I/O error"]]);
    expect(part(".note-modal-saved").classList.contains("visible")).toBe(false);
  });

  it("does not push aside newer typing made while it was on its way", async () => {
    await openToday();
    failNoteSaves();
    type("first");
    const release = page.host.hold("sql.execute");
    await advance(400);
    type("first and more");
    release();
    await settle();
    expect((await pageState()).pendingNote).toEqual({ entryId, value: "first and more" });
    healNoteSaves();
    await advance(400);
    expect(storedNote()).toBe("first and more");
  });

  it("is not put back over a newer note that was saved", async () => {
    await openToday();
    failNoteSaves("new.note = 'a'");
    const release = page.host.hold("sql.execute");
    type("a");
    await advance(400);
    type("ab");
    await advance(400);
    release();
    await settle();
    expect(storedNote()).toBe("ab");
    expect((await pageState()).pendingNote).toBeNull();
    part(".note-modal-close").click();
    await settle();
    expect(storedNote()).toBe("ab");
  });
});
