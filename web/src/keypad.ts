// The five mood keys, the today line above them, and the refresh cycle that
// redraws everything drawn from the day map after each change.

import { invoke } from "./bridge";
import { element } from "./dom";
import { renderHistoryGrid, renderHistoryList, renderStreakBadge } from "./history";
import { pageState } from "./page-state";
import {
  MoodScale,
  dateKey,
  fetchLatestPerDay,
  findMoodLevel,
  latestPerDay,
  logMood,
  type MoodEntry,
  type MoodLevel,
} from "./store";

const PRESSED_MS = 120;

/** Asks the native click player for the sound of the level at this position. */
export function playClick(position: number): void {
  if (!pageState.soundEnabled) return;
  invoke("play_click_sound", { index: position }).catch((error: unknown) => {
    console.error("failed to play click sound", error);
  });
}

function replayLoggedFlash(key: HTMLElement): void {
  key.classList.remove("logged");
  // Reading the laid-out width makes the engine apply the removal, so adding
  // the class again restarts the flash animation.
  void key.offsetWidth;
  key.classList.add("logged");
}

function pressKey(key: HTMLButtonElement, level: MoodLevel, position: number): void {
  playClick(position);
  key.classList.add("pressed");
  setTimeout(() => key.classList.remove("pressed"), PRESSED_MS);
  logMood(level).then(
    () => {
      replayLoggedFlash(key);
      void refreshHistory();
    },
    (error: unknown) => {
      console.error("failed to log mood", error);
    },
  );
}

function buildKey(level: MoodLevel, position: number): HTMLButtonElement {
  const key = element("button", "key");
  key.style.setProperty("--accent", level.color);
  key.setAttribute("aria-label", `Log mood: ${level.label}`);
  const cap = element("span", "keycap");
  cap.append(element("span", "emoji", level.emoji));
  key.append(cap);
  // A press acts on the way down, with any pointer and any button; clicks
  // and the keyboard do nothing.
  key.addEventListener("pointerdown", () => pressKey(key, level, position));
  return key;
}

export function buildKeypad(): void {
  const keypad = document.getElementById("keypad");
  if (!keypad) return;
  MoodScale.forEach((level, position) => keypad.append(buildKey(level, position)));
}

export function renderTodayStatus(days: Map<string, MoodEntry>): void {
  const line = document.getElementById("today-status");
  if (!line) return;
  const entry = days.get(dateKey(new Date()));
  const level = entry ? findMoodLevel(entry.mood) : undefined;
  if (level) {
    line.setAttribute("class", "has-mood");
    line.style.setProperty("--accent", level.color);
    line.replaceChildren(`Today was: ${level.label}`, element("span", "status-emoji", level.emoji));
  } else {
    line.setAttribute("class", "");
    line.style.removeProperty("--accent");
    line.textContent = "How was your day?";
  }
}

/** Reads the newest entry of every day and redraws history, today line and badge. */
export async function refreshHistory(): Promise<void> {
  let rows: MoodEntry[];
  try {
    rows = await fetchLatestPerDay();
  } catch (error) {
    console.error("failed to fetch mood history", error);
    return;
  }
  const days = latestPerDay(rows);
  if (pageState.viewMode === "grid") renderHistoryGrid(days);
  else renderHistoryList(days);
  renderTodayStatus(days);
  renderStreakBadge(days);
}
