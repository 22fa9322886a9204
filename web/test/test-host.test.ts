// The test host must behave like the native side where the page relies on
// it, or every page test built on it proves nothing.

import { createHash } from "node:crypto";
import { afterEach, describe, expect, it } from "vitest";
import { MOOD_MIGRATIONS, TestHost, bindValues, translatePlaceholders } from "./test-host";

let host: TestHost;

afterEach(() => host?.dispose());

function select(query: string, values: unknown[]): Promise<unknown> {
  return window.webkit!.messageHandlers!.host!.postMessage(
    JSON.stringify({
      kind: "service",
      name: "sql.select",
      args: { db: "sqlite:moods.db", query, values },
    }),
  );
}

describe("schema steps", () => {
  // The native suite pins the same digests: stored databases record them,
  // so a changed step fails both suites.
  it("are the native texts to the byte", () => {
    const sha384 = (text: string) => createHash("sha384").update(text, "utf8").digest("hex");
    expect(
      MOOD_MIGRATIONS.map((m) => [m.version, Buffer.byteLength(m.sql, "utf8"), sha384(m.sql)]),
    ).toEqual([
      [
        1,
        250,
        "2c44f91c533e29ac57c4ca156d64ca2dffa636e321da2396d7d9e83214559f637d7b72875900d3f38445f5a096107f20",
      ],
      [
        2,
        46,
        "20f60bd959a601d07cb75451743861c75093a3a3a948c517c3c9fe8ccf648063209ce4ccac8bc0a9ce2c52f91d676bb2",
      ],
      [
        3,
        52,
        "a7fe6642e2b8bc0a3453b2b1717dea43460114f899723124f849f8e72ae99d7c4d779dfc6c2b9143d721f0351437732f",
      ],
    ]);
    expect(MOOD_MIGRATIONS[0]!.sql).not.toMatch(/\r|\n$/);
  });

  it("leave the table with its five columns in order", () => {
    host = new TestHost().install();
    const columns = host.database().prepare("PRAGMA table_info(mood_entries)").all() as {
      name: string;
    }[];
    expect(columns.map((c) => c.name)).toEqual(["id", "mood", "created_at", "note", "local_date"]);
  });
});

describe("placeholder translation", () => {
  it.each([
    ["$1 used twice", "SELECT $1 AS a, $1 AS b", [7], { a: 7, b: 7 }],
    [
      "$10 is not $1 then 0",
      "SELECT $1 AS a, $10 AS b",
      [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],
      { a: 1, b: 10 },
    ],
    ["$2 before $1", "SELECT $2 AS a, $1 AS b", ["x", "y"], { a: "y", b: "x" }],
  ])("%s", async (_name, query, values, row) => {
    host = new TestHost().install();
    host.database();
    await expect(select(query, values)).resolves.toEqual([row]);
  });

  it("keeps the rest of the statement", () => {
    expect(translatePlaceholders("UPDATE t SET a = $1 WHERE id = $12")).toBe(
      "UPDATE t SET a = @p1 WHERE id = @p12",
    );
  });

  it("refuses values the page never sends", () => {
    expect(() => bindValues([true])).toThrow(/value 1/);
  });
});

describe("values", () => {
  it("store an integral number in an INTEGER column as an integer and a fraction as a real", () => {
    host = new TestHost().install();
    const db = host.database();
    db.prepare("CREATE TABLE t (n INTEGER)").run();
    const insert = db.prepare(translatePlaceholders("INSERT INTO t (n) VALUES ($1)"));
    insert.run(bindValues([3]));
    insert.run(bindValues([2.5]));
    expect(db.prepare("SELECT n, typeof(n) AS type FROM t").all()).toEqual([
      { n: 3, type: "integer" },
      { n: 2.5, type: "real" },
    ]);
  });

  it("come back by their stored type, a blob as bytes", async () => {
    host = new TestHost().install();
    host.database();
    await expect(
      select("SELECT 1 AS i, 1.5 AS r, 'a' AS t, NULL AS n, x'0aff' AS b", []),
    ).resolves.toEqual([{ i: 1, r: 1.5, t: "a", n: null, b: [10, 255] }]);
  });

  it("are refused by the mood constraint outside 1 to 5", async () => {
    host = new TestHost().install();
    host.database();
    const execute = (mood: number) =>
      window.webkit!.messageHandlers!.host!.postMessage(
        JSON.stringify({
          kind: "service",
          name: "sql.execute",
          args: {
            db: "sqlite:moods.db",
            query: "INSERT INTO mood_entries (mood, local_date) VALUES ($1, $2)",
            values: [mood, "2026-12-14"],
          },
        }),
      );
    await expect(execute(6)).rejects.toMatch(/CHECK constraint failed/);
    await expect(execute(5)).resolves.toEqual({ rows_affected: 1, last_insert_id: 1 });
  });
});
