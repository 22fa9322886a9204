// What stands in for a window frame on the frameless keypad window: its
// size, dragging by the background, the window buttons, the history's
// collapse and view mode, and the two values kept in web storage.

import { callService, invoke } from "./bridge";
import { pageState } from "./page-state";
import { isMacPlatform } from "./platform";

const WINDOW_WIDTH = 350;
const EXPANDED_HEIGHT = 330;
const COLLAPSED_HEIGHT = 140;
export const BANNER_HEIGHT = 36;

const COLLAPSED_KEY = "qv:history-collapsed";
const VIEW_MODE_KEY = "qv:view-mode";

const NO_DRAG = "button, input, textarea, select, a, [data-no-drag]";

export function baseHeight(): number {
  const panel = document.getElementById("history-panel");
  return panel?.classList.contains("collapsed") ? COLLAPSED_HEIGHT : EXPANDED_HEIGHT;
}

function currentHeight(): number {
  return baseHeight() + (pageState.bannerShown ? BANNER_HEIGHT : 0);
}

export async function resizeMainWindow(height: number): Promise<void> {
  try {
    await callService("window", "set_size", { width: WINDOW_WIDTH, height });
  } catch (error) {
    console.error("failed to resize window", error);
  }
}

export function initWindowDragging(): void {
  document.addEventListener(
    "mousedown",
    (event) => {
      if (event.button !== 0) return;
      const target = event.target;
      if (!(target instanceof Element)) return;
      if (target.closest(NO_DRAG)) return;
      if (!target.closest("[data-drag-region]")) return;
      event.preventDefault();
      callService("window", "start_dragging").catch(() => {});
    },
    { passive: false },
  );
}

export async function applyHistoryCollapsed(collapsed: boolean): Promise<void> {
  document.getElementById("history-panel")?.classList.toggle("collapsed", collapsed);
  document.getElementById("app")?.classList.toggle("history-collapsed", collapsed);
  localStorage.setItem(COLLAPSED_KEY, collapsed ? "1" : "0");
  await resizeMainWindow(currentHeight());
}

export function initHistoryCollapse(): void {
  const panel = document.getElementById("history-panel");
  const toggle = document.getElementById("history-toggle");
  if (!panel || !toggle) return;
  void applyHistoryCollapsed(localStorage.getItem(COLLAPSED_KEY) === "1");
  toggle.addEventListener("click", () => {
    void applyHistoryCollapsed(!panel.classList.contains("collapsed"));
  });
}

export function initHideButton(): void {
  const button = document.getElementById("minimize-btn");
  if (!button) return;
  const shortcut = isMacPlatform() ? "\u2325 Space" : "Ctrl+Alt+Space";
  button.title = `Hide to tray (${shortcut})`;
  button.addEventListener("click", () => {
    callService("window", "hide").catch(() => {});
  });
}

export function initSettingsButton(): void {
  const button = document.getElementById("settings-btn");
  if (!button) return;
  button.addEventListener("click", () => {
    invoke("open_settings_window").catch(() => {});
  });
}

/** Hooks the view-mode select; `onChange` runs after each change of the mode. */
export function initViewModeSelect(onChange: () => void): void {
  const select = document.getElementById("view-mode-select");
  if (!(select instanceof HTMLSelectElement)) return;
  const stored = localStorage.getItem(VIEW_MODE_KEY);
  if (stored === "grid" || stored === "list") pageState.viewMode = stored;
  select.value = pageState.viewMode;
  select.addEventListener("change", () => {
    pageState.viewMode = select.value === "grid" ? "grid" : "list";
    localStorage.setItem(VIEW_MODE_KEY, select.value);
    onChange();
  });
}
