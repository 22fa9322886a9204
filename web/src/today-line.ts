// The line above the keys that reports today's mood or asks for it.

import { element } from "./dom";
import { dateKey, findMoodLevel, type MoodEntry } from "./store";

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
