// The history below the keypad: a list of days or a Monday-first week grid.
// Each drawing starts from the day map alone and replaces what was there.
//
// Ten years of history are thousands of rows, all rebuilt at every refresh,
// so a row costs little: it is cloned from a template of its kind (rows hold
// no user text), each distinct date text is formatted once per drawing, and
// one listener on the history serves every row's click.

import { monthDayText, weekdayText, type DayText } from "./date-texts";
import { element } from "./dom";
import { walkHistory, type HistoryDay } from "./history-days";
import { displayNearView, type HistoryLines } from "./history-window";
import { dateKey, findMoodLevel, type MoodEntry, type MoodLevel } from "./store";

/** What a click on a day asks for: open it, creating its entry when it has none. */
export type OpenDay = (key: string, entry: MoodEntry | undefined) => void;

const WEEKDAY_HEADERS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];

function notesButtonFace(entry: MoodEntry | undefined): { text: string; label: string } {
  if (!entry) return { text: "ADD MOOD", label: "Add mood" };
  if (entry.note === null || entry.note === "") return { text: "ADD NOTES", label: "Add note" };
  return { text: "NOTES", label: "View note" };
}

// Rows and cells are cloned from templates that already carry everything a
// day's kind sets: classes, the accent, emoji, label and button. Clones of one
// template share its attributes, inline accent included, so the engine
// resolves the style of a thousand alike rows about as fast as of one; an
// accent set on each clone would make every row's style its own.
const listRowTemplates = new Map<string, HTMLDivElement>();
const gridCellTemplates = new Map<string, HTMLDivElement>();

function withAccent<E extends HTMLElement>(created: E, level: MoodLevel | undefined): E {
  if (level) created.setAttribute("style", `--accent: ${level.color}`);
  return created;
}

/** Rows of one kind are cloned from one template, so they are drawn alike. */
function listRowKind(entry: MoodEntry | undefined, level: MoodLevel | undefined): string {
  return `${notesButtonFace(entry).text}|${level?.value ?? ""}`;
}

function newListRow(entry: MoodEntry | undefined, level: MoodLevel | undefined): HTMLDivElement {
  const face = notesButtonFace(entry);
  const kind = listRowKind(entry, level);
  let template = listRowTemplates.get(kind);
  if (!template) {
    template = withAccent(element("div", entry ? "day has-entry" : "day empty"), level);
    const dateBlock = element("span", "day-date");
    dateBlock.append(element("span", "day-date-name"), element("span", "day-date-num"));
    const button = element("button", "day-notes-btn", face.text);
    button.setAttribute("aria-label", face.label);
    template.append(
      dateBlock,
      cellWith("day-emoji", level?.emoji),
      cellWith("day-label", level?.label),
      button,
    );
    listRowTemplates.set(kind, template);
  }
  return template.cloneNode(true) as HTMLDivElement;
}

function newGridCell(entry: MoodEntry | undefined, level: MoodLevel | undefined): HTMLDivElement {
  const kind = `${entry ? "entry" : "empty"}|${level?.value ?? ""}`;
  let template = gridCellTemplates.get(kind);
  if (!template) {
    template = withAccent(element("div", entry ? "grid-cell has-entry" : "grid-cell"), level);
    template.append(cellWith("grid-cell-emoji", level?.emoji), element("span", "grid-cell-date"));
    gridCellTemplates.set(kind, template);
  }
  return template.cloneNode(true) as HTMLDivElement;
}

/** A span of the class holding the text; no text node when there is none. */
function cellWith(className: string, text: string | undefined): HTMLSpanElement {
  return text ? element("span", className, text) : element("span", className);
}

/** Sets the text of an empty cell of a cloned row; an empty text adds nothing. */
function fill(cell: Element, text: string): void {
  if (text !== "") cell.textContent = text;
}

// What each drawn row or cell opens, found from the clicked element by one
// listener on the history instead of a listener per row.
let dayOf = new WeakMap<Element, { key: string; entry: MoodEntry | undefined }>();
let openDayHandler: OpenDay | undefined;
let delegatedHistory: HTMLElement | undefined;

function listenForDayClicks(history: HTMLElement): void {
  if (delegatedHistory === history) return;
  delegatedHistory = history;
  history.addEventListener("click", (event) => {
    const target = event.target;
    if (!(target instanceof Element)) return;
    const opener = target.closest(".day-notes-btn, .grid-cell");
    const day = opener && history.contains(opener) ? dayOf.get(opener) : undefined;
    if (day && openDayHandler) openDayHandler(day.key, day.entry);
  });
}

interface ListFormats {
  weekday: DayText;
  monthDay: DayText;
}

/** A day's row, its two date texts (the weekday's and the date's) and its template's kind. */
function buildListRow(
  day: HistoryDay,
  entry: MoodEntry | undefined,
  isToday: boolean,
  formats: ListFormats,
): { row: HTMLDivElement; dateTexts: HTMLElement[]; kind: string } {
  const level = entry ? findMoodLevel(entry.mood) : undefined;
  const row = newListRow(entry, level);
  const dateBlock = row.firstElementChild!;
  const weekday = dateBlock.firstElementChild as HTMLElement;
  const date = dateBlock.lastElementChild as HTMLElement;
  const dateText = formats.monthDay(day.date);
  fill(weekday, formats.weekday(day.date));
  fill(date, isToday ? `${dateText} \u00b7` : dateText);
  dayOf.set(row.lastElementChild!, { key: day.key, entry });
  return { row, dateTexts: [weekday, date], kind: listRowKind(entry, level) };
}

