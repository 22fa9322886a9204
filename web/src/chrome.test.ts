import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { byId, insertRow, keys, loadPage, settle, useClock, type LoadedPage } from "../test/page";

let page: LoadedPage;

beforeEach(() => useClock("2026-12-14T10:00:00+01:00"));
afterEach(() => page.unload());

function sizes(): [number, number][] {
  return page.host.windowCalls
    .filter((call) => call.operation === "set_size")
    .map((call) => [call.args.width as number, call.args.height as number]);
}

async function loadWithStored(values: Record<string, string>): Promise<void> {
  page = await loadPage({}, () => {
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  });
}

describe("window size", () => {
  it("on a first start is 350 by 330 with the list, and remembers the expanded state", async () => {
    await loadWithStored({});
    expect(sizes()).toEqual([[350, 330]]);
    expect(localStorage.getItem("qv:history-collapsed")).toBe("0");
    expect(localStorage.getItem("qv:view-mode")).toBeNull();
    expect(byId("history").classList.contains("grid-mode")).toBe(false);
    expect(document.querySelectorAll("#history .day")).toHaveLength(1);
  });

  it.each([
    ["1", true, 140, "1"],
    ["0", false, 330, "0"],
    ["true", false, 330, "0"],
    [" 1", false, 330, "0"],
    ["", false, 330, "0"],
  ])(
    "with %j stored: collapsed %s, %i high, %j stored afterwards",
    async (stored, collapsed, height, after) => {
      await loadWithStored({ "qv:history-collapsed": stored });
      expect(byId("history-panel").classList.contains("collapsed")).toBe(collapsed);
      expect(byId("app").classList.contains("history-collapsed")).toBe(collapsed);
      expect(sizes()).toEqual([[350, height]]);
      expect(localStorage.getItem("qv:history-collapsed")).toBe(after);
    },
  );

  it("follows the history button, adding 36 while the banner is shown: 330, 140, 366, 176", async () => {
    await loadWithStored({});
    const toggle = byId("history-toggle");
    toggle.click();
    await settle();
    const { pageState } = await import("./page-state");
    pageState.bannerShown = true;
    toggle.click();
    await settle();
    toggle.click();
    await settle();
    expect(sizes()).toEqual([
      [350, 330],
      [350, 140],
      [350, 366],
      [350, 176],
    ]);
    expect(localStorage.getItem("qv:history-collapsed")).toBe("1");
  });

  it("that the host refuses is written to the console and the page keeps its state", async () => {
    page = await loadPage({}, (host) =>
      host.fail(
        "window.set_size",
        "operation window.set_size is not allowed by the permission set",
      ),
    );
    byId("history-toggle").click();
    await settle();
    expect(page.errors.mock.calls).toEqual([
      ["failed to resize window", "operation window.set_size is not allowed by the permission set"],
      ["failed to resize window", "operation window.set_size is not allowed by the permission set"],
    ]);
    expect(byId("history-panel").classList.contains("collapsed")).toBe(true);
    expect(localStorage.getItem("qv:history-collapsed")).toBe("1");
  });

  it("is left alone when the history button is missing", async () => {
    page = await loadPage({}, () => byId("history-toggle").remove());
    expect(sizes()).toEqual([]);
    expect(localStorage.getItem("qv:history-collapsed")).toBeNull();
    // The other set-up steps still ran.
    expect(keys()).toHaveLength(5);
    expect(byId("minimize-btn").title).toBe("Hide to tray (Ctrl+Alt+Space)");
  });
});

describe("view mode", () => {
  it.each([
    ["grid", "grid", true],
    ["list", "list", false],
    ["Grid", "list", false],
    ["table", "list", false],
  ])("stored %j shows %s and is left as stored", async (stored, shown, grid) => {
    await loadWithStored({ "qv:view-mode": stored });
    expect(byId<HTMLSelectElement>("view-mode-select").value).toBe(shown);
    expect(byId("history").classList.contains("grid-mode")).toBe(grid);
    expect(localStorage.getItem("qv:view-mode")).toBe(stored);
  });

  it("changes with the select, is stored and redraws the history", async () => {
    await loadWithStored({});
    const select = byId<HTMLSelectElement>("view-mode-select");
    select.value = "grid";
    select.dispatchEvent(new Event("change"));
    await settle();
    expect(localStorage.getItem("qv:view-mode")).toBe("grid");
    expect(document.querySelector("#history .history-grid")).not.toBeNull();
    select.value = "list";
    select.dispatchEvent(new Event("change"));
    await settle();
    expect(localStorage.getItem("qv:view-mode")).toBe("list");
    expect(document.querySelector("#history .day")).not.toBeNull();
  });
});

