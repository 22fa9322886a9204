// The history below the keypad (a list of days or a Monday-first week grid)
// and the flame badge with the streak on the history button. Each drawing
// starts from the day map alone and replaces what was there.

import { element } from "./dom";
import { openNoteModal } from "./note-editor";
import { createEntryForDay, dateKey, dayKeyToDate, findMoodLevel, type MoodEntry } from "./store";

const SVG_NS = "http://www.w3.org/2000/svg";
const WEEKDAY_HEADERS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];
const DAY_KEY_FORM = /^\d{4}-\d{2}-\d{2}$/;

function todayMidnight(): Date {
  const today = new Date();
  today.setHours(0, 0, 0, 0);
  return today;
}

/**
 * Every day key from today back to the oldest stored day, newest first.
 * Only well-formed keys can be the oldest day: any other stored text would
 * compare below every real key and make the walk endless.
 */
export function historyDays(days: Map<string, MoodEntry>): string[] {
  const wellFormed = [...days.keys()].filter((key) => DAY_KEY_FORM.test(key));
  const day = todayMidnight();
  if (wellFormed.length === 0) return [dateKey(day)];
  const oldest = wellFormed.reduce((a, b) => (b < a ? b : a));
  const keys: string[] = [];
  for (;;) {
    const key = dateKey(day);
    keys.push(key);
    if (!(key > oldest)) return keys;
    day.setDate(day.getDate() - 1);
  }
}

/** Consecutive days with an entry, ending today; 0 when today has none. */
export function computeStreak(days: Map<string, MoodEntry>): number {
  const day = todayMidnight();
  let streak = 0;
  while (days.has(dateKey(day))) {
    streak += 1;
    day.setDate(day.getDate() - 1);
  }
  return streak;
}

/** Opens the day in the note editor; an empty day first gets the mood "Okay". */
async function openDay(key: string, entry: MoodEntry | undefined): Promise<void> {
  const date = dayKeyToDate(key);
  if (entry) {
    openNoteModal(entry, date);
    return;
  }
  const created = await createEntryForDay(key);
  if (created) openNoteModal(created, date);
}

function notesButtonFace(entry: MoodEntry | undefined): { text: string; label: string } {
  if (!entry) return { text: "ADD MOOD", label: "Add mood" };
  if (entry.note === null || entry.note === "") return { text: "ADD NOTES", label: "Add note" };
  return { text: "NOTES", label: "View note" };
}

function buildListRow(key: string, entry: MoodEntry | undefined, todayKey: string): HTMLDivElement {
  const level = entry ? findMoodLevel(entry.mood) : undefined;
  const date = dayKeyToDate(key);
  const row = element("div", entry ? "day has-entry" : "day empty");
  if (level) row.style.setProperty("--accent", level.color);

  const dateBlock = element("span", "day-date");
  const dateText = date.toLocaleDateString(undefined, { month: "short", day: "numeric" });
  dateBlock.append(
    element("span", "day-date-name", date.toLocaleDateString(undefined, { weekday: "short" })),
    element("span", "day-date-num", key === todayKey ? `${dateText} \u00b7` : dateText),
  );

  const face = notesButtonFace(entry);
  const button = element("button", "day-notes-btn", face.text);
  button.setAttribute("aria-label", face.label);
  button.addEventListener("click", () => void openDay(key, entry));

  row.append(
    dateBlock,
    element("span", "day-emoji", level?.emoji ?? ""),
    element("span", "day-label", level?.label ?? ""),
    button,
  );
  return row;
}

/**
 * Replaces the whole history with what `build` assembles off the page, in
 * one step, and scrolls back to the top.
 */
function drawHistory(gridMode: boolean, build: (todayKey: string) => Node): void {
  const history = document.getElementById("history");
  if (!history) return;
  history.replaceChildren();
  history.classList.toggle("grid-mode", gridMode);
  history.append(build(dateKey(new Date())));
  history.scrollTop = 0;
}

export function renderHistoryList(days: Map<string, MoodEntry>): void {
  drawHistory(false, (todayKey) => {
    const rows = document.createDocumentFragment();
    for (const key of historyDays(days)) rows.append(buildListRow(key, days.get(key), todayKey));
    return rows;
  });
}

