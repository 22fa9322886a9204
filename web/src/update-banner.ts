// Looks for a newer release at start-up and every four hours, offers it in a
// banner above the today line, downloads and installs it with a percentage,
// then restarts the program into it.

import { callService, invoke, openChannel, type JsonValue } from "./bridge";
import { baseHeight, BANNER_HEIGHT, resizeMainWindow } from "./chrome";
import { element } from "./dom";
import { pageState } from "./page-state";
import { isMacPlatform } from "./platform";

const UPDATE_CHECK_INTERVAL_MS = 14_400_000;
const RETRY_DELAY_MS = 2000;

/** What the updater's check answers when it offers a release. */
export interface UpdateRecord {
  handle: number;
  version: string;
  [field: string]: JsonValue;
}

type ButtonState = "offer" | "downloading" | "progress" | "ready" | "failed" | "retry";

interface ProgressMessage {
  event?: string;
  data?: { contentLength?: number; chunkLength?: number };
}

/** Received divided by total as a whole percentage, halves rounded up. */
export function percentText(received: number, total: number): string {
  // Scaling the byte count first keeps an exact half exact: 29 / 200 is not
  // 0.145 in binary, and times 100 it falls just short of 14.5.
  return `${Math.floor((received * 100) / total + 0.5)}%`;
}

export async function checkForUpdates(): Promise<void> {
  try {
    const update = await callService<UpdateRecord | null>(
      "updater",
      "check",
      isMacPlatform() ? { target: "darwin-universal" } : {},
    );
    if (update) showUpdateBanner(update);
  } catch (error) {
    console.error("failed to check for updates", error);
  }
}

export function startUpdateChecks(): void {
  void checkForUpdates();
  setInterval(() => void checkForUpdates(), UPDATE_CHECK_INTERVAL_MS);
}

export function hideUpdateBanner(): void {
  document.getElementById("update-banner")?.remove();
  document.getElementById("app")?.classList.remove("has-update-banner");
  if (pageState.bannerShown) {
    pageState.bannerShown = false;
    void resizeMainWindow(baseHeight());
  }
}

export function showUpdateBanner(update: UpdateRecord): void {
  hideUpdateBanner();

  const banner = document.createElement("div");
  banner.id = "update-banner";
  const text = element("span", "update-banner-text", `Update v${update.version} available`);
  const actions = element("div", "update-banner-actions");
  const button = element("button", "update-banner-btn", "Update");
  const dismiss = element("button", "update-banner-dismiss", "\u00d7");
  dismiss.setAttribute("aria-label", "Dismiss");
  actions.append(button, dismiss);
  banner.append(text, actions);

  const app = document.getElementById("app");
  if (app) {
    app.insertBefore(banner, app.firstChild);
    app.classList.add("has-update-banner");
  }
  pageState.bannerShown = true;
  void resizeMainWindow(baseHeight() + BANNER_HEIGHT);

  dismiss.addEventListener("click", () => hideUpdateBanner());

  let state: ButtonState = "offer";
  const show = (next: ButtonState, label: string, enabled: boolean): void => {
    state = next;
    button.textContent = label;
    button.disabled = !enabled;
  };

  button.addEventListener("click", () => {
    if (state === "offer") void downloadAndInstall(update, show);
    else if (state === "ready") void restart();
    else if (state === "retry") showUpdateBanner(update);
  });
}

async function downloadAndInstall(
  update: UpdateRecord,
  show: (state: ButtonState, label: string, enabled: boolean) => void,
): Promise<void> {
  show("downloading", "Downloading...", false);
  let total = 0;
  let received = 0;
  const channel = openChannel((message) => {
    const progress = (message ?? {}) as ProgressMessage;
    if (progress.event === "Started") {
      total = progress.data?.contentLength ?? 0;
    } else if (progress.event === "Progress") {
      received += progress.data?.chunkLength ?? 0;
      if (total > 0) show("progress", percentText(received, total), false);
    } else if (progress.event === "Finished") {
      show("ready", "Restart", true);
    }
  });
  try {
    await callService("updater", "download_and_install", {
      handle: update.handle,
      channel: channel.id,
    });
  } catch (error) {
    console.error("update failed", error);
    show("failed", "Failed", true);
    setTimeout(() => show("retry", "Retry", true), RETRY_DELAY_MS);
  } finally {
    channel.close();
  }
}

async function restart(): Promise<void> {
  try {
    await invoke("refresh_icon_registration");
  } catch (error) {
    console.error("icon re-registration failed", error);
  }
  await callService("process", "relaunch");
}
