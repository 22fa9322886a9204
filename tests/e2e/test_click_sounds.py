"""The click sounds of the real program, heard through SDL's disk audio
driver, which writes what the mixer hands to the device into a file."""
import array
import shutil
import struct
import unittest
import wave
from pathlib import Path

import test_moods
import test_tray
from harness import PROGRAM, DesktopTest, key, wait_until

RATE = 48000
CHANNELS = 2
CLIP_FRAMES = RATE // 10


def level_of(sound: int) -> int:
    """Sound n of the fixture holds the constant level 1000 * (n + 1), so the
    device's output names the sound that played."""
    return 1000 * (sound + 1)


def program_with_fixture_sounds(folder: Path) -> Path:
    """A copy of the program in a folder of its own, beside fixture sounds."""
    resources = folder / "resources"
    resources.mkdir(parents=True)
    program = folder / PROGRAM.name
    shutil.copy2(PROGRAM, program)
    for n in range(5):
        with wave.open(str(resources / f"click-{n}.wav"), "wb") as clip:
            clip.setnchannels(CHANNELS)
            clip.setsampwidth(2)
            clip.setframerate(RATE)
            clip.writeframes(struct.pack("<h", level_of(n)) * (CLIP_FRAMES * CHANNELS))
    return program


def device_samples(device: Path) -> array.array:
    """The 16-bit samples the device has been given so far."""
    data = device.read_bytes() if device.exists() else b""
    samples = array.array("h")
    samples.frombytes(data[: len(data) // 2 * 2])
    return samples


class ClickSoundTest(DesktopTest):
    def test_a_press_clicks_its_levels_sound_until_the_tray_turns_sound_off(self):
        device = self.folder / "device.raw"
        tray = self.start_tray_host()
        program = self.start_driven(
            {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": str(device)},
            program_with_fixture_sounds(self.folder / "program"),
        )
        program.wait_for_keypad()
        tray.wait_for_item()
        self.wait_for_setup()

        program.click(key("Good"))
        wait_until(
            lambda: max(device_samples(device), default=0) == level_of(3),
            15,
            "the click of Good (sound 3) in the device's output",
        )

        self.assertIn("ok", program.driver.execute_async_script(test_tray.LISTEN))
        tray.click_menu_item("Sound")
        wait_until(
            lambda: program.js("return window.__e2eSoundEvents;") == [False],
            10,
            "the page to hear that sound is off",
        )

        # The click of Good may still be playing; count only what follows it.
        def silent_since_good():
            samples = device_samples(device)
            tail = samples[-CLIP_FRAMES * CHANNELS :]
            return len(tail) == CLIP_FRAMES * CHANNELS and max(tail) == 0 and len(samples)

        heard = wait_until(silent_since_good, 20, "the click of Good to end")
        program.click(key("Excellent"))
        wait_until(
            lambda: program.js(test_moods.TODAY_LINE)["text"] == "Today was: Excellent",
            10,
            "the press on Excellent to be logged",
        )
        # A second of the device's time after the press, still silence.
        wait_until(
            lambda: len(device_samples(device)) >= heard + RATE * CHANNELS,
            20,
            "the device to play on for a second",
        )
        self.assertEqual(
            max(device_samples(device)[heard:], default=0), 0, "a press with sound off was heard"
        )


if __name__ == "__main__":
    unittest.main()
