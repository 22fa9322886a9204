import { afterEach, describe, expect, it, vi } from "vitest";
import { TestHost } from "../test/test-host";

let host: TestHost | undefined;

afterEach(() => {
  host?.dispose();
  host = undefined;
});

async function bridge() {
  vi.resetModules();
  return import("./bridge");
}

describe("the bridge", () => {
  it("sends each call as one JSON message of its kind", async () => {
    host = new TestHost().install();
    const { invoke, callService } = await bridge();
    await invoke("play_click_sound", { index: 2 });
    await callService("window", "hide");
    expect(host.calls).toEqual([
      { kind: "command", name: "play_click_sound", args: { index: 2 } },
      { kind: "service", name: "window.hide", args: {} },
    ]);
  });

  it("hands on the host's error text", async () => {
    host = new TestHost().install();
    const { invoke } = await bridge();
    await expect(invoke("no_such_command")).rejects.toBe("no_such_command not found");
  });

  it("fails a call clearly when the page runs without the native host", async () => {
    const { invoke } = await bridge();
    await expect(invoke("get_db_url")).rejects.toThrow(
      "the native host's message handler is missing",
    );
  });

  it("reads the window label without a call", async () => {
    host = new TestHost({ windowLabel: "settings" }).install();
    const { windowLabel } = await bridge();
    expect(windowLabel()).toBe("settings");
    expect(host.calls).toEqual([]);
  });

  it("delivers an event to its own listener only, as an object or as JSON text", async () => {
    host = new TestHost().install();
    const { listen } = await bridge();
    const sound: unknown[] = [];
    const other: unknown[] = [];
    await listen("sound-toggled", (payload) => sound.push(payload));
    await listen("something-else", (payload) => other.push(payload));
    host.emit("sound-toggled", false);
    window.__hostDeliver!(
      JSON.stringify({ kind: "event", event: "sound-toggled", id: 1, payload: true }),
    );
    window.__hostDeliver!({ kind: "event", event: "sound-toggled", id: 99, payload: "unknown id" });
    window.__hostDeliver!({ kind: "channel", channel: 1, message: {} });
    expect(sound).toEqual([false, true]);
    expect(other).toEqual([]);
  });

  it("keeps a delivery that overtakes its subscription's answer for the listener it names", async () => {
    host = new TestHost().install();
    const { listen } = await bridge();
    const first: unknown[] = [];
    const second: unknown[] = [];
    const subscribed = listen("ping", (payload) => first.push(payload));
    // The host numbers listeners from 1: this subscription's is 1, none is 2 yet.
    const early = (event: string, id: number, payload: string) =>
      window.__hostDeliver!({ kind: "event", event, id, payload });
    early("ping", 1, "before the answer");
    early("sound-toggled", 1, "another event's");
    early("ping", 2, "no listener's");
    expect(first).toEqual([]);
    expect(await subscribed).toBe(1);
    expect(first).toEqual(["before the answer"]);
    // What no subscription claimed is gone once none is under way.
    expect(await listen("ping", (payload) => second.push(payload))).toBe(2);
    host.emit("ping", "after");
    expect(first).toEqual(["before the answer", "after"]);
    expect(second).toEqual(["after"]);
  });
});
