// The five mood keys. A press clicks, sinks the key, logs today's mood and,
// once that is stored, flashes the key and tells the page through the
// handler it was built with.

import { playClick } from "./click";
import { element } from "./dom";
import { MoodScale, logMood, type MoodLevel } from "./store";

const PRESSED_MS = 120;

function replayLoggedFlash(key: HTMLElement): void {
  key.classList.remove("logged");
  // Reading the laid-out width makes the engine apply the removal, so adding
  // the class again restarts the flash animation.
  void key.offsetWidth;
  key.classList.add("logged");
}

function pressKey(
  key: HTMLButtonElement,
  level: MoodLevel,
  position: number,
  onLogged: () => void,
): void {
  playClick(position);
  key.classList.add("pressed");
  setTimeout(() => key.classList.remove("pressed"), PRESSED_MS);
  logMood(level).then(
    () => {
      replayLoggedFlash(key);
      onLogged();
    },
    (error: unknown) => {
      console.error("failed to log mood", error);
    },
  );
}

function buildKey(level: MoodLevel, position: number, onLogged: () => void): HTMLButtonElement {
  const key = element("button", "key");
  key.style.setProperty("--accent", level.color);
  key.setAttribute("aria-label", `Log mood: ${level.label}`);
  const cap = element("span", "keycap");
  cap.append(element("span", "emoji", level.emoji));
  key.append(cap);
  // A press acts on the way down, with any pointer and any button; clicks
  // and the keyboard do nothing.
  key.addEventListener("pointerdown", () => pressKey(key, level, position, onLogged));
  return key;
}

/** Builds the keys; `onLogged` runs after each press whose mood was stored. */
export function buildKeypad(onLogged: () => void): void {
  const keypad = document.getElementById("keypad");
  if (!keypad) return;
  MoodScale.forEach((level, position) => keypad.append(buildKey(level, position, onLogged)));
}