describe("dragging", () => {
  function mouseDown(target: Element, button = 0): MouseEvent {
    const event = new MouseEvent("mousedown", { button, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    return event;
  }

  // The element comes last: the test's name shows the values before it.
  const cases: [string, number, boolean, () => Element][] = [
    ["the panel's background", 0, true, () => byId("app")],
    ["the today line", 0, true, () => byId("today-status")],
    ["the keypad housing", 0, true, () => byId("keypad")],
    ["the panel's background", 2, false, () => byId("app")],
    ["the panel's background", 1, false, () => byId("app")],
    ["a key", 0, false, () => keys()[0]!],
    ["a key's emoji", 0, false, () => keys()[0]!.querySelector(".emoji")!],
    ["a window button's icon", 0, false, () => byId("settings-btn").querySelector("svg")!],
    ["the view-mode select", 0, false, () => byId("view-mode-select")],
    ["the history header", 0, false, () => byId("history-header")],
    ["a list row", 0, false, () => document.querySelector("#history .day")!],
    ["the history tray", 0, false, () => byId("history")],
  ];

  it.each(cases)("a press on %s with button %i drags: %s", async (_name, button, drags, target) => {
    await loadWithStored({});
    const event = mouseDown(target(), button);
    await settle();
    const dragged = page.host.windowCalls.filter((c) => c.operation === "start_dragging").length;
    expect([dragged, event.defaultPrevented]).toEqual([drags ? 1 : 0, drags]);
  });

  it("never starts from the note editor", async () => {
    page = await loadPage({}, (host) => {
      insertRow(host, {
        mood: 3,
        local_date: "2026-12-14",
        created_at: "2026-12-14T08:00:00.000Z",
      });
    });
    document.querySelector<HTMLButtonElement>("#history .day-notes-btn")!.click();
    await settle();
    mouseDown(byId("note-modal-overlay"));
    mouseDown(document.querySelector(".note-modal-title")!);
    await settle();
    expect(page.host.windowCalls.filter((c) => c.operation === "start_dragging")).toEqual([]);
  });

  it("ignores a refused drag", async () => {
    page = await loadPage({}, (host) => host.fail("window.start_dragging", "no pointer grab"));
    mouseDown(byId("app"));
    await settle();
    expect(page.errors).not.toHaveBeenCalled();
  });
});

describe("the hide button", () => {
  it("hides the window, keeps its name, and names the shortcut in its tooltip", async () => {
    await loadWithStored({});
    const button = byId("minimize-btn");
    expect([button.title, button.getAttribute("aria-label")]).toEqual([
      "Hide to tray (Ctrl+Alt+Space)",
      "Minimize to tray",
    ]);
    button.click();
    await settle();
    expect(page.host.windowCalls.map((c) => c.operation)).toContain("hide");
    expect(page.host.windowCalls.map((c) => c.operation)).not.toContain("close");
  });

  it("names the Option key on the Apple desktop", async () => {
    Object.defineProperty(navigator, "platform", { value: "MacIntel", configurable: true });
    try {
      await loadWithStored({});
      expect(byId("minimize-btn").title).toBe("Hide to tray (\u2325 Space)");
    } finally {
      delete (navigator as unknown as Record<string, unknown>).platform;
    }
  });

  it("ignores a refused hide", async () => {
    page = await loadPage({}, (host) => host.fail("window.hide", "window main is destroyed"));
    byId("minimize-btn").click();
    await settle();
    expect(page.errors).not.toHaveBeenCalled();
  });
});

describe("the settings button", () => {
  it.each([
    ["opens the settings window", false],
    ["ignores a failure to open it", true],
  ])("%s", async (_name, fails) => {
    page = await loadPage({}, (host) => {
      if (fails) host.fail("open_settings_window", "failed to create the settings window");
    });
    byId("settings-btn").click();
    await settle();
    expect(page.host.callsOf("open_settings_window")).toEqual([
      { kind: "command", name: "open_settings_window", args: {} },
    ]);
    expect(page.errors).not.toHaveBeenCalled();
  });
});

describe("the markup", () => {
  const describeElement = (el: Element) =>
    [
      el.tagName.toLowerCase(),
      el.id,
      el.getAttribute("class") ?? "",
      el.getAttribute("type") ?? "",
      el.getAttribute("aria-label") ?? "",
      el.hasAttribute("data-drag-region") ? "drag" : "",
      el.hasAttribute("data-no-drag") ? "no-drag" : "",
    ].join("|");

  it("lays out the panel, its buttons and the history as the other parts expect", async () => {
    page = await loadPage({ windowLabel: "settings" });
    // The settings page removed the panel; read the pristine markup instead.
    const { resetDocument } = await import("../test/page");
    resetDocument();
    const app = byId("app");
    expect(describeElement(app)).toBe("main|app||||drag|");
    expect([...app.children].map(describeElement)).toEqual([
      "button|minimize-btn|window-btn|button|Minimize to tray||",
      "button|settings-btn|window-btn|button|Reminder settings||",
      "button|history-toggle|window-btn|button|Toggle mood history||",
      "div|today-status||||drag|",
      "div|keypad||||drag|",
      "div|history-panel||||drag|no-drag",
    ]);
    expect([...byId("history-panel").children].map(describeElement)).toEqual([
      "div|history-header|||||",
      "div|history||||drag|no-drag",
    ]);
    const header = byId("history-header");
    expect(header.querySelector(":scope > span.history-header-title")!.textContent).toBe("History");
    const actions = header.querySelector(":scope > div.history-header-actions")!;
    expect([...actions.children].map(describeElement)).toEqual([
      "select|view-mode-select|||View mode||",
      "button|export-btn||button|Export CSV||",
    ]);
    expect(
      [...byId<HTMLSelectElement>("view-mode-select").options].map((o) => [o.value, o.textContent]),
    ).toEqual([
      ["list", "List"],
      ["grid", "Grid"],
    ]);
    const iconSizes = ["minimize-btn", "settings-btn", "history-toggle", "export-btn"].map((id) => {
      const icon = byId(id).querySelector("svg")!;
      return [
        icon.getAttribute("width"),
        icon.getAttribute("height"),
        icon.getAttribute("viewBox"),
      ];
    });
    expect(iconSizes).toEqual([
      ["16", "16", "0 0 24 24"],
      ["16", "16", "0 0 24 24"],
      ["16", "16", "0 0 24 24"],
      ["14", "14", "0 0 24 24"],
    ]);
    expect(byId("today-status").childNodes).toHaveLength(0);
    expect(byId("keypad").childNodes).toHaveLength(0);
  });
});
