import { describe, expect, it } from "vitest";
import { displayedRuns, lineTops, linesBetween } from "./history-window";

describe("the history window", () => {
  it("starts each line after the lines before it and their gaps", () => {
    expect(lineTops([37, 37, 21.25, 37], 4)).toEqual([0, 41, 82, 107.25, 148.25]);
    expect(lineTops([], 4)).toEqual([0]);
  });

  // Lines of 10 with gaps of 2: line i spans [12 i, 12 i + 12).
  const tops = lineTops(Array(10).fill(10), 2);
  it.each([
    { from: -600, to: 100, first: 0, end: 9, why: "above the first line" },
    { from: 0, to: 0, first: 0, end: 1, why: "the top edge alone" },
    { from: 12, to: 23.9, first: 1, end: 2, why: "exactly line 1" },
    { from: 11.9, to: 24, first: 0, end: 3, why: "touching lines 0 and 2" },
    { from: 50, to: 70, first: 4, end: 6, why: "inside" },
    { from: 100, to: 5000, first: 8, end: 10, why: "past the last line" },
    { from: 5000, to: 6000, first: 9, end: 10, why: "far below: the last line still" },
  ])("takes $why", ({ from, to, first, end }) => {
    expect(linesBetween(tops, from, to)).toEqual({ first, end });
  });

  it("takes nothing of no lines", () => {
    expect(linesBetween([0], 0, 100)).toEqual({ first: 0, end: 0 });
  });

  it.each([
    { kept: undefined, runs: [[10, 20]], why: "no line kept: the window alone" },
    { kept: 12, runs: [[10, 20]], why: "a kept line inside the window" },
    {
      kept: 3,
      runs: [
        [3, 4],
        [10, 20],
      ],
      why: "a kept line above the window first",
    },
    {
      kept: 20,
      runs: [
        [10, 20],
        [20, 21],
      ],
      why: "a kept line just below the window after it",
    },
  ])("displays $why", ({ kept, runs }) => {
    expect(displayedRuns(10, 20, kept)).toEqual(runs);
  });
});
