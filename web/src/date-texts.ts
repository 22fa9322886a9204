// The date texts of the history's lines, each distinct text formatted once
// per drawing and reused by every line that shows it.

/** Gives a date's text in the web view's default locale, as the history shows it. */
export type DayText = (date: Date) => string;

// Calendars whose months and days are the Gregorian ones, so that a day's
// month-and-day text does not depend on its year. In any other calendar
// (Persian, Islamic, Hebrew, ...) the same Gregorian day falls on different
// dates from year to year.
const GREGORIAN_MONTHS = new Set(["gregory", "iso8601", "buddhist", "japanese", "roc"]);

/**
 * A formatter that formats each distinct text once and reuses it: ten years
 * of days have seven weekday texts and at most 366 month-and-day texts.
 * `sameText` gives dates that show the same text the same number.
 */
function reusingFormatter(format: Intl.DateTimeFormat, sameText: (date: Date) => number): DayText {
  const texts = new Map<number, string>();
  return (date) => {
    const key = sameText(date);
    let text = texts.get(key);
    if (text === undefined) {
      text = format.format(date);
      texts.set(key, text);
    }
    return text;
  };
}

/** The weekday's text: one of seven in every calendar. */
export function weekdayText(options: Intl.DateTimeFormatOptions): DayText {
  return reusingFormatter(new Intl.DateTimeFormat(undefined, options), (date) => date.getDay());
}

/** A text of month and day (no year), formatted once per calendar day of the year. */
export function monthDayText(options: Intl.DateTimeFormatOptions): DayText {
  const format = new Intl.DateTimeFormat(undefined, options);
  const yearless = GREGORIAN_MONTHS.has(format.resolvedOptions().calendar);
  return reusingFormatter(
    format,
    (date) => (yearless ? 0 : date.getFullYear() * 512) + date.getMonth() * 32 + date.getDate(),
  );
}
