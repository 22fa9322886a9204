// Only the lines of the history near the tray's view are displayed.
//
// The web engine's every frame costs in proportion to the boxes it has laid
// out, seen or not, and the streak badge asks for a frame sixty times a
// second: ten years of rows made an idle keypad spend most of a core. So a
// drawing keeps every line in the page but displays only those within
// `NEAR_VIEW_PX` of the view; the others are `hidden`, and what they would
// take up, gaps included, becomes a margin before each run of displayed
// lines and after the last. Each displayed line stands exactly where it
// would with every line laid out, and the scroll bar spans them all. (A
// padding on the history would not do: a flex item never shrinks below its
// padding, so the tray would grow instead of scrolling.) The displayed lines
// are laid out whole, in view or not, so that each kind's height can be
// read: a line skipped by `content-visibility` would give a guess instead.
//
// A line is a list row, or a week of seven grid cells. Its height follows
// from what its template draws and from the heights of its date texts,
// which wrap in a narrow column in some languages ("17 THG 11" takes two
// lines where "1 THG 5" takes one). So each distinct text is measured, all
// together in a hidden box that copies the column it stands in (seven
// weekday and at most 366 month-and-day texts, however long the history),
// and kept for the drawings after; the drawing names each line's kind from
// its template and those heights, and one line of each kind is displayed
// for the moment of reading its height. Both are read again when the
// history gets a new width or a font comes in (only widths decide how a
// text wraps). Without a layout (the history collapsed, or no layout engine
// at all) nothing can be measured: the lines past the first few stay hidden
// until the history gets a size.
//
// The line holding the keyboard focus stays displayed while it holds it,
// however far the view moves from it: hiding it would make the engine drop
// the focus, and the next Tab would start again at the top of the page.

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

/**
 * Runs [start, end) of displayed lines, in order, as `[start, end]` pairs:
 * the window [first, end), and the line `kept` apart from it when it is
 * outside. Each run gets a margin for the lines hidden before it.
 */
export function displayedRuns(first: number, end: number, kept?: number): [number, number][] {
  if (kept === undefined || (kept >= first && kept < end)) return [[first, end]];
  return kept < first
    ? [
        [kept, kept + 1],
        [first, end],
      ]
    : [
        [first, end],
        [kept, kept + 1],
      ];
}

/** What a drawing hands the window: its lines, and what their heights follow from. */
export interface HistoryLines {
  /** The elements of each line, already in the page. */
  elements: readonly (readonly HTMLElement[])[];
  /** The texts of each line that may wrap, whose heights differ from line to line. */
  texts: readonly (readonly HTMLElement[])[];
  /**
   * Line i's kind, given the heights of its texts (`heights[j]` of
   * `texts[i][j]`): lines of one kind have one height.
   */
  kindOf(line: number, heights: readonly number[]): string;
}

interface Drawing {
  history: HTMLElement;
  lines: HistoryLines;
  /** `texts[i][j]`'s number among the drawing's distinct texts. */
  textIds: number[][];
  /** One text element of each distinct text, by its number. */
  textSamples: HTMLElement[];
  /** Each distinct text's class and text, by its number. */
  textKeys: string[];
  /** Known once the history has been laid out with a size. */
  tops: number[] | undefined;
  first: number;
  end: number;
  /** The line outside [first, end) kept displayed for the focus it holds. */
  kept: number | undefined;
  /** Each element's line, found once the focus is first in the history. */
  lineOfElement: Map<Element, number> | undefined;
  /** The elements that carry the margins standing in for the lines not displayed. */
  spaced: HTMLElement[];
}

let drawing: Drawing | undefined;
let followedHistory: HTMLElement | undefined;
let sizeObserver: ResizeObserver | undefined;
// The height of each text measured, by its class and text: a redraw shows
// the same texts again, and they measure alike until the history's width or
// the fonts change.
const textHeights = new Map<string, number>();

/**
 * Displays only the lines of a fresh drawing that are near the view of
 * `history`, which has just been scrolled to its top.
 */
export function displayNearView(history: HTMLElement, lines: HistoryLines): void {
  follow(history);
  const count = lines.elements.length;
  const end = Math.min(count, FIRST_LINES);
  for (let i = end; i < count; i += 1) setDisplayed(lines.elements[i]!, false);
  drawing = {
    history,
    lines,
    ...numberTexts(lines.texts),
    tops: undefined,
    first: 0,
    end,
    kept: undefined,
    lineOfElement: undefined,
    spaced: [],
  };
  update(drawing);
}

