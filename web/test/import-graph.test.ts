// The page's modules import one another without a circle: each view is
// handed what it calls, so none needs to reach back to the module that
// uses it.

import { readFileSync, readdirSync } from "node:fs";
import { fileURLToPath, URL as FileUrl } from "node:url";
import { describe, expect, it } from "vitest";

const SOURCE = fileURLToPath(new FileUrl("../src/", import.meta.url));

/** Module name to the names of the page modules it imports or re-exports. */
function importGraph(files: Record<string, string>): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const [name, text] of Object.entries(files)) {
    const targets = [...text.matchAll(/^\s*(?:import|export)\b[^;]*?["']\.\/([\w.-]+)["']/gm)]
      .map((match) => match[1]!.replace(/\.ts$/, ""))
      .filter((target) => `${target}.ts` in files);
    graph.set(name.replace(/\.ts$/, ""), targets);
  }
  return graph;
}

/** One import circle as the list of modules along it, or null when there is none. */
function findCircle(graph: Map<string, string[]>): string[] | null {
  const done = new Set<string>();
  const path: string[] = [];
  const visit = (name: string): string[] | null => {
    const at = path.indexOf(name);
    if (at >= 0) return [...path.slice(at), name];
    if (done.has(name)) return null;
    path.push(name);
    for (const next of graph.get(name) ?? []) {
      const circle = visit(next);
      if (circle) return circle;
    }
    path.pop();
    done.add(name);
    return null;
  };
  for (const name of graph.keys()) {
    const circle = visit(name);
    if (circle) return circle;
  }
  return null;
}

function pageModules(): Record<string, string> {
  const files: Record<string, string> = {};
  for (const name of readdirSync(SOURCE)) {
    if (name.endsWith(".ts") && !name.endsWith(".test.ts"))
      files[name] = readFileSync(SOURCE + name, "utf8");
  }
  return files;
}

describe("the page's imports", () => {
  it("form no circle", () => {
    expect(findCircle(importGraph(pageModules()))).toBeNull();
  });

  it.each([
    [
      "a two-module circle",
      { "a.ts": 'import { b } from "./b";', "b.ts": 'import { a } from "./a";' },
      ["a", "b", "a"],
    ],
    [
      "a circle through a re-export and a multi-line import",
      {
        "a.ts": 'export { b } from "./b";',
        "b.ts": 'import {\n  c,\n  d,\n} from "./c";',
        "c.ts": 'import "./a";',
      },
      ["a", "b", "c", "a"],
    ],
    [
      "imports of other packages and of style sheets",
      { "a.ts": 'import "./style.css";\nimport { x } from "vitest";' },
      null,
    ],
    [
      "a chain without a way back",
      { "a.ts": 'import "./b";', "b.ts": 'import "./c";', "c.ts": "" },
      null,
    ],
  ])("are checked so that %s is found or not", (_name, files, circle) => {
    expect(findCircle(importGraph(files))).toEqual(circle);
  });
});
