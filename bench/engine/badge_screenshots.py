#!/usr/bin/python3
"""Screenshots of the streak badge at the five points of its flicker.

    /usr/bin/python3 bench/engine/badge_screenshots.py [--out build/badge-screenshots]

Starts the program on a private desktop (the end-to-end harness) with a
history of three days, so the badge shows 3; pauses the badge's animation
through the Web Animations API at 0, 0.375, 0.75, 1.125 and 1.5 s of its first
cycle (the points 0 %, 25 %, 50 %, 75 % and 100 %: each point ends a stretch
of the ease-in-out, so the pause shows it exactly), and saves the screen
around the history button at each, as it is and enlarged four times.
"""
from __future__ import annotations

import argparse
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
sys.path.insert(0, str(HERE))

from harness import BUILD, KEYPAD_TITLE  # noqa: E402
from engine import Bench, parse_options  # noqa: E402
from pages import seed_database  # noqa: E402
from PIL import Image  # noqa: E402

POINTS = [(0, 0), (25, 375), (50, 750), (75, 1125), (100, 1500)]
MARGIN = 12  # pixels around the button, so the glow and the stretch show whole

PAUSE_JS = """
const badge = document.querySelector('#history-toggle .streak-badge');
if (!badge) return null;
const flicker = badge.getAnimations().find((a) => a.animationName === 'flame-flicker');
if (!flicker) return null;
flicker.pause();
flicker.currentTime = arguments[0];
const r = document.getElementById('history-toggle').getBoundingClientRect();
return {x: r.left, y: r.top, width: r.width, height: r.height, ratio: window.devicePixelRatio};
"""

# Two frames, so the paused pose has been painted.
PAINTED_JS = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""


def main(argv) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", type=Path, default=BUILD / "badge-screenshots")
    options = parser.parse_args(argv)
    bench = Bench(parse_options([]))
    saved = []
    try:
        bench.desktop.start()
        database = seed_database(bench.template_database(), bench.folder / "db" / "3.db", 3)
        program = bench.start_ours(database)
        try:
            bench.drawn(program, 3, "screenshots")
            program.wait_js(
                "document.querySelector('#history-toggle .streak-badge') !== null",
                10,
                "the streak badge",
            )
            window = bench.desktop.window_info(bench.desktop.window(KEYPAD_TITLE))
            for point, ms in POINTS:
                rect = program.js(PAUSE_JS, ms)
                if rect is None:
                    raise SystemExit("the badge has no flame-flicker animation to pause")
                program.driver.execute_async_script(PAINTED_JS)
                ratio = rect["ratio"]
                box = {
                    "x": int(window["x"] + (rect["x"] - MARGIN) * ratio),
                    "y": int(window["y"] + (rect["y"] - MARGIN) * ratio),
                    "width": int((rect["width"] + 2 * MARGIN) * ratio),
                    "height": int((rect["height"] + 2 * MARGIN) * ratio),
                }
                path = bench.desktop.screenshot(options.out / f"flame-{point:03d}.png", box)
                with Image.open(path) as image:
                    large = image.resize((image.width * 4, image.height * 4), Image.NEAREST)
                    large.save(options.out / f"flame-{point:03d}-x4.png")
                saved.append((point, ms, path))
        finally:
            program.stop()
    finally:
        bench.close()
    for point, ms, path in saved:
        print(f"{point:3d} % ({ms / 1000:.3f} s): {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