/** Numbers the distinct texts (by class and text) once per drawing. */
function numberTexts(texts: readonly (readonly HTMLElement[])[]): {
  textIds: number[][];
  textSamples: HTMLElement[];
  textKeys: string[];
} {
  const idsOfClass = new Map<string, Map<string, number>>();
  const textSamples: HTMLElement[] = [];
  const textKeys: string[] = [];
  const textIds = texts.map((line) =>
    line.map((text) => {
      const className = text.className;
      const content = text.textContent ?? "";
      let ids = idsOfClass.get(className);
      if (!ids) {
        ids = new Map();
        idsOfClass.set(className, ids);
      }
      let id = ids.get(content);
      if (id === undefined) {
        id = textSamples.length;
        ids.set(content, id);
        textSamples.push(text);
        textKeys.push(`${className}\n${content}`);
      }
      return id;
    }),
  );
  return { textIds, textSamples, textKeys };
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
  // A font that has come in, or a new width of the history (its first
  // layout, the window resized), can change the lines' heights as well as
  // what is in view: both are read again. A new height alone (the history
  // expanded to the width it had, the window made lower) changes what is
  // in view only: a text wraps by its column's width.
  const measureAgain = () => {
    textHeights.clear();
    if (drawing?.history !== history) return;
    drawing.tops = undefined;
    update(drawing);
  };
  let width: number | undefined;
  const resized = (entries: readonly ResizeObserverEntry[]) => {
    const now = entries[entries.length - 1]?.contentRect.width ?? 0;
    // Collapsed, the history has no width, and nothing is measured.
    if (now > 0 && now !== width) {
      width = now;
      measureAgain();
    } else if (drawing?.history === history) {
      update(drawing);
    }
  };
  if (typeof ResizeObserver === "function") {
    sizeObserver?.disconnect();
    sizeObserver = new ResizeObserver(resized);
    sizeObserver.observe(history);
  }
  document.fonts?.addEventListener("loadingdone", measureAgain);
}

function setDisplayed(line: readonly HTMLElement[], displayed: boolean): void {
  for (const element of line) element.hidden = !displayed;
}

function isDisplayed(state: Drawing, line: number): boolean {
  return (line >= state.first && line < state.end) || line === state.kept;
}