/** What a drawing assembles: its content, and that content's lines as the history window takes them. */
interface Drawn {
  content: Node;
  lines: HistoryLines;
}

/**
 * Replaces the whole history with what `build` assembles off the page, in
 * one step, scrolls back to the top and displays the lines near the view.
 */
function drawHistory(
  gridMode: boolean,
  openDay: OpenDay,
  build: (todayKey: string) => Drawn,
): void {
  const history = document.getElementById("history");
  if (!history) return;
  listenForDayClicks(history);
  openDayHandler = openDay;
  dayOf = new WeakMap();
  history.replaceChildren();
  history.classList.toggle("grid-mode", gridMode);
  // Scrolled while empty: scrolling lays the history out at once, and laid
  // out now it is nothing, where after the append it would be every line.
  history.scrollTop = 0;
  const drawn = build(dateKey(new Date()));
  history.append(drawn.content);
  displayNearView(history, drawn.lines);
}

export function renderHistoryList(days: Map<string, MoodEntry>, openDay: OpenDay): void {
  drawHistory(false, openDay, (todayKey) => {
    const formats: ListFormats = {
      weekday: weekdayText({ weekday: "short" }),
      monthDay: monthDayText({ month: "short", day: "numeric" }),
    };
    const rows = document.createDocumentFragment();
    const elements: HTMLElement[][] = [];
    const texts: HTMLElement[][] = [];
    const kinds: string[] = [];
    for (const day of walkHistory(days)) {
      const entry = days.get(day.key);
      const { row, dateTexts, kind } = buildListRow(day, entry, day.key === todayKey, formats);
      rows.append(row);
      elements.push([row]);
      texts.push(dateTexts);
      kinds.push(kind);
    }
    // A row is as high as its template and its two date texts make it.
    const kindOf = (line: number, heights: readonly number[]) =>
      `${kinds[line]}|${heights.join("|")}`;
    return { content: rows, lines: { elements, texts, kindOf } };
  });
}

/** Monday 0 … Sunday 6. */
function weekdayIndex(date: Date): number {
  return (date.getDay() + 6) % 7;
}

function buildGridCell(
  day: HistoryDay,
  entry: MoodEntry | undefined,
  isToday: boolean,
  dayMonth: DayText,
): HTMLDivElement {
  const level = entry ? findMoodLevel(entry.mood) : undefined;
  const cell = newGridCell(entry, level);
  if (isToday) cell.className = entry ? "grid-cell today has-entry" : "grid-cell today";
  fill(cell.lastElementChild!, dayMonth(day.date));
  dayOf.set(cell, { key: day.key, entry });
  return cell;
}

export function renderHistoryGrid(days: Map<string, MoodEntry>, openDay: OpenDay): void {
  drawHistory(true, openDay, (todayKey) => buildGrid(days, todayKey));
}

function buildGrid(days: Map<string, MoodEntry>, todayKey: string): Drawn {
  const oldestFirst = walkHistory(days).reverse();
  const dayMonth = monthDayText({ day: "2-digit", month: "short" });
  const grid = element("div", "history-grid");
  for (const name of WEEKDAY_HEADERS) grid.append(element("div", "grid-header", name));
  // A week is a line; its height is that of its tallest cell, and a cell's
  // follows from whether it shows an emoji (only a day with a known mood
  // does) and from its date text's height. The first week may start with
  // pads, which have neither.
  const elements: HTMLElement[][] = [];
  const texts: HTMLElement[][] = [];
  const withEmoji: boolean[][] = [];
  const place = (cell: HTMLElement, date: HTMLElement | undefined, showsEmoji: boolean) => {
    if (elements.length === 0 || elements.at(-1)!.length === 7) {
      elements.push([]);
      texts.push([]);
      withEmoji.push([]);
    }
    elements.at(-1)!.push(cell);
    if (date) {
      texts.at(-1)!.push(date);
      withEmoji.at(-1)!.push(showsEmoji);
    }
    grid.append(cell);
  };
  const padCount = weekdayIndex(oldestFirst[0]!.date);
  for (let i = 0; i < padCount; i += 1) place(element("div", "grid-cell pad"), undefined, false);
  for (const day of oldestFirst) {
    const entry = days.get(day.key);
    const showsEmoji = entry !== undefined && findMoodLevel(entry.mood) !== undefined;
    const cell = buildGridCell(day, entry, day.key === todayKey, dayMonth);
    place(cell, cell.lastElementChild as HTMLElement, showsEmoji);
  }
  // A taller date text makes a taller cell, so a week's height follows from
  // its tallest date text among cells with an emoji and among those without.
  const kindOf = (line: number, heights: readonly number[]) => {
    let emojiCells = 0;
    let plainCells = 0;
    heights.forEach((height, j) => {
      if (withEmoji[line]![j]) emojiCells = Math.max(emojiCells, height);
      else plainCells = Math.max(plainCells, height);
    });
    const pads = elements[line]!.length > texts[line]!.length ? "pads" : "";
    return `${emojiCells}|${plainCells}|${pads}`;
  };
  return { content: grid, lines: { elements, texts, kindOf } };
}
