// The overlay in which one day's mood is changed and its note written. It
// saves by itself: a mood at once, a note 400 ms after the last keystroke
// and whatever is still pending when it closes.

import { playClick } from "./click";
import { element } from "./dom";
import { pageState, type PendingNote } from "./page-state";
import { MoodScale, saveNote, setMood, type MoodEntry } from "./store";

const OVERLAY_ID = "note-modal-overlay";
const NOTE_LIMIT = 1200;
const AUTOSAVE_MS = 400;
const SAVED_MARK_MS = 1500;

let noteSaveTimer: ReturnType<typeof setTimeout> | null = null;

/** The note the user typed last; a failed save only puts back this one. */
let latestTyped: PendingNote | null = null;

interface OpenEditor {
  /** Runs once the editor has gone; the page redraws the history there. */
  onClosed: () => void;
  /** A close whose save failed kept this editor open once already. */
  closeFailed: boolean;
}

const openEditors = new WeakMap<Element, OpenEditor>();

/**
 * Saves a note. When the save fails, the note becomes pending again (unless
 * newer typing took its place), so the next close or keystroke retries it
 * instead of silently losing what was typed.
 */
async function saveTypedNote(note: PendingNote): Promise<void> {
  try {
    await saveNote(note.entryId, note.value);
  } catch (error) {
    console.error("failed to save note", error);
    if (pageState.pendingNote === null && latestTyped === note) pageState.pendingNote = note;
    throw error;
  }
}

/** Stops the autosave timer and saves a pending note now. */
export async function flushPendingNote(): Promise<void> {
  if (noteSaveTimer !== null) {
    clearTimeout(noteSaveTimer);
    noteSaveTimer = null;
  }
  const pending = pageState.pendingNote;
  if (pending === null) return;
  pageState.pendingNote = null;
  await saveTypedNote(pending);
}

/**
 * Saves what is pending, then removes the editor and redraws the history.
 * The first close whose save fails keeps the editor open with the text
 * pending; the next close tries once more and closes whatever comes of it,
 * so a database that refuses every write cannot trap the user behind the
 * overlay.
 */
export async function closeNoteModal(overlay: Element): Promise<void> {
  const editor = openEditors.get(overlay);
  try {
    await flushPendingNote();
  } catch {
    if (editor && !editor.closeFailed && overlay.isConnected) {
      editor.closeFailed = true;
      return;
    }
    // The console has the failure; the text goes with the editor.
    pageState.pendingNote = null;
  }
  overlay.remove();
  openEditors.delete(overlay);
  editor?.onClosed();
}

function requestClose(overlay: Element): void {
  void closeNoteModal(overlay);
}

function showSavedMark(mark: HTMLElement): void {
  mark.textContent = "Auto-saved";
  mark.classList.add("visible");
  setTimeout(() => mark.classList.remove("visible"), SAVED_MARK_MS);
}

function formatTitle(date: Date): string {
  const weekday = date.toLocaleDateString(undefined, { weekday: "long" });
  const day = date.toLocaleDateString(undefined, {
    month: "long",
    day: "numeric",
    year: "numeric",
  });
  return `${weekday}, ${day}`;
}

function buildHeader(date: Date, overlay: Element): HTMLElement {
  const header = element("div", "note-modal-header");
  const title = element("div", "note-modal-title", formatTitle(date));
  const close = element("button", "note-modal-close", "\u00d7");
  close.setAttribute("aria-label", "Close");
  close.addEventListener("click", () => requestClose(overlay));
  header.append(title, close);
  return header;
}

/**
 * The row of mood buttons. A click on another mood clicks, marks it at once
 * and saves it; the row is drawn again around the new choice.
 */
function buildMoodRow(entry: MoodEntry, saved: HTMLElement): HTMLElement {
  const moodRow = element("div", "note-modal-mood");
  let currentMood = entry.mood;
  const buildMoodButtons = (): void => {
    const buttons = MoodScale.map((level, position) => {
      const button = element("button", "note-modal-mood-btn");
      if (level.value === currentMood) button.classList.add("selected");
      button.style.setProperty("--accent", level.color);
      button.setAttribute("aria-label", `Set mood: ${level.label}`);
      button.append(
        element("span", "note-modal-mood-btn-emoji", level.emoji),
        element("span", "note-modal-mood-btn-label", level.label),
      );
      button.addEventListener("click", () => {
        if (level.value === currentMood) return;
        playClick(position);
        currentMood = level.value;
        buildMoodButtons();
        setMood(entry.id, level.value).then(
          () => showSavedMark(saved),
          (error: unknown) => console.error("failed to set mood", error),
        );
      });
      return button;
    });
    moodRow.replaceChildren(...buttons);
  };
  buildMoodButtons();
  return moodRow;
}

/** Marks what was typed as pending and saves it once the typing pauses. */
function autosaveTyping(entry: MoodEntry, textarea: HTMLTextAreaElement, saved: HTMLElement): void {
  const typed: PendingNote = { entryId: entry.id, value: textarea.value };
  pageState.pendingNote = typed;
  latestTyped = typed;
  if (noteSaveTimer !== null) clearTimeout(noteSaveTimer);
  noteSaveTimer = setTimeout(() => {
    noteSaveTimer = null;
    const note: PendingNote = { entryId: entry.id, value: textarea.value };
    // The text saved is the one in the field now, which is what was typed last.
    if (latestTyped === typed) latestTyped = note;
    // A failed autosave shows no mark; its text is pending again for the
    // next keystroke or close, and the console has the failure.
    saveTypedNote(note).then(
      () => showSavedMark(saved),
      () => {},
    );
  }, AUTOSAVE_MS);
}

/** The note's text field and its counter, which follows every keystroke. */
function buildNoteField(
  entry: MoodEntry,
  saved: HTMLElement,
): { textarea: HTMLTextAreaElement; count: HTMLElement } {
  const textarea = element("textarea", "note-modal-textarea");
  textarea.maxLength = NOTE_LIMIT;
  textarea.placeholder = "Write your note...";
  textarea.value = entry.note ?? "";
  const count = element("div", "note-modal-count");
  const showCount = (): void => {
    count.textContent = `${textarea.value.length}/${NOTE_LIMIT}`;
  };
  showCount();
  textarea.addEventListener("input", () => {
    showCount();
    saved.classList.remove("visible");
    autosaveTyping(entry, textarea, saved);
  });
  return { textarea, count };
}

/** Opens the editor for the entry of this day; `onClosed` runs when it has closed. */
export function openNoteModal(entry: MoodEntry, date: Date, onClosed: () => void): void {
  document.getElementById(OVERLAY_ID)?.remove();

  const overlay = element("div", "note-overlay");
  overlay.id = OVERLAY_ID;
  openEditors.set(overlay, { onClosed, closeFailed: false });
  overlay.addEventListener("click", (event) => {
    if (event.target === overlay) requestClose(overlay);
  });

  const saved = element("div", "note-modal-saved", "Auto-saved");
  const header = buildHeader(date, overlay);
  const moodRow = buildMoodRow(entry, saved);
  const { textarea, count } = buildNoteField(entry, saved);

  const modal = element("div", "note-modal");
  modal.append(header, moodRow, textarea, count, saved);
  overlay.append(modal);
  document.body.append(overlay);
  textarea.focus();
}
