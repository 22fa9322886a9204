// Two rules of the page's modules that a reader could miss in review: only
// the store speaks to the SQL service, and no module writes HTML, so user
// text reaches the document only as text.

import { readFileSync, readdirSync } from "node:fs";
import { fileURLToPath, URL as FileUrl } from "node:url";
import { describe, expect, it } from "vitest";

const SOURCE = fileURLToPath(new FileUrl("../src/", import.meta.url));

function pageModules(): [string, string][] {
  return readdirSync(SOURCE)
    .filter((name) => name.endsWith(".ts") && !name.endsWith(".test.ts"))
    .map((name) => [name, readFileSync(SOURCE + name, "utf8")]);
}

/** The modules whose text matches, without comments. */
function modulesMatching(pattern: RegExp): string[] {
  return pageModules()
    .filter(([, text]) => pattern.test(text.replace(/\/\*[\s\S]*?\*\/|\/\/.*$/gm, "")))
    .map(([name]) => name);
}

describe("the page's modules", () => {
  it("leave the SQL service to the store", () => {
    expect(modulesMatching(/callService\s*(<[^>]*>)?\s*\(\s*["']sql["']/)).toEqual(["store.ts"]);
  });

  it("write no HTML", () => {
    expect(modulesMatching(/\b(innerHTML|outerHTML|insertAdjacentHTML)\b|document\.write/)).toEqual(
      [],
    );
  });
});
