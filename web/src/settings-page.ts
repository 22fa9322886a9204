// The settings window's page. The window loads the keypad's markup, which
// has no place there; the form itself is built here once the settings
// window exists.

export async function initSettingsPage(): Promise<void> {
  document.documentElement.classList.add("settings-window-mode");
  document.getElementById("app")?.remove();
}
