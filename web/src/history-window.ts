// Only the lines of the history near the tray's view are displayed.
//
// The web engine's every frame costs in proportion to the boxes it has laid
// out, seen or not, and the streak badge asks for a frame sixty times a
// second: ten years of rows made an idle keypad spend most of a core. So a
// drawing keeps every line in the page but displays only those within
// `NEAR_VIEW_PX` of the view; the others are `hidden`, and what they would
// take up above and below, gaps included, becomes a margin before the first
// displayed line and after the last. Each displayed line stands exactly
// where it would with every line laid out, and the scroll bar spans them
// all. (A padding on the history would not do: a flex item never shrinks
// below its padding, so the tray would grow instead of scrolling.) The
// displayed lines are laid out whole, in view or not, so that each kind's
// height can be read: a line skipped by `content-visibility` would give a
// guess instead.
//
// A line is a list row, or a week of seven grid cells. Lines of one kind
// have one height, read from a displayed line of that kind; each kind is
// displayed once while the drawing measures. Without a layout (the history
// collapsed, or no layout engine at all) nothing can be measured: the lines
// past the first few stay hidden until the history gets a size.

/** How far beyond the view lines stay displayed, in CSS pixels. */
export const NEAR_VIEW_PX = 600;

/** Lines displayed before anything is measured. */
const FIRST_LINES = 40;

/**
 * Where each line starts, from the start of the first: `tops[i]` is the
 * height of the lines before line i with a gap after each; `tops[n]` ends it.
 */
export function lineTops(heights: readonly number[], gap: number): number[] {
  const tops = new Array<number>(heights.length + 1);
  tops[0] = 0;
  for (let i = 0; i < heights.length; i += 1) tops[i + 1] = tops[i]! + heights[i]! + gap;
  return tops;
}

/** The lines [first, end) that reach into [from, to]; `tops` as `lineTops` gives them. */
export function linesBetween(
  tops: readonly number[],
  from: number,
  to: number,
): { first: number; end: number } {
  const count = tops.length - 1;
  if (count <= 0) return { first: 0, end: 0 };
  // Line i spans [tops[i], tops[i + 1]): the first line reaching below
  // `from`, up to the last one starting above `to`.
  const first = Math.min(Math.max(firstAbove(tops, from) - 1, 0), count - 1);
  const end = Math.min(Math.max(firstAbove(tops, to), first + 1), count);
  return { first, end };
}

/** The index of the first of `tops` greater than `y` (`tops.length` when none is). */
function firstAbove(tops: readonly number[], y: number): number {
  let low = 0;
  let high = tops.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (tops[middle]! > y) high = middle;
    else low = middle + 1;
  }
  return low;
}

interface Drawing {
  history: HTMLElement;
  lines: readonly (readonly HTMLElement[])[];
  kinds: readonly string[];
  /** Known once the history has been laid out with a size. */
  tops: number[] | undefined;
  first: number;
  end: number;
  /** The elements that carry the margins standing in for the lines not displayed. */
  spaced: HTMLElement[];
}

let drawing: Drawing | undefined;
let followedHistory: HTMLElement | undefined;
let sizeObserver: ResizeObserver | undefined;

/**
 * Displays only the lines of a fresh drawing that are near the view of
 * `history`, which has just been scrolled to its top. `lines[i]` are the
 * elements of line i (already in the page), `kinds[i]` its kind.
 */
export function displayNearView(
  history: HTMLElement,
  lines: readonly (readonly HTMLElement[])[],
  kinds: readonly string[],
): void {
  follow(history);
  const end = Math.min(lines.length, FIRST_LINES);
  for (let i = end; i < lines.length; i += 1) setDisplayed(lines[i]!, false);
  drawing = { history, lines, kinds, tops: undefined, first: 0, end, spaced: [] };
  update(drawing);
}

/** The first line of each kind that is not displayed, `first` to `end` being those displayed. */
function undisplayedKinds(kinds: readonly string[], first: number, end: number): number[] {
  const seen = new Set(kinds.slice(first, end));
  const samples: number[] = [];
  for (let i = 0; i < kinds.length; i += 1) {
    if (!seen.has(kinds[i]!)) {
      seen.add(kinds[i]!);
      samples.push(i);
    }
  }
  return samples;
}

function follow(history: HTMLElement): void {
  if (followedHistory === history) return;
  followedHistory = history;
  history.addEventListener(
    "scroll",
    () => {
      if (drawing?.history === history) update(drawing);
    },
    { passive: true },
  );
  // A new size of the history (its first layout, the history expanded, the
  // window resized) or a font that has come in can change the lines'
  // heights as well as what is in view: both are read again.
  const measureAgain = () => {
    if (drawing?.history !== history) return;
    drawing.tops = undefined;
    update(drawing);
  };
  if (typeof ResizeObserver === "function") {
    sizeObserver?.disconnect();
    sizeObserver = new ResizeObserver(measureAgain);
    sizeObserver.observe(history);
  }
  document.fonts?.addEventListener("loadingdone", measureAgain);
}