/** Monday 0 … Sunday 6. */
function weekdayIndex(date: Date): number {
  return (date.getDay() + 6) % 7;
}

function buildGridCell(key: string, entry: MoodEntry | undefined, todayKey: string): HTMLDivElement {
  const level = entry ? findMoodLevel(entry.mood) : undefined;
  const cell = element("div", "grid-cell");
  if (key === todayKey) cell.classList.add("today");
  if (entry) cell.classList.add("has-entry");
  if (level) cell.style.setProperty("--accent", level.color);
  const date = dayKeyToDate(key).toLocaleDateString(undefined, { day: "2-digit", month: "short" });
  cell.append(element("span", "grid-cell-emoji", level?.emoji ?? ""), element("span", "grid-cell-date", date));
  cell.addEventListener("click", () => void openDay(key, entry));
  return cell;
}

export function renderHistoryGrid(days: Map<string, MoodEntry>): void {
  drawHistory(true, (todayKey) => buildGrid(days, todayKey));
}

function buildGrid(days: Map<string, MoodEntry>, todayKey: string): HTMLDivElement {
  const oldestFirst = historyDays(days).reverse();
  const grid = element("div", "history-grid");
  for (const name of WEEKDAY_HEADERS) grid.append(element("div", "grid-header", name));
  const padCount = weekdayIndex(dayKeyToDate(oldestFirst[0]!));
  for (let i = 0; i < padCount; i += 1) grid.append(element("div", "grid-cell pad"));
  for (const key of oldestFirst) grid.append(buildGridCell(key, days.get(key), todayKey));
  return grid;
}

function svg<K extends keyof SVGElementTagNameMap>(
  name: K,
  attributes: Record<string, string>,
): SVGElementTagNameMap[K] {
  const created = document.createElementNS(SVG_NS, name);
  for (const [attribute, value] of Object.entries(attributes)) created.setAttribute(attribute, value);
  return created;
}

function buildStreakBadge(streak: string): SVGSVGElement {
  const badge = svg("svg", {
    class: "streak-badge",
    viewBox: "0 0 35 41",
    width: "18",
    height: "21",
    "data-streak": streak,
  });
  const gradient = svg("radialGradient", { id: "flame-grad", cx: "0.5", cy: "1", r: "0.9" });
  gradient.append(
    svg("stop", { offset: "0%", "stop-color": "#ff6b35" }),
    svg("stop", { offset: "100%", "stop-color": "#d63031" }),
  );
  const defs = svg("defs", {});
  defs.append(gradient);
  const flame = svg("path", {
    d: "M10.5 16.25c-.06 0-.1 0-.14-.04-1.36-1.8-1.7-4.9-1.78-6.08-.02-.23-.28-.35-.48-.24C3.9 12.24 0 17.82 0 23.2c0 9.27 6.43 17.04 17.5 17.04 10.37 0 17.5-8 17.5-17.03C35 11.4 26.57 3.58 19.06.04c-.2-.1-.42.07-.4.28.98 6.37-.36 13.28-8.17 15.95z",
    fill: "url(#flame-grad)",
  });
  const count = svg("text", {
    x: "17.5",
    y: "29",
    "text-anchor": "middle",
    "font-size": "16",
    "font-weight": "700",
    fill: "#ffffff",
    "font-family": "'SF Mono', Menlo, Monaco, Consolas, monospace",
  });
  count.textContent = streak;
  badge.append(defs, flame, count);
  return badge;
}

export function renderStreakBadge(days: Map<string, MoodEntry>): void {
  const button = document.getElementById("history-toggle");
  if (!button) return;
  const streak = computeStreak(days);
  const badge = button.querySelector(".streak-badge");
  if (streak === 0) {
    badge?.remove();
    return;
  }
  if (badge) {
    badge.setAttribute("data-streak", String(streak));
    const count = badge.querySelector("text");
    if (count) count.textContent = String(streak);
    return;
  }
  button.append(buildStreakBadge(String(streak)));
}
