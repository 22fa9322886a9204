import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { advance, byId, loadPage, settle, useClock, type LoadedPage } from "../test/page";
import { percentText } from "./update-banner";

const RECORD = {
  handle: 7,
  current_version: "0.7.4",
  version: "0.8.0",
  date: "2026-12-01T10:00:00Z",
  notes: "Fixes",
  raw_json: {},
};

let page: LoadedPage;

beforeEach(() => useClock("2026-12-14T10:00:00+01:00"));
afterEach(() => page.unload());

function heights(): number[] {
  return page.host.windowCalls
    .filter((call) => call.operation === "set_size")
    .map((call) => call.args.height as number);
}

function actionButton(): HTMLButtonElement {
  return document.querySelector<HTMLButtonElement>(".update-banner-btn")!;
}

function label(): [string, boolean] {
  const button = actionButton();
  return [button.textContent ?? "", button.disabled];
}

/** Clicks "Update" and answers nothing until the returned release is called. */
async function startDownload(): Promise<{ channel: number; finish: () => Promise<void> }> {
  const release = page.host.hold("updater.download_and_install");
  actionButton().click();
  await settle();
  const [call] = page.host.callsOf("updater.download_and_install");
  expect(call.args.handle).toBe(7);
  return {
    channel: call.args.channel as number,
    finish: async () => {
      release();
      await settle();
    },
  };
}

describe("update checks", () => {
  it("with no release offered show no banner and leave the window 330 high", async () => {
    page = await loadPage();
    expect(document.getElementById("update-banner")).toBeNull();
    expect(heights()).toEqual([330]);
    expect(page.host.callsOf("updater.check")[0].args).toEqual({});
  });

  it("log a failed check and show nothing", async () => {
    page = await loadPage({ updater: "missing" });
    expect(page.errorMessages()).toContain("failed to check for updates");
    expect(document.getElementById("update-banner")).toBeNull();
  });

  it("offer a release in one banner above the today line, the window 36 px taller", async () => {
    page = await loadPage({ updater: RECORD });
    const banner = byId("update-banner");
    expect(byId("app").firstElementChild).toBe(banner);
    expect(banner.getAttributeNames()).toEqual(["id"]);
    expect(byId("app").classList.contains("has-update-banner")).toBe(true);
    expect(banner.querySelector(".update-banner-text")!.textContent).toBe(
      "Update v0.8.0 available",
    );
    expect(label()).toEqual(["Update", false]);
    const dismiss = banner.querySelector(".update-banner-dismiss")!;
    expect(dismiss.textContent).toBe("\u00d7");
    expect(dismiss.getAttribute("aria-label")).toBe("Dismiss");
    expect(heights().at(-1)).toBe(366);

    // The next check, four hours on, rebuilds it: still one banner, 36 px, not 72.
    await advance(14_400_000);
    expect(page.host.callsOf("updater.check")).toHaveLength(2);
    expect(document.querySelectorAll("#update-banner")).toHaveLength(1);
    expect(heights().at(-1)).toBe(366);
    expect(Math.max(...heights())).toBe(366);
  });

  it("with the history collapsed make the window 176 high", async () => {
    page = await loadPage({ updater: RECORD }, () =>
      localStorage.setItem("qv:history-collapsed", "1"),
    );
    expect(heights().at(-1)).toBe(176);
  });

  it("dismissed, take the banner away and the window back to its base height", async () => {
    page = await loadPage({ updater: RECORD });
    document.querySelector<HTMLButtonElement>(".update-banner-dismiss")!.click();
    await settle();
    expect(document.getElementById("update-banner")).toBeNull();
    expect(byId("app").classList.contains("has-update-banner")).toBe(false);
    expect(heights().at(-1)).toBe(330);
  });
});

describe("the action button", () => {
  it("counts 1000 bytes in pieces of 333, 333 and 334 as 33%, 67% and 100%, then offers Restart", async () => {
    page = await loadPage({ updater: RECORD });
    const download = await startDownload();
    expect(label()).toEqual(["Downloading...", true]);
    const seen: string[] = [];
    page.host.sendOnChannel(download.channel, { event: "Started", data: { contentLength: 1000 } });
    for (const chunkLength of [333, 333, 334]) {
      page.host.sendOnChannel(download.channel, { event: "Progress", data: { chunkLength } });
      seen.push(label()[0]);
    }
    expect(seen).toEqual(["33%", "67%", "100%"]);
    expect(actionButton().disabled).toBe(true);
    page.host.sendOnChannel(download.channel, { event: "Finished" });
    await download.finish();
    expect(label()).toEqual(["Restart", false]);
  });

  it("without an announced length shows Downloading... until Restart", async () => {
    page = await loadPage({ updater: RECORD });
    const download = await startDownload();
    page.host.sendOnChannel(download.channel, { event: "Started", data: {} });
    page.host.sendOnChannel(download.channel, { event: "Progress", data: { chunkLength: 500 } });
    expect(label()).toEqual(["Downloading...", true]);
    page.host.sendOnChannel(download.channel, { event: "Finished" });
    await download.finish();
    expect(label()).toEqual(["Restart", false]);
  });

  it("on a failure shows Failed, Retry 2000 ms later, and Retry builds a fresh offer", async () => {
    page = await loadPage({ updater: RECORD });
    page.host.fail(
      "updater.download_and_install",
      "signature check: the package does not match its signature",
    );
    const download = await startDownload();
    page.host.sendOnChannel(download.channel, { event: "Finished" });
    await download.finish();
    expect(label()).toEqual(["Failed", false]);
    expect(page.errorMessages()).toContain("update failed");
    await advance(1999);
    expect(label()[0]).toBe("Failed");
    await advance(1);
    expect(label()).toEqual(["Retry", false]);

    actionButton().click();
    await settle();
    expect(label()).toEqual(["Update", false]);
    expect(page.host.callsOf("updater.download_and_install")).toHaveLength(1);
    expect(document.querySelectorAll("#update-banner")).toHaveLength(1);
    expect(heights().slice(-2)).toEqual([330, 366]);
  });

  it("Restart refreshes the icon registration, then relaunches, even when the refresh fails", async () => {
    for (const refreshFails of [false, true]) {
      page = await loadPage({ updater: RECORD });
      if (refreshFails) page.host.fail("refresh_icon_registration", "no tray");
      const download = await startDownload();
      page.host.sendOnChannel(download.channel, { event: "Finished" });
      await download.finish();
      actionButton().click();
      await settle();
      actionButton().click(); // a second click is a second restart, never a download
      await settle();
      const names = page.host.calls.map((call) => call.name);
      const restart = names.slice(names.indexOf("refresh_icon_registration"));
      expect(restart.slice(0, 2)).toEqual(["refresh_icon_registration", "process.relaunch"]);
      expect(page.host.callsOf("updater.download_and_install")).toHaveLength(1);
      expect(page.errorMessages().includes("icon re-registration failed")).toBe(refreshFails);
      page.unload();
    }
    page = await loadPage();
  });
});

describe("percentText", () => {
  it.each([
    [333, 1000, "33%"],
    [666, 1000, "67%"],
    [1000, 1000, "100%"],
    [1, 8, "13%"],
    [1, 200, "1%"],
    // Exact halves whose quotient is not exact in binary still round up.
    [29, 200, "15%"],
    [57, 200, "29%"],
    [0, 5, "0%"],
    [1200, 1000, "120%"],
  ])("%i of %i is %s", (received, total, text) => {
    expect(percentText(received, total)).toBe(text);
  });
});
