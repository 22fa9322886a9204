// Looks for a newer release at start-up and every four hours.

import { callService } from "./bridge";
import { isMacPlatform } from "./chrome";

export const UPDATE_CHECK_INTERVAL_MS = 14_400_000;

export async function checkForUpdates(): Promise<void> {
  try {
    await callService("updater", "check", isMacPlatform() ? { target: "darwin-universal" } : {});
  } catch (error) {
    console.error("failed to check for updates", error);
  }
}

export function startUpdateChecks(): void {
  void checkForUpdates();
  setInterval(() => void checkForUpdates(), UPDATE_CHECK_INTERVAL_MS);
}
