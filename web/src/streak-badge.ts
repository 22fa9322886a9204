// The flame badge with the streak on the history button.

import { computeStreak } from "./history-days";
import type { MoodEntry } from "./store";

const SVG_NS = "http://www.w3.org/2000/svg";

function svg<K extends keyof SVGElementTagNameMap>(
  name: K,
  attributes: Record<string, string>,
): SVGElementTagNameMap[K] {
  const created = document.createElementNS(SVG_NS, name);
  for (const [attribute, value] of Object.entries(attributes))
    created.setAttribute(attribute, value);
  return created;
}

function buildStreakBadge(streak: string): SVGSVGElement {
  const badge = svg("svg", {
    class: "streak-badge",
    viewBox: "0 0 35 41",
    width: "18",
    height: "21",
    "data-streak": streak,
  });
  const gradient = svg("radialGradient", { id: "flame-grad", cx: "0.5", cy: "1", r: "0.9" });
  gradient.append(
    svg("stop", { offset: "0%", "stop-color": "#ff6b35" }),
    svg("stop", { offset: "100%", "stop-color": "#d63031" }),
  );
  const defs = svg("defs", {});
  defs.append(gradient);
  const flame = svg("path", {
    d: "M10.5 16.25c-.06 0-.1 0-.14-.04-1.36-1.8-1.7-4.9-1.78-6.08-.02-.23-.28-.35-.48-.24C3.9 12.24 0 17.82 0 23.2c0 9.27 6.43 17.04 17.5 17.04 10.37 0 17.5-8 17.5-17.03C35 11.4 26.57 3.58 19.06.04c-.2-.1-.42.07-.4.28.98 6.37-.36 13.28-8.17 15.95z",
    fill: "url(#flame-grad)",
  });
  const count = svg("text", {
    x: "17.5",
    y: "29",
    "text-anchor": "middle",
    "font-size": "16",
    "font-weight": "700",
    fill: "#ffffff",
    "font-family": "'SF Mono', Menlo, Monaco, Consolas, monospace",
  });
  count.textContent = streak;
  badge.append(defs, flame, count);
  return badge;
}

export function renderStreakBadge(days: Map<string, MoodEntry>): void {
  const button = document.getElementById("history-toggle");
  if (!button) return;
  const streak = computeStreak(days);
  const badge = button.querySelector(".streak-badge");
  if (streak === 0) {
    badge?.remove();
    return;
  }
  if (badge) {
    badge.setAttribute("data-streak", String(streak));
    const count = badge.querySelector("text");
    if (count) count.textContent = String(streak);
    return;
  }
  button.append(buildStreakBadge(String(streak)));
}
