// The history's export button: every day's entry, oldest day first, into a
// CSV file that the user names in the host's save dialog. Spreadsheets take
// the byte-order mark as the sign of UTF-8, so notes in any script open as
// they were written.

import { callService } from "./bridge";
import {
  dateKey,
  db,
  dbReady,
  fetchAllEntries,
  findMoodLevel,
  latestPerDay,
  type MoodEntry,
} from "./store";

const HEADER = "Date,Mood,Notes";

/** The text enclosed in double quotes, every double quote inside doubled. */
export function csvQuote(text: string): string {
  return `"${text.replaceAll('"', '""')}"`;
}

function moodField(mood: number): string {
  const level = findMoodLevel(mood);
  return level ? `${level.value}. ${level.label}` : String(mood);
}

/** The whole file: byte-order mark, header, one line per day in key order, no line feed at the end. */
function csvText(days: ReadonlyMap<string, MoodEntry>): string {
  // Plain string order: day keys with four-digit years sort as dates.
  const keys = [...days.keys()].sort();
  const lines = [HEADER];
  for (const key of keys) {
    const entry = days.get(key)!;
    lines.push(`${key},${moodField(entry.mood)},${csvQuote(entry.note ?? "")}`);
  }
  return `\u{FEFF}${lines.join("\n")}`;
}

function suggestedFileName(today: Date): string {
  return `mood-export-${dateKey(today)}.csv`;
}

export async function exportCsv(): Promise<void> {
  await dbReady;
  if (db === null) return;
  const days = latestPerDay(await fetchAllEntries());
  if (days.size === 0) return;
  const text = csvText(days);
  try {
    const path = await callService<string | null>("dialog", "save", {
      default_path: suggestedFileName(new Date()),
      filters: [{ name: "CSV", extensions: ["csv"] }],
    });
    if (path === null) return;
    await callService("fs", "write_text_file", { path, contents: text });
  } catch (error) {
    console.error("failed to export CSV", error);
  }
}

export function bindExportButton(): void {
  const button = document.getElementById("export-btn");
  if (!button) return;
  button.addEventListener("click", () => void exportCsv());
}
