import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

// The page's style sheet as the engine reads it: parsed into rules by
// happy-dom, then the badge's rule and keyframes picked out of them.
function styleRules(): CSSRule[] {
  const style = document.createElement("style");
  style.textContent = readFileSync(join(__dirname, "style.css"), "utf8");
  document.head.append(style);
  const rules = [...style.sheet!.cssRules];
  style.remove();
  return rules;
}

function ruleFor(selector: string): CSSStyleRule {
  const found = styleRules().filter(
    (rule): rule is CSSStyleRule => (rule as CSSStyleRule).selectorText === selector,
  );
  expect(found).toHaveLength(1);
  return found[0]!;
}

function keyframes(name: string): CSSKeyframeRule[] {
  const found = styleRules().filter(
    (rule): rule is CSSKeyframesRule => (rule as CSSKeyframesRule).name === name,
  );
  expect(found).toHaveLength(1);
  return [...found[0]!.cssRules] as CSSKeyframeRule[];
}

/** The numbers of `scale(x, y)`: width first, then height. */
function scaleOf(transform: string): [number, number] | null {
  const match = /^scale\(\s*([\d.]+)\s*,\s*([\d.]+)\s*\)$/.exec(transform.trim());
  return match ? [Number(match[1]), Number(match[2])] : null;
}

/**
 * The drop shadows of a filter, each as its text without blanks after commas
 * and without the zero before a decimal point, so that a formatter's spelling
 * of the same colour ("0.4" for ".4") reads the same.
 */
function dropShadows(filter: string): string[] {
  return [...filter.matchAll(/drop-shadow\(((?:[^()]|\([^()]*\))*)\)/g)].map((m) =>
    m[1]!
      .replace(/,\s*/g, ",")
      .replace(/\b0\.(\d)/g, ".$1")
      .trim(),
  );
}

const SHADOW = "0 1px 2px #0003";

describe("the streak badge", () => {
  it("flickers by flame-flicker, 1.5 s, ease-in-out, endless, alternating, about its bottom centre", () => {
    const badge = ruleFor(".streak-badge").style;
    expect(badge.animation.split(/\s+/).sort()).toEqual([
      "1.5s",
      "alternate",
      "ease-in-out",
      "flame-flicker",
      "infinite",
    ]);
    expect(badge.transformOrigin).toBe("center bottom");
    expect(dropShadows(badge.filter)).toEqual([SHADOW]);
  });

  // Height and width as the design gives them; the glow is added after the
  // drop shadow, and left out where the engine interpolates it.
  it.each([
    ["0%", 1, 1, "0 0 3px rgba(255,107,53,.4)"],
    ["25%", 1.04, 0.97, null],
    ["50%", 0.96, 1.03, "0 0 6px rgba(255,107,53,.6)"],
    ["75%", 1.05, 0.98, null],
    ["100%", 0.97, 1.02, "0 0 4px rgba(214,48,49,.5)"],
  ])("at %s is scaled to height %s, width %s, with the glow %s", (point, height, width, glow) => {
    const frame = keyframes("flame-flicker").find((rule) => rule.keyText === point);
    expect(frame).toBeDefined();
    expect(scaleOf(frame!.style.transform)).toEqual([width, height]);
    expect(dropShadows(frame!.style.filter)).toEqual(glow ? [SHADOW, glow] : []);
  });

  it("has the five points of its table and no others", () => {
    expect(keyframes("flame-flicker").map((rule) => rule.keyText)).toEqual([
      "0%",
      "25%",
      "50%",
      "75%",
      "100%",
    ]);
  });

  it("is styled by no rule that hangs on the badge being there", () => {
    // A rule on an ancestor that tests for the badge makes the engine check
    // it again whenever the badge's subtree changes.
    const selectors = styleRules().map((rule) => (rule as CSSStyleRule).selectorText ?? "");
    expect(selectors.filter((selector) => selector.includes(":has("))).toEqual([]);
  });
});

describe("the history", () => {
  // Lines far from the view are taken out of the layout by the script; the
  // displayed ones are drawn whole, so that their heights are their own and
  // not a stand-in size.
  it("takes the lines it hides out of the layout and draws the displayed ones whole", () => {
    expect(ruleFor("#history [hidden]").style.getPropertyValue("display")).toBe("none");
    expect(ruleFor(".day").style.getPropertyValue("content-visibility")).toBe("");
    expect(ruleFor(".grid-cell").style.getPropertyValue("content-visibility")).toBe("");
  });
});
