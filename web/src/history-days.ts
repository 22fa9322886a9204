// The history's days, from today back to the oldest stored day, and the
// streak of days with an entry that ends today.

import { dateKey, type MoodEntry } from "./store";

const DAY_KEY_FORM = /^\d{4}-\d{2}-\d{2}$/;

export interface HistoryDay {
  key: string;
  /** Local midnight of the day. */
  date: Date;
}

function todayMidnight(): Date {
  const today = new Date();
  today.setHours(0, 0, 0, 0);
  return today;
}

/**
 * Every day from today back to the oldest stored day, newest first.
 * Only well-formed keys can be the oldest day: any other stored text would
 * compare below every real key and make the walk endless.
 */
export function walkHistory(days: Map<string, MoodEntry>): HistoryDay[] {
  let oldest: string | undefined;
  for (const key of days.keys()) {
    if (DAY_KEY_FORM.test(key) && (oldest === undefined || key < oldest)) oldest = key;
  }
  const day = todayMidnight();
  const walked: HistoryDay[] = [];
  for (;;) {
    const key = dateKey(day);
    walked.push({ key, date: new Date(day) });
    if (oldest === undefined || !(key > oldest)) return walked;
    day.setDate(day.getDate() - 1);
    day.setHours(0, 0, 0, 0);
  }
}

/** Every day key from today back to the oldest stored day, newest first. */
export function historyDays(days: Map<string, MoodEntry>): string[] {
  return walkHistory(days).map((day) => day.key);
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