function setDisplayed(line: readonly HTMLElement[], displayed: boolean): void {
  for (const element of line) element.hidden = !displayed;
}

/** Margins before the first displayed line and after the last, for the lines not displayed. */
function setSkipped(state: Drawing, before: number, after: number): void {
  for (const element of state.spaced) {
    element.style.removeProperty("margin-top");
    element.style.removeProperty("margin-bottom");
  }
  state.spaced = [];
  const space = (
    line: readonly HTMLElement[],
    side: "margin-top" | "margin-bottom",
    px: number,
  ) => {
    if (px <= 0) return;
    for (const element of line) element.style.setProperty(side, `${px}px`);
    state.spaced.push(...line);
  };
  space(state.lines[state.first]!, "margin-top", before);
  space(state.lines[state.end - 1]!, "margin-bottom", after);
}

/**
 * A line's height: the smallest of its elements' (a grid cell under the
 * pointer is drawn grown, the others have the week's height).
 */
function lineHeight(line: readonly HTMLElement[]): number {
  let height = Infinity;
  for (const element of line) {
    if (!element.hidden) height = Math.min(height, element.getBoundingClientRect().height);
  }
  return height;
}

/**
 * Reads each kind's height, displaying for that moment one line of each
 * kind that is not displayed, then displays only the lines near the view.
 * Without a layout to read, the lines displayed stay as they are.
 */
function measure(state: Drawing): void {
  const samples = undisplayedKinds(state.kinds, state.first, state.end);
  for (const i of samples) setDisplayed(state.lines[i]!, true);
  const heightOfKind = new Map<string, number>();
  for (const i of [...samples, ...range(state.first, state.end)]) {
    const kind = state.kinds[i]!;
    if (heightOfKind.has(kind)) continue;
    const height = lineHeight(state.lines[i]!);
    if (height > 0 && Number.isFinite(height)) heightOfKind.set(kind, height);
  }
  const gap = parseFloat(getComputedStyle(state.lines[0]![0]!.parentElement!).rowGap) || 0;
  for (const i of samples) setDisplayed(state.lines[i]!, false);
  if (heightOfKind.size < new Set(state.kinds).size) return;
  const tops = lineTops(
    state.kinds.map((kind) => heightOfKind.get(kind)!),
    gap,
  );
  state.tops = tops;
  setSkipped(state, tops[state.first]!, tops[state.lines.length]! - tops[state.end]!);
  update(state, true);
}

function* range(from: number, to: number): Generator<number> {
  for (let i = from; i < to; i += 1) yield i;
}

/**
 * Displays the lines near the view once the view has come within half of
 * `NEAR_VIEW_PX` of the edge of those displayed, or at once when `now`.
 */
function update(state: Drawing, now = false): void {
  if (state.history.clientHeight === 0) return;
  if (!state.tops) {
    measure(state);
    return;
  }
  const tops = state.tops;
  const count = state.lines.length;
  const view = state.history.scrollTop - linesOrigin(state, tops);
  const height = state.history.clientHeight;
  const comfortable =
    (state.first === 0 || view - NEAR_VIEW_PX / 2 >= tops[state.first]!) &&
    (state.end === count || view + height + NEAR_VIEW_PX / 2 <= tops[state.end]!);
  if (comfortable && !now) return;
  const wanted = linesBetween(tops, view - NEAR_VIEW_PX, view + height + NEAR_VIEW_PX);
  for (let i = state.first; i < state.end; i += 1) {
    if (i < wanted.first || i >= wanted.end) setDisplayed(state.lines[i]!, false);
  }
  for (let i = wanted.first; i < wanted.end; i += 1) {
    if (i < state.first || i >= state.end) setDisplayed(state.lines[i]!, true);
  }
  state.first = wanted.first;
  state.end = wanted.end;
  setSkipped(state, tops[wanted.first]!, tops[count]! - tops[wanted.end]!);
}

/**
 * Where line 0 would start in the history's scrolled content: the first
 * displayed line's place, less what is skipped before it. A grid cell under
 * the pointer is drawn grown about its centre, so the line's lowest top is
 * its own.
 */
function linesOrigin(state: Drawing, tops: readonly number[]): number {
  let lineTop = -Infinity;
  for (const element of state.lines[state.first]!) {
    if (!element.hidden) lineTop = Math.max(lineTop, element.getBoundingClientRect().top);
  }
  const historyTop = state.history.getBoundingClientRect().top + state.history.clientTop;
  return lineTop - historyTop + state.history.scrollTop - tops[state.first]!;
}
