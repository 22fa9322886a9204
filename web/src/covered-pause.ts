// Stops the flame's flicker while other windows cover the keypad whole. The
// engine keeps drawing an endless animation for as long as the window is
// mapped, seen or not; the host says when nothing of the window shows, and
// the badge waits there, mid-flicker, until some of it shows again.

import { listen } from "./bridge";

/** The root element's class while the window is covered. */
export const COVERED_CLASS = "window-covered";

/**
 * Follows the host's window-covered event, which it sends once when the
 * page starts listening and then at each change.
 */
export async function pauseWhileCovered(): Promise<void> {
  try {
    await listen("window-covered", (payload) => {
      document.documentElement.classList.toggle(COVERED_CLASS, payload === true);
    });
  } catch (error) {
    console.error("failed to subscribe to window-covered", error);
  }
}
