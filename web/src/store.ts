// The mood store: the scale, day keys, and every statement the page runs
// against mood_entries. Nothing else in the page speaks SQL.

import { callService, invoke, type JsonValue } from "./bridge";
import { pageState } from "./page-state";

export interface MoodLevel {
  value: number;
  label: string;
  emoji: string;
  color: string;
}

/** One row of mood_entries as the SQL service hands it out. */
export interface MoodEntry {
  id: number;
  mood: number;
  note: string | null;
  local_date: string | null;
  created_at: string;
}

// Position in this list is the key's place on the keypad and its click number.
export const MoodScale: readonly MoodLevel[] = Object.freeze([
  { value: 1, label: "Terrible", emoji: "\u{1F616}", color: "#833535" },
  { value: 2, label: "Bad", emoji: "\u{1F615}", color: "#805530" },
  { value: 3, label: "Okay", emoji: "\u{1F610}", color: "#766b25" },
  { value: 4, label: "Good", emoji: "\u{1F642}", color: "#4a6e3c" },
  { value: 5, label: "Excellent", emoji: "\u{1F604}", color: "#2d7249" },
]);

/** The name the SQL service gave the open database, or null when none is open. */
export let db: string | null = null;

/** Settles once the attempt to open the database has finished; never rejects. */
export let dbReady: Promise<void> = Promise.resolve();

export function setDatabase(handle: string): void {
  db = handle;
}

export function setDbReady(ready: Promise<void>): void {
  dbReady = ready;
}

/**
 * Opens the mood database at the URL the program names. A failure is written
 * to the console and leaves `db` null: the page runs on without a database.
 */
export async function openDatabase(): Promise<void> {
  try {
    const url = await invoke<string>("get_db_url");
    setDatabase(await callService<string>("sql", "open", { url }));
  } catch (error) {
    console.error("failed to load database", error);
  }
}

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

/** The local calendar day of a moment, as YYYY-MM-DD. */
export function dateKey(moment: Date): string {
  return `${moment.getFullYear()}-${pad2(moment.getMonth() + 1)}-${pad2(moment.getDate())}`;
}

/** Local midnight of a day key. */
export function dayKeyToDate(key: string): Date {
  return new Date(`${key}T00:00:00`);
}

/** The level whose value is exactly this number; text "3" is not 3. */
export function findMoodLevel(value: unknown): MoodLevel | undefined {
  return MoodScale.find((level) => level.value === value);
}

/** The day an entry belongs to: its stored key, else the local day of its UTC insert time. */
function entryDay(entry: Pick<MoodEntry, "local_date" | "created_at">): string {
  return entry.local_date ?? dateKey(new Date(entry.created_at));
}

/** The first row met of each day, in the order the rows are given. */
export function latestPerDay(rows: readonly MoodEntry[]): Map<string, MoodEntry> {
  const days = new Map<string, MoodEntry>();
  for (const row of rows) {
    const day = entryDay(row);
    if (!days.has(day)) days.set(day, row);
  }
  return days;
}

function select<T>(handle: string, query: string, values: JsonValue[]): Promise<T[]> {
  return callService<T[]>("sql", "select", { db: handle, query, values });
}

async function execute(handle: string, query: string, values: JsonValue[]): Promise<void> {
  await callService("sql", "execute", { db: handle, query, values });
}

/** Today's mood from one key press: changes today's newest row, or adds one. */
export async function logMood(level: MoodLevel): Promise<void> {
  await dbReady;
  const handle = db;
  if (handle === null) {
    console.error("database not ready");
    return;
  }
  const today = dateKey(new Date());
  const rows = await select<{ id: number }>(
    handle,
    "SELECT id FROM mood_entries WHERE local_date = $1 ORDER BY created_at DESC LIMIT 1",
    [today],
  );
  const existing = rows[0];
  if (existing) {
    await execute(handle, "UPDATE mood_entries SET mood = $1 WHERE id = $2", [
      level.value,
      existing.id,
    ]);
  } else {
    await execute(handle, "INSERT INTO mood_entries (mood, local_date) VALUES ($1, $2)", [
      level.value,
      today,
    ]);
  }
}

/** Adds an entry for a day that has none and answers that day's newest row. */
export async function createEntryForDay(day: string, mood = 3): Promise<MoodEntry | undefined> {
  await dbReady;
  const handle = db;
  if (handle === null) return undefined;
  await execute(handle, "INSERT INTO mood_entries (mood, local_date) VALUES ($1, $2)", [mood, day]);
  const rows = await select<MoodEntry>(
    handle,
    "SELECT id, mood, note, local_date, created_at FROM mood_entries WHERE local_date = $1 ORDER BY created_at DESC LIMIT 1",
    [day],
  );
  return rows[0];
}

/** Every row, newest insert first. */
export async function fetchAllEntries(): Promise<MoodEntry[]> {
  await dbReady;
  const handle = db;
  if (handle === null) return [];
  return select<MoodEntry>(
    handle,
    "SELECT id, mood, note, local_date, created_at FROM mood_entries ORDER BY created_at DESC",
    [],
  );
}

/** The newest row of each day, newest day first; the database picks them. */
export async function fetchLatestPerDay(): Promise<MoodEntry[]> {
  await dbReady;
  const handle = db;
  if (handle === null) return [];
  return select<MoodEntry>(
    handle,
    "SELECT id, mood, note, local_date, created_at FROM (SELECT id, mood, note, local_date, created_at, ROW_NUMBER() OVER (PARTITION BY local_date ORDER BY created_at DESC) AS rn FROM mood_entries) WHERE rn = 1 ORDER BY local_date DESC",
    [],
  );
}

/**
 * Gives rows written before day keys were stored the key of their insert
 * time in the local calendar. One update at a time and no transaction: a
 * failure leaves the rest for the next start.
 */
export async function backfillLocalDates(): Promise<void> {
  const handle = db;
  if (handle === null) return;
  const rows = await select<{ id: number; created_at: string }>(
    handle,
    "SELECT id, created_at FROM mood_entries WHERE local_date IS NULL",
    [],
  );
  for (const row of rows) {
    await execute(handle, "UPDATE mood_entries SET local_date = $1 WHERE id = $2", [
      dateKey(new Date(row.created_at)),
      row.id,
    ]);
  }
}

export async function setMood(entryId: number, mood: number): Promise<void> {
  await dbReady;
  const handle = db;
  if (handle === null) return;
  await execute(handle, "UPDATE mood_entries SET mood = $1 WHERE id = $2", [mood, entryId]);
}

/** Stores a note as typed; the empty text stays the empty text. */
export async function saveNote(entryId: number, note: string): Promise<void> {
  await dbReady;
  const handle = db;
  if (handle === null) return;
  pageState.pendingNote = null;
  await execute(handle, "UPDATE mood_entries SET note = $1 WHERE id = $2", [note, entryId]);
}
