// What the page needs to know about the desktop it runs on.

/**
 * True on the Apple desktop, by the web view's platform text. The settings
 * page's Dock row reads the user-agent text instead, on purpose (see there).
 */
export function isMacPlatform(): boolean {
  return navigator.platform.toLowerCase().includes("mac");
}
