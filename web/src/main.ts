// The script of both windows: the settings window gets the settings page,
// every other window the keypad page.

import "./style.css";
import { invoke, listen, windowLabel } from "./bridge";
import {
  initHideButton,
  initHistoryCollapse,
  initSettingsButton,
  initViewModeSelect,
  initWindowDragging,
} from "./chrome";
import { refreshHistory } from "./controller";
import { pauseWhileCovered } from "./covered-pause";
import { bindExportButton } from "./csv-export";
import { buildKeypad } from "./keypad";
import { closeNoteModal } from "./note-editor";
import { pageState } from "./page-state";
import { initSettingsPage } from "./settings-page";
import { backfillLocalDates, dbReady, openDatabase, setDbReady } from "./store";
import { startUpdateChecks } from "./update-banner";

export async function initMainPage(): Promise<void> {
  if (windowLabel() === "settings") {
    void initSettingsPage();
    return;
  }

  // Everything up to the first refresh is set going within this one turn,
  // before any answer from the host can arrive.
  const redraw = (): void => void refreshHistory();
  buildKeypad(redraw);
  initWindowDragging();
  initHistoryCollapse();
  initHideButton();
  initSettingsButton();
  bindExportButton();
  initViewModeSelect(redraw);
  setDbReady(openDatabase());
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape") return;
    const overlay = document.getElementById("note-modal-overlay");
    if (overlay) void closeNoteModal(overlay);
  });
  void dbReady.then(async () => {
    await backfillLocalDates();
    void refreshHistory();
  });

  void pauseWhileCovered();
  try {
    await listen("sound-toggled", (payload) => {
      pageState.soundEnabled = payload === true;
    });
  } catch (error) {
    console.error("failed to subscribe to sound-toggled", error);
  }
  try {
    pageState.soundEnabled = await invoke<boolean>("get_sound_enabled");
  } catch (error) {
    console.error("failed to get sound preference", error);
  }
  startUpdateChecks();
}

void initMainPage();
