#!/usr/bin/python3
"""Synthesises the five key clicks and writes them to resources/click-<n>.wav.

    make-click-sounds.py [<output folder>]   (default: the resources/ folder of the tree)

A mechanical key switch sounds like a hard tick (the stem hitting the
housing), a short ring of the plastic body and, a few milliseconds later, a
softer second tick as the key cap bottoms out. Each of those is a burst of
noise with a fast exponential decay, shaped by a resonant band-pass filter,
plus a pair of damped sine waves for the body. Sound 0 ("Terrible") is the
lowest and darkest; each following sound is tuned higher and brighter, up to
sound 4 ("Excellent").

The noise comes from a seeded generator, so every run writes the same bytes.
"""
import math
import os
import random
import sys
import wave

RATE = 44100
PEAK = 10 ** (-6 / 20)  # -6 dBFS: clear of clipping when clicks overlap
FADE_SECONDS = 0.012


class Voice:
    """How one of the five clicks is tuned."""

    def __init__(self, body_hz, tick_hz, brightness, seconds):
        self.body_hz = body_hz        # the housing's main resonance
        self.tick_hz = tick_hz        # centre of the tick's noise band
        self.brightness = brightness  # 0..1: how much raw high noise is left in
        self.seconds = seconds


VOICES = [
    Voice(body_hz=420.0, tick_hz=1600.0, brightness=0.10, seconds=0.085),
    Voice(body_hz=560.0, tick_hz=2200.0, brightness=0.25, seconds=0.080),
    Voice(body_hz=740.0, tick_hz=3000.0, brightness=0.40, seconds=0.075),
    Voice(body_hz=980.0, tick_hz=4000.0, brightness=0.55, seconds=0.068),
    Voice(body_hz=1300.0, tick_hz=5200.0, brightness=0.70, seconds=0.060),
]


def band_pass(samples, centre_hz, q):
    """A two-pole resonant band-pass filter (constant peak gain)."""
    w = 2 * math.pi * centre_hz / RATE
    alpha = math.sin(w) / (2 * q)
    a0 = 1 + alpha
    b0, b2 = alpha / a0, -alpha / a0
    a1, a2 = -2 * math.cos(w) / a0, (1 - alpha) / a0
    x1 = x2 = y1 = y2 = 0.0
    out = []
    for x in samples:
        y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1 = x1, x
        y2, y1 = y1, y
        out.append(y)
    return out


def burst(rng, count, start, decay_seconds):
    """White noise that starts at `start` and dies away exponentially."""
    out = [0.0] * count
    for i in range(start, count):
        t = (i - start) / RATE
        out[i] = (rng.random() * 2 - 1) * math.exp(-t / decay_seconds)
    return out


def ring(count, start, hz, decay_seconds):
    """A damped sine wave: one resonance of the key's body."""
    out = [0.0] * count
    for i in range(start, count):
        t = (i - start) / RATE
        out[i] = math.sin(2 * math.pi * hz * t) * math.exp(-t / decay_seconds)
    return out


def normalised(signal):
    loudest = max(abs(s) for s in signal)
    return [s / loudest for s in signal]


def mix(*weighted):
    """The sum of the signals, each scaled to a peak of its weight."""
    weighted = [(weight, normalised(signal)) for weight, signal in weighted]
    count = len(weighted[0][1])
    return [sum(weight * signal[i] for weight, signal in weighted) for i in range(count)]


def click(number):
    voice = VOICES[number]
    rng = random.Random(7919 + number)
    count = round(voice.seconds * RATE)
    bottom_out = round(0.009 * RATE)

    tick = band_pass(burst(rng, count, 0, 0.0012), voice.tick_hz, 1.6)
    air = burst(rng, count, 0, 0.0004)
    second = band_pass(burst(rng, count, bottom_out, 0.0020), voice.tick_hz * 0.7, 1.2)
    body = ring(count, 0, voice.body_hz, 0.006)
    overtone = ring(count, 0, voice.body_hz * 2.76, 0.003)
    thud = ring(count, bottom_out, voice.body_hz * 0.8, 0.008)

    signal = mix((1.0, tick), (0.5 * voice.brightness, air), (0.5, second),
                 (0.35, body), (0.1 + 0.2 * voice.brightness, overtone), (0.3, thud))

    fade = round(FADE_SECONDS * RATE)
    for i in range(fade):
        # A raised-cosine tail so the sound ends on silence, not on a step.
        signal[count - fade + i] *= 0.5 * (1 + math.cos(math.pi * (i + 1) / fade))
    loudest = max(abs(s) for s in signal)
    return [s * PEAK / loudest for s in signal]


def write_wav(path, samples):
    frames = bytearray()
    for s in samples:
        frames += max(-32767, min(32767, round(s * 32767))).to_bytes(2, "little", signed=True)
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(bytes(frames))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources")
    os.makedirs(out, exist_ok=True)
    for number in range(len(VOICES)):
        write_wav(os.path.join(out, f"click-{number}.wav"), click(number))


main()
