// The settings window's page. The window loads the keypad's markup, which
// has no place there; the form is built in its stead. Every control reads its
// value from the native side once and writes each change back at once: there
// is no save button. Failures are not handled: a control whose read fails
// keeps its first state, and a failed write leaves the user's choice showing.

import { callService, invoke } from "./bridge";
import { element } from "./dom";

const TIME_SAVE_DELAY_MS = 400;
// The width the native side gives the settings window when it creates it.
const SETTINGS_WINDOW_WIDTH = 340;

interface ReminderSettings {
  enabled: boolean;
  time: string;
}

export interface SettingsPage {
  root: HTMLDivElement;
  reminderToggle: HTMLInputElement;
  timeInput: HTMLInputElement;
  timeRow: HTMLDivElement;
  loginToggle: HTMLInputElement;
  /** Only on the Apple desktop. */
  dockToggle: HTMLInputElement | null;
}

function toggle(): { label: HTMLLabelElement; input: HTMLInputElement } {
  const label = element("label", "settings-toggle");
  const input = element("input", "settings-toggle-input");
  input.type = "checkbox";
  label.append(input, element("span", "settings-toggle-slider"));
  return { label, input };
}

function row(labelText: string, control: HTMLElement): HTMLDivElement {
  const div = element("div", "settings-row");
  div.append(element("span", "settings-label", labelText), control);
  return div;
}

/** Builds the form (not yet in the document) and sends the version query. */
export function buildSettingsPage(): SettingsPage {
  const root = element("div", "settings-window");
  const body = element("div", "settings-body");

  const reminder = toggle();
  const timeInput = element("input", "settings-time-input");
  timeInput.type = "time";
  const timeRow = row("Reminder time", timeInput);
  const login = toggle();
  body.append(
    row("Daily reminder", reminder.label),
    timeRow,
    element("div", "settings-separator"),
    row("Start at Login", login.label),
  );

  let dockToggle: HTMLInputElement | null = null;
  // On purpose not isMacPlatform(): the Dock row follows the user-agent text
  // with "Mac" as written, while the shortcut hint and the update target
  // follow the platform text, lower-cased. On the Apple desktop both name it;
  // each check answers for its own controls, and a page test that fakes one
  // text moves only what reads that text.
  if (navigator.userAgent.includes("Mac")) {
    const dock = toggle();
    dockToggle = dock.input;
    body.append(element("div", "settings-separator"), row("Show in Dock", dock.label));
  }

  const version = element("div", "settings-version");
  body.append(version);
  root.append(body);
  callService<string>("app", "version").then(
    (text) => {
      version.textContent = `v${text}`;
    },
    () => {},
  );

  return {
    root,
    reminderToggle: reminder.input,
    timeInput,
    timeRow,
    loginToggle: login.input,
    dockToggle,
  };
}

/** Grows the window to show all of its content; never shrinks it. */
export async function fitSettingsHeight(): Promise<void> {
  const contentHeight = document.documentElement.scrollHeight;
  if (contentHeight <= window.innerHeight) return;
  const frameHeight = Math.max(0, window.outerHeight - window.innerHeight);
  await callService("window", "set_size", {
    width: SETTINGS_WINDOW_WIDTH,
    height: contentHeight + frameHeight,
  });
}

// Sends a setter without waiting; its failure is not handled.
function send(command: string, args: { [key: string]: boolean | string }): void {
  invoke(command, args).catch(() => {});
}

function bindToggle(input: HTMLInputElement, getter: string, setter: string): void {
  invoke<boolean>(getter).then(
    (enabled) => {
      input.checked = enabled;
    },
    () => {},
  );
  input.addEventListener("change", () => send(setter, { enabled: input.checked }));
}

export async function initSettingsPage(): Promise<void> {
  document.documentElement.classList.add("settings-window-mode");
  document.getElementById("app")?.remove();

  const page = buildSettingsPage();
  document.body.append(page.root);

  invoke<ReminderSettings>("get_reminder_settings").then(
    (settings) => {
      page.reminderToggle.checked = settings.enabled;
      page.timeInput.value = settings.time;
      page.timeRow.classList.toggle("disabled", !settings.enabled);
    },
    () => {},
  );
  page.reminderToggle.addEventListener("change", () => {
    page.timeRow.classList.toggle("disabled", !page.reminderToggle.checked);
    send("set_reminder_enabled", { enabled: page.reminderToggle.checked });
  });

  let pendingTimeSave: ReturnType<typeof setTimeout> | undefined;
  page.timeInput.addEventListener("input", () => {
    if (pendingTimeSave !== undefined) clearTimeout(pendingTimeSave);
    pendingTimeSave = setTimeout(() => {
      pendingTimeSave = undefined;
      send("set_reminder_time", { time: page.timeInput.value });
    }, TIME_SAVE_DELAY_MS);
  });

  bindToggle(page.loginToggle, "get_autostart_enabled", "set_autostart_enabled");
  if (page.dockToggle) bindToggle(page.dockToggle, "get_dock_enabled", "set_dock_enabled");

  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") callService("window", "close").catch(() => {});
  });

  requestAnimationFrame(() => {
    fitSettingsHeight().catch(() => {});
  });
}