/** Margins before each run of displayed lines and after the last, for the lines not displayed. */
function setSkipped(state: Drawing, tops: readonly number[]): void {
  for (const element of state.spaced) {
    element.style.removeProperty("margin-top");
    element.style.removeProperty("margin-bottom");
  }
  state.spaced = [];
  const space = (line: number, side: "margin-top" | "margin-bottom", px: number) => {
    if (px <= 0) return;
    const elements = state.lines.elements[line]!;
    for (const element of elements) element.style.setProperty(side, `${px}px`);
    state.spaced.push(...elements);
  };
  let skippedFrom = 0;
  for (const [start, end] of displayedRuns(state.first, state.end, state.kept)) {
    space(start, "margin-top", tops[start]! - tops[skippedFrom]!);
    skippedFrom = end;
  }
  space(skippedFrom - 1, "margin-bottom", tops[state.lines.elements.length]! - tops[skippedFrom]!);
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
 * The width of an element's content as the layout gives it: a transform
 * (a grid cell under the pointer is drawn grown) changes the box drawn, not
 * the width its texts wrap in.
 */
function contentWidth(element: HTMLElement): number {
  const style = getComputedStyle(element);
  const sides = (a: string, b: string) =>
    (parseFloat(style.getPropertyValue(a)) || 0) + (parseFloat(style.getPropertyValue(b)) || 0);
  const padding = sides("padding-left", "padding-right");
  const border = sides("border-left-width", "border-right-width");
  // The used width, to the fraction of a pixel; clientWidth, a whole
  // number of pixels, only where the style gives none.
  const used = parseFloat(style.width);
  if (!Number.isFinite(used)) return element.clientWidth - padding;
  return style.boxSizing === "border-box" ? used - padding - border : used;
}

/**
 * The height of each distinct text, by its number, as it would stand in
 * its own column: each text is laid out in a hidden copy of the element
 * that holds it, with that element's width, beside it in the page, so the
 * same rules and inherited fonts apply. One copy per class of text, read
 * after one layout. A text whose class has no displayed element to copy
 * is not measured (the caller has displayed one of each).
 */
function measureTexts(
  samples: readonly HTMLElement[],
  displayed: readonly HTMLElement[],
): (number | undefined)[] {
  const columnOfClass = new Map<string, HTMLElement>();
  for (const text of displayed) {
    if (!columnOfClass.has(text.className) && text.parentElement?.parentElement) {
      columnOfClass.set(text.className, text.parentElement);
    }
  }
  const copies = new Map<string, HTMLElement>();
  const boxes: HTMLElement[] = [];
  for (const [className, column] of columnOfClass) {
    const width = contentWidth(column);
    const box = document.createElement("div");
    box.setAttribute(
      "style",
      "position: absolute; top: 0; left: 0; height: 0; overflow: hidden; visibility: hidden",
    );
    const copy = column.cloneNode(false) as HTMLElement;
    for (const [property, value] of [
      ["position", "static"],
      ["box-sizing", "content-box"],
      ["width", `${width}px`],
      ["height", "auto"],
      ["margin", "0"],
      ["padding", "0"],
      ["border", "0"],
    ] as const) {
      copy.style.setProperty(property, value, "important");
    }
    copy.hidden = false;
    box.append(copy);
    column.parentElement!.append(box);
    boxes.push(box);
    copies.set(className, copy);
  }
  const measured = samples.map((sample) => {
    const copy = copies.get(sample.className);
    if (!copy) return undefined;
    const text = sample.cloneNode(false) as HTMLElement;
    text.textContent = sample.textContent;
    copy.append(text);
    return text;
  });
  const heights = measured.map((text) => text?.getBoundingClientRect().height);
  for (const box of boxes) box.remove();
  return heights;
}

/**
 * The height of each distinct text of the drawing, by its number: those not
 * measured before are measured now. Every class of text needs a displayed
 * element to copy; the displayed lines nearly always hold one of each, and
 * a line that holds a missing one is displayed for the moment.
 */
function measureNewTexts(state: Drawing): number[] {
  const { elements, texts } = state.lines;
  const count = elements.length;
  const newTexts = state.textKeys.flatMap((key, id) => (textHeights.has(key) ? [] : [id]));
  if (newTexts.length > 0) {
    const displayedTexts: HTMLElement[] = [];
    const classes = new Set<string>();
    for (let i = 0; i < count; i += 1) {
      if (isDisplayed(state, i)) displayedTexts.push(...texts[i]!);
    }
    for (const text of displayedTexts) classes.add(text.className);
    const shownForTexts: number[] = [];
    for (let i = 0; i < count; i += 1) {
      if (texts[i]!.some((text) => !classes.has(text.className))) {
        for (const text of texts[i]!) classes.add(text.className);
        displayedTexts.push(...texts[i]!);
        setDisplayed(elements[i]!, true);
        shownForTexts.push(i);
      }
    }
    const measured = measureTexts(
      newTexts.map((id) => state.textSamples[id]!),
      displayedTexts,
    );
    for (const i of shownForTexts) setDisplayed(elements[i]!, false);
    newTexts.forEach((id, j) => {
      const height = measured[j];
      if (height !== undefined) textHeights.set(state.textKeys[id]!, height);
    });
  }
  return state.textKeys.map((key) => textHeights.get(key) ?? 0);
}

/**
 * Reads each distinct text's height, then each kind's, displaying for that
 * moment one line of each kind that is not displayed, then displays only
 * the lines near the view. Without a layout to read, the lines displayed
 * stay as they are.
 */
function measure(state: Drawing): void {
  const { elements, kindOf } = state.lines;
  const count = elements.length;
  const heights = measureNewTexts(state);
  const kinds = state.textIds.map((ids, i) =>
    kindOf(
      i,
      ids.map((id) => heights[id]!),
    ),
  );
  const sampleOfKind = new Map<string, number>();
  for (let i = 0; i < count; i += 1) {
    if (isDisplayed(state, i) && !sampleOfKind.has(kinds[i]!)) sampleOfKind.set(kinds[i]!, i);
  }
  const samples: number[] = [];
  for (let i = 0; i < count; i += 1) {
    if (!sampleOfKind.has(kinds[i]!)) {
      sampleOfKind.set(kinds[i]!, i);
      samples.push(i);
    }
  }
  for (const i of samples) setDisplayed(elements[i]!, true);
  const heightOfKind = new Map<string, number>();
  for (const [kind, i] of sampleOfKind) {
    const height = lineHeight(elements[i]!);
    if (height > 0 && Number.isFinite(height)) heightOfKind.set(kind, height);
  }
  const gap = parseFloat(getComputedStyle(elements[0]![0]!.parentElement!).rowGap) || 0;
  for (const i of samples) setDisplayed(elements[i]!, false);
  if (heightOfKind.size < sampleOfKind.size) return;
  state.tops = lineTops(
    kinds.map((kind) => heightOfKind.get(kind)!),
    gap,
  );
  setSkipped(state, state.tops);
  update(state, true);
}

/** The line holding the keyboard focus, when the focus is in one of the drawing's lines. */
function focusedLine(state: Drawing): number | undefined {
  const focused = document.activeElement;
  if (!focused || focused === state.history || !state.history.contains(focused)) return undefined;
  if (!state.lineOfElement) {
    state.lineOfElement = new Map();
    state.lines.elements.forEach((line, i) => {
      for (const element of line) state.lineOfElement!.set(element, i);
    });
  }
  for (
    let node: Element | null = focused;
    node && node !== state.history;
    node = node.parentElement
  ) {
    const line = state.lineOfElement.get(node);
    if (line !== undefined) return line;
  }
  return undefined;
}

/**
 * Displays the lines near the view once the view has come within half of
 * `NEAR_VIEW_PX` of the edge of those displayed, or at once when `now`;
 * the line holding the focus stays displayed wherever it is.
 */
function update(state: Drawing, now = false): void {
  if (state.history.clientHeight === 0) return;
  if (!state.tops) {
    measure(state);
    return;
  }
  const tops = state.tops;
  const count = state.lines.elements.length;
  const view = state.history.scrollTop - linesOrigin(state, tops);
  const height = state.history.clientHeight;
  const comfortable =
    (state.first === 0 || view - NEAR_VIEW_PX / 2 >= tops[state.first]!) &&
    (state.end === count || view + height + NEAR_VIEW_PX / 2 <= tops[state.end]!);
  if (comfortable && !now) return;
  const wanted = linesBetween(tops, view - NEAR_VIEW_PX, view + height + NEAR_VIEW_PX);
  const focused = focusedLine(state);
  const kept =
    focused !== undefined &&
    isDisplayed(state, focused) &&
    (focused < wanted.first || focused >= wanted.end)
      ? focused
      : undefined;
  const next = { first: wanted.first, end: wanted.end, kept };
  const wasDisplayed = displayedRuns(state.first, state.end, state.kept);
  const willDisplay = displayedRuns(next.first, next.end, next.kept);
  const inRuns = (runs: [number, number][], i: number) =>
    runs.some(([start, end]) => i >= start && i < end);
  for (const [start, end] of willDisplay) {
    for (let i = start; i < end; i += 1) {
      if (!inRuns(wasDisplayed, i)) setDisplayed(state.lines.elements[i]!, true);
    }
  }
  for (const [start, end] of wasDisplayed) {
    for (let i = start; i < end; i += 1) {
      if (!inRuns(willDisplay, i)) setDisplayed(state.lines.elements[i]!, false);
    }
  }
  Object.assign(state, next);
  setSkipped(state, tops);
}

/**
 * Where line 0 would start in the history's scrolled content: the first
 * line of the window's place, less what stands before it. A grid cell under
 * the pointer is drawn grown about its centre, so the line's lowest top is
 * its own.
 */
function linesOrigin(state: Drawing, tops: readonly number[]): number {
  let lineTop = -Infinity;
  for (const element of state.lines.elements[state.first]!) {
    if (!element.hidden) lineTop = Math.max(lineTop, element.getBoundingClientRect().top);
  }
  const historyTop = state.history.getBoundingClientRect().top + state.history.clientTop;
  return lineTop - historyTop + state.history.scrollTop - tops[state.first]!;
}
