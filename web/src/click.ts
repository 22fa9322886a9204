// The click of a mood key, asked of the native click player.

import { invoke } from "./bridge";
import { pageState } from "./page-state";

/** Asks the native click player for the sound of the level at this position. */
export function playClick(position: number): void {
  if (!pageState.soundEnabled) return;
  invoke("play_click_sound", { index: position }).catch((error: unknown) => {
    console.error("failed to play click sound", error);
  });
}
