// @vitest-environment node
// The native build embeds every file of dist/ and insists on exactly one
// script bundle under /assets/, loaded from the page's head.

import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { build } from "vite";

let outDir: string;

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), "tovali-dist-"));
  await build({ logLevel: "silent", build: { outDir, emptyOutDir: true } });
}, 60_000);

afterAll(() => rmSync(outDir, { recursive: true, force: true }));

function files(dir: string, prefix = ""): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory()
      ? files(join(dir, entry.name), `${prefix}${entry.name}/`)
      : [`${prefix}${entry.name}`],
  );
}

describe("the built page", () => {
  it("is index.html, one script bundle and one style sheet, nothing else", () => {
    // The content hashes decide how the names sort, so each file is matched
    // by its kind and not by its place in the list.
    const built = files(outDir);
    expect(built).toHaveLength(3);
    expect(built.filter((name) => /^assets\/index-[\w-]+\.css$/.test(name))).toHaveLength(1);
    expect(built.filter((name) => /^assets\/index-[\w-]+\.js$/.test(name))).toHaveLength(1);
    expect(built).toContain("index.html");
  });

  it("loads the bundle as a module script and the style sheet from the head, both cross-origin, from /", () => {
    const html = readFileSync(join(outDir, "index.html"), "utf8");
    const head = /<head>([\s\S]*)<\/head>/.exec(html)![1]!;
    expect(head).toMatch(
      /<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js"><\/script>/,
    );
    expect(head).toMatch(/<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css">/);
    expect(head).toContain(
      '<meta name="viewport" content="width=device-width, initial-scale=1.0" />',
    );
    expect(head).toContain("<title>Tovali Mood Tracker</title>");
    expect(html).toMatch(/^<!doctype html>\s*<html lang="en">/);
    expect(html.match(/<script/g)).toHaveLength(1);
  });
});
