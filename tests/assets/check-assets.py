#!/usr/bin/python3
"""Checks the committed icons and click sounds for the faults that would break
the build, the tray or the click player, and that the generators still
produce exactly the committed files.

Each checker returns a list of problems (empty when the file is sound). Every
checker is also run against a few damaged copies, to prove it notices the
damage. Ends with the line "N passed, M failed"; exits non-zero on failure.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

from PIL import Image

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ICONS = os.path.join(ROOT, "icons")
RESOURCES = os.path.join(ROOT, "resources")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_chunks(data):
    """The (kind, body) chunks of a PNG stream; raises ValueError on damage."""
    if data[:8] != PNG_SIGNATURE:
        raise ValueError("no PNG signature")
    chunks, pos = [], 8
    while pos < len(data):
        if pos + 12 > len(data):
            raise ValueError("truncated chunk header")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            raise ValueError(f"truncated {kind!r} chunk")
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if crc != zlib.crc32(kind + body) & 0xFFFFFFFF:
            raise ValueError(f"bad CRC in {kind!r} chunk")
        chunks.append((kind, body))
        pos += 12 + length
        if kind == b"IEND":
            if pos != len(data):
                raise ValueError(f"{len(data) - pos} bytes after IEND")
            break
    return chunks


def png_problems(data, side, minimal=False):
    """An 8-bit RGBA, non-interlaced PNG of side x side pixels with a rounded
    (partly transparent) outline; `minimal`: only IHDR, IDAT and IEND."""
    try:
        chunks = png_chunks(data)
    except ValueError as error:
        return [str(error)]
    kinds = [kind for kind, _ in chunks]
    if not kinds or kinds[0] != b"IHDR" or len(chunks[0][1]) != 13:
        return ["IHDR is not the first chunk"]
    if kinds[-1] != b"IEND":
        return ["no IEND chunk"]
    problems = []
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (width, height) != (side, side):
        problems.append(f"size {width}x{height}, expected {side}x{side}")
    if depth != 8 or colour != 6:
        problems.append(f"bit depth {depth} colour type {colour}, expected 8 and 6 (RGBA)")
    if interlace != 0:
        problems.append("interlaced")
    if minimal and kinds != [b"IHDR", b"IDAT", b"IEND"]:
        problems.append("chunks " + " ".join(k.decode("latin-1") for k in kinds)
                        + ", expected IHDR IDAT IEND")
    if problems:
        return problems
    try:
        raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    except zlib.error as error:
        return [f"image data does not inflate: {error}"]
    if len(raw) != height * (1 + 4 * width):
        return [f"image data holds {len(raw)} bytes, expected {height * (1 + 4 * width)}"]
    if any(raw[row * (1 + 4 * width)] > 4 for row in range(height)):
        return ["unknown row filter"]
    alpha = Image.open(io.BytesIO(data)).getchannel("A")
    low, high = alpha.getextrema()
    if low != 0 or high != 255:
        return [f"alpha spans {low}..{high}: expected transparent corners and an opaque body"]
    return []


def icns_problems(data, sides):
    """An Apple icon file whose PNG entries cover `sides` and fill it exactly."""
    if data[:4] != b"icns":
        return ["no icns magic"]
    (total,) = struct.unpack(">I", data[4:8])
    if total != len(data):
        return [f"header gives length {total}, file has {len(data)} bytes"]
    found, pos = set(), 8
    while pos < total:
        kind, length = struct.unpack(">4sI", data[pos:pos + 8])
        if length < 8 or pos + length > total:
            return [f"entry {kind!r} runs past the end"]
        body = data[pos + 8:pos + length]
        if body[:8] == PNG_SIGNATURE:
            found.add(struct.unpack(">I", body[16:20])[0])
        pos += length
    missing = sorted(set(sides) - found)
    return [f"no PNG entry of {missing} px"] if missing else []


def ico_problems(data, sides):
    """A Windows icon file whose directory matches its images and covers `sides`."""
    if len(data) < 6:
        return ["shorter than the header"]
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if reserved != 0 or kind != 1:
        return [f"header reserved={reserved} type={kind}, expected 0 and 1"]
    if count == 0 or 6 + 16 * count > len(data):
        return [f"directory of {count} entries does not fit"]
    problems, found = [], set()
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        side = w or 256
        image = data[offset:offset + size]
        if offset + size > len(data) or len(image) != size:
            problems.append(f"entry {i} runs past the end")
        elif image[:8] == PNG_SIGNATURE:
            actual = struct.unpack(">II", image[16:24])
            if actual != (side, h or 256):
                problems.append(f"entry {i} says {side} px, its PNG is {actual[0]}x{actual[1]}")
            found.add(side)
        elif image[:4] == struct.pack("<I", 40):
            found.add(side)
        else:
            problems.append(f"entry {i} is neither PNG nor BMP")
    missing = sorted(set(sides) - found)
    if missing:
        problems.append(f"no entry of {missing} px")
    return problems


def wav_problems(data):
    """A short 16-bit PCM click at 44.1 or 48 kHz, peak below -3 dBFS, ending in silence."""
    try:
        with wave.open(io.BytesIO(data)) as w:
            channels, width, rate, count = (w.getnchannels(), w.getsampwidth(),
                                            w.getframerate(), w.getnframes())
            frames = w.readframes(count)
    except (wave.Error, EOFError) as error:
        return [f"does not open as WAV: {error}"]
    if width != 2 or channels not in (1, 2) or rate not in (44100, 48000):
        return [f"{width * 8}-bit, {channels} channels, {rate} Hz: expected 16-bit"
                " mono or stereo at 44100 or 48000 Hz"]
    problems = []
    samples = struct.unpack(f"<{len(frames) // 2}h", frames[:len(frames) // 2 * 2])
    if len(samples) != count * channels:
        problems.append("fewer frames than the header says")
    millis = 1000 * count / rate
    if not 20 <= millis <= 200:
        problems.append(f"lasts {millis:.0f} ms, expected 20 to 200 ms")
    if not samples:
        return problems + ["holds no samples"]
    peak = max(abs(s) for s in samples)
    if peak == 0 or peak > 32768 * 10 ** (-3 / 20):
        problems.append(f"peak {peak} is silent or not below -3 dBFS")
    if max(abs(s) for s in samples[-8 * channels:]) > 64:
        problems.append("does not fade out to silence")
    return problems


def read(path):
    with open(path, "rb") as f:
        return f.read()


def replace_ihdr(data, **fields):
    """A copy of the PNG with IHDR fields changed (and its CRC mended)."""
    names = ["width", "height", "depth", "colour", "compression", "filter", "interlace"]
    values = dict(zip(names, struct.unpack(">IIBBBBB", data[16:29])))
    values.update(fields)
    body = struct.pack(">IIBBBBB", *(values[n] for n in names))
    return (data[:16] + body + struct.pack(">I", zlib.crc32(b"IHDR" + body) & 0xFFFFFFFF)
            + data[33:])


def add_text_chunk(data):
    body = b"Software\x00paint"
    chunk = (struct.pack(">I", len(body)) + b"tEXt" + body
             + struct.pack(">I", zlib.crc32(b"tEXt" + body) & 0xFFFFFFFF))
    return data[:33] + chunk + data[33:]


def opaque_png(side):
    buffer = io.BytesIO()
    Image.new("RGBA", (side, side), (20, 20, 20, 255)).save(buffer, "PNG")
    return buffer.getvalue()


def wav_bytes(seconds, amplitude=8000, rate=44100, width=2, tail=0):
    count = int(seconds * rate)
    samples = [amplitude if i % 2 else -amplitude for i in range(count - 8)] + [tail] * 8
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(width)
        w.setframerate(rate)
        if width == 2:
            w.writeframes(b"".join(struct.pack("<h", s) for s in samples))
        else:
            w.writeframes(bytes(128 + s // 256 for s in samples))
    return buffer.getvalue()


def generated_matches(script, folder, names):
    """Runs a generator into a scratch folder; the problems are the names
    whose bytes differ from the committed files."""
    with tempfile.TemporaryDirectory() as scratch:
        run = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", script), scratch],
                             capture_output=True, text=True)
        if run.returncode != 0:
            return [f"{script} failed: {run.stderr.strip()}"]
        return [f"{name} differs from a fresh run of {script}" for name in names
                if read(os.path.join(scratch, name)) != read(os.path.join(folder, name))]


def main():
    results = []

    def check(name, find_problems, expect_fault=False):
        """Runs one check; a checker that raises instead of naming the fault fails."""
        try:
            problems = find_problems()
        except Exception as error:  # noqa: BLE001 - any crash is a failed check
            results.append(False)
            print(f"FAIL {name}: {type(error).__name__}: {error}")
            return
        ok = bool(problems) if expect_fault else not problems
        results.append(ok)
        if problems:
            detail = ": " + "; ".join(problems)
        else:
            detail = ": no fault found" if expect_fault else ""
        print(("ok   " if ok else "FAIL ") + name + detail)

    pngs = [("32x32.png", 32, False), ("128x128.png", 128, False),
            ("128x128@2x.png", 256, False), ("tray.png", 32, True)]
    for name, side, minimal in pngs:
        check(f"icons/{name}", lambda name=name, side=side, minimal=minimal:
              png_problems(read(os.path.join(ICONS, name)), side, minimal))
    check("icons/icon.icns",
          lambda: icns_problems(read(os.path.join(ICONS, "icon.icns")), [16, 32, 128, 256]))
    check("icons/icon.ico",
          lambda: ico_problems(read(os.path.join(ICONS, "icon.ico")), [16, 32, 48, 256]))

    sounds = sorted(n for n in os.listdir(RESOURCES) if n.endswith(".wav"))
    expected = [f"click-{n}.wav" for n in range(5)]
    check("resources holds exactly click-0.wav to click-4.wav",
          lambda: [] if sounds == expected else [f"found {sounds}"])
    for name in expected:
        check(f"resources/{name}",
              lambda name=name: wav_problems(read(os.path.join(RESOURCES, name))))

    check("make-icons.py writes the committed icons",
          lambda: generated_matches("make-icons.py", ICONS,
                                    ["32x32.png", "128x128.png", "128x128@2x.png",
                                     "icon.icns", "icon.ico", "tray.png"]))
    check("make-click-sounds.py writes the committed sounds",
          lambda: generated_matches("make-click-sounds.py", RESOURCES, expected))

    # The checkers themselves: each damaged copy must be caught. The copies
    # are made inside the checks, so a missing committed file fails them.
    def tray():
        return read(os.path.join(ICONS, "tray.png"))

    def icns():
        return read(os.path.join(ICONS, "icon.icns"))

    def ico():
        return read(os.path.join(ICONS, "icon.ico"))

    def flip_byte(data, at):
        return data[:at] + bytes([data[at] ^ 1]) + data[at + 1:]

    def put(data, at, packed):
        return data[:at] + packed + data[at + len(packed):]

    damaged = [
        ("PNG without signature", lambda: png_problems(b"GIF89a" + tray()[6:], 32)),
        ("PNG cut short", lambda: png_problems(tray()[:len(tray()) // 2], 32)),
        ("PNG with bytes after its end", lambda: png_problems(tray() + b"x", 32)),
        ("PNG with a flipped image byte", lambda: png_problems(flip_byte(tray(), 60), 32)),
        ("PNG of the wrong size", lambda: png_problems(tray(), 64)),
        ("interlaced PNG", lambda: png_problems(replace_ihdr(tray(), interlace=1), 32)),
        ("16-bit PNG", lambda: png_problems(replace_ihdr(tray(), depth=16), 32)),
        ("RGB PNG without alpha", lambda: png_problems(replace_ihdr(tray(), colour=2), 32)),
        ("tray PNG with a text chunk",
         lambda: png_problems(add_text_chunk(tray()), 32, minimal=True)),
        ("PNG without transparent corners", lambda: png_problems(opaque_png(32), 32)),
        ("ICNS with a wrong total length",
         lambda: icns_problems(put(icns(), 4, struct.pack(">I", len(icns()) + 1)), [16])),
        ("ICNS entry running past the end",
         lambda: icns_problems(put(icns(), 12, struct.pack(">I", len(icns()))), [16])),
        ("ICNS lacking a size", lambda: icns_problems(icns(), [1024])),
        ("ICO of type cursor", lambda: ico_problems(put(ico(), 2, struct.pack("<H", 2)), [16])),
        ("ICO claiming one entry more",
         lambda: ico_problems(put(ico(), 4, struct.pack("<H", ico()[4] + 1)), [16])),
        ("ICO lacking a size", lambda: ico_problems(ico(), [128])),
        ("ICO cut short", lambda: ico_problems(ico()[:-100], [16])),
        ("WAV that is not RIFF", lambda: wav_problems(b"OggS" + bytes(60))),
        ("WAV of 300 ms", lambda: wav_problems(wav_bytes(0.300))),
        ("WAV of 10 ms", lambda: wav_problems(wav_bytes(0.010))),
        ("WAV at full scale", lambda: wav_problems(wav_bytes(0.05, amplitude=32767))),
        ("8-bit WAV", lambda: wav_problems(wav_bytes(0.05, width=1))),
        ("WAV at 22050 Hz", lambda: wav_problems(wav_bytes(0.05, rate=22050))),
        ("WAV ending on a step", lambda: wav_problems(wav_bytes(0.05, tail=6000))),
    ]
    for name, find_problems in damaged:
        check(f"catches {name}", find_problems, expect_fault=True)
    check("accepts a clean 50 ms WAV", lambda: wav_problems(wav_bytes(0.05)))

    passed = sum(results)
    print(f"{passed} passed, {len(results) - passed} failed")
    return 0 if passed == len(results) else 1


sys.exit(main())
