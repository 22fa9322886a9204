import { afterEach, describe, expect, it } from "vitest";
import { byId, insertRow, loadPage, settle, useClock, type LoadedPage } from "../test/page";
import type { TestHost } from "../test/test-host";

type Row = Parameters<typeof insertRow>[1];

const CHOSEN = "/home/ana/Documents/moods.csv";
const BOM = "\u{FEFF}";

let page: LoadedPage;
afterEach(() => page.unload());

async function exportWith(rows: Row[], prepare?: (host: TestHost) => void): Promise<TestHost> {
  useClock("2026-12-14T10:00:00+01:00");
  page = await loadPage({}, (host) => {
    for (const row of rows) insertRow(host, row);
    host.saveDialogAnswer = CHOSEN;
    prepare?.(host);
  });
  byId("export-btn").click();
  await settle();
  return page.host;
}

function day(local_date: string, mood: number, note: string | null = null, time = "08:00:00"): Row {
  return { mood, local_date, note, created_at: `${local_date}T${time}.000Z` };
}

describe("the exported text", () => {
  it.each<[string, Row[], string[]]>([
    ["one day only", [day("2026-12-10", 4, "fine")], ['2026-12-10,4. Good,"fine"']],
    [
      "three rows on one day: the newest insert counts, not the highest id",
      [
        day("2026-12-10", 1, "early", "08:00:00"),
        day("2026-12-10", 5, "latest", "21:00:00"),
        day("2026-12-10", 2, null, "06:00:00"),
      ],
      ['2026-12-10,5. Excellent,"latest"'],
    ],
    [
      "a quote, a comma and a line break stay inside one quoted field",
      [day("2026-12-11", 3, 'said "hi", then\nleft')],
      ['2026-12-11,3. Okay,"said ""hi"", then\nleft"'],
    ],
    [
      "a null note and an empty note are both two quotes",
      [day("2026-12-11", 2, null), day("2026-12-12", 1, "")],
      ['2026-12-11,2. Bad,""', '2026-12-12,1. Terrible,""'],
    ],
    [
      "days after today follow the earlier ones in key order",
      [day("2027-01-02", 5), day("2026-12-20", 4), day("2026-12-13", 3)],
      ['2026-12-13,3. Okay,""', '2026-12-20,4. Good,""', '2027-01-02,5. Excellent,""'],
    ],
    [
      "a value off the scale is written bare",
      [day("2026-12-10", 2.5, "odd")],
      ['2026-12-10,2.5,"odd"'],
    ],
  ])("%s", async (_name, rows, lines) => {
    const host = await exportWith(rows);
    expect(host.writtenFiles).toEqual([
      { path: CHOSEN, contents: `${BOM}Date,Mood,Notes\n${lines.join("\n")}` },
    ]);
    expect(page.errorMessages()).toEqual([]);
  });

  it("offers mood-export-2026-12-14.csv with the one CSV filter on 14 December 2026", async () => {
    const host = await exportWith([day("2026-12-10", 4)]);
    expect(host.callsOf("dialog.save").map((call) => call.args)).toEqual([
      {
        default_path: "mood-export-2026-12-14.csv",
        filters: [{ name: "CSV", extensions: ["csv"] }],
      },
    ]);
  });
});

describe("when nothing is written", () => {
  it("an empty database opens no dialog", async () => {
    const host = await exportWith([]);
    expect(host.callsOf("dialog.save")).toEqual([]);
    expect(host.writtenFiles).toEqual([]);
  });

  it("no open database opens no dialog", async () => {
    const host = await exportWith([day("2026-12-10", 4)], (h) =>
      h.fail("sql.open", "unable to open database file"),
    );
    expect(host.callsOf("dialog.save")).toEqual([]);
    expect(page.errorMessages()).toEqual(["failed to load database"]);
  });

  it("a cancelled dialog writes nothing and says nothing", async () => {
    const host = await exportWith([day("2026-12-10", 4)], (h) => (h.saveDialogAnswer = null));
    expect(host.callsOf("dialog.save")).toHaveLength(1);
    expect(host.writtenFiles).toEqual([]);
    expect(page.errorMessages()).toEqual([]);
  });

  it.each([
    ["the dialog", "dialog.save"],
    ["the write", "fs.write_text_file"],
  ])(
    "a failure of %s is reported as failed to export CSV with the error",
    async (_name, operation) => {
      const reason = `${operation} failed: forbidden path: ${CHOSEN}`;
      const host = await exportWith([day("2026-12-10", 4)], (h) => h.fail(operation, reason));
      expect(host.writtenFiles).toEqual([]);
      expect(page.errors.mock.calls).toEqual([["failed to export CSV", reason]]);
    },
  );
});
