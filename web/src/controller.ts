// The keypad page's refresh cycle and the way into a day: reads the store,
// hands the day map to the views and wires the views to one another, so no
// view needs to know another.

import { renderHistoryGrid, renderHistoryList } from "./history-list-and-grid";
import { openNoteModal } from "./note-editor";
import { pageState } from "./page-state";
import { renderStreakBadge } from "./streak-badge";
import { renderTodayStatus } from "./today-line";
import {
  createEntryForDay,
  dayKeyToDate,
  fetchLatestPerDay,
  latestPerDay,
  type MoodEntry,
} from "./store";

/** Opens the day in the note editor; an empty day first gets the mood "Okay". */
async function openDay(key: string, entry: MoodEntry | undefined): Promise<void> {
  const date = dayKeyToDate(key);
  const opened = entry ?? (await createEntryForDay(key));
  if (opened) openNoteModal(opened, date, () => void refreshHistory());
}

function openDayFromHistory(key: string, entry: MoodEntry | undefined): void {
  void openDay(key, entry);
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
  if (pageState.viewMode === "grid") renderHistoryGrid(days, openDayFromHistory);
  else renderHistoryList(days, openDayFromHistory);
  renderTodayStatus(days);
  renderStreakBadge(days);
}
