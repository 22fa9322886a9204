#!/usr/bin/python3
"""Draws the application icon and the tray picture and writes them to icons/.

    make-icons.py [<output folder>]   (default: the icons/ folder of the tree)

The picture: a dark, almost black rounded square with a yellow "T" at its
top left and a round yellow face in its lower right, cut off by the square's
edges, with two dark eyes and two pink cheeks.

The design lives on a 32 x 32 grid whose straight edges fall on whole units,
so the 32 px pictures have crisp strokes; every size is drawn at many times
its resolution and box-filtered down, which gives exact coverage
anti-aliasing. Every PNG is written here (IHDR, IDAT, IEND only; 8-bit RGBA,
not interlaced) so that the output is byte-for-byte the same on every run
and every Pillow version.
"""
import os
import struct
import sys
import zlib

from PIL import Image, ImageDraw

GRID = 32

BACKGROUND_TOP = (34, 31, 40)
BACKGROUND_BOTTOM = (16, 14, 20)
YELLOW = (255, 201, 60)
FACE_SHADE = (247, 178, 40)
EYE = (28, 24, 32)
CHEEK = (255, 128, 156)

SQUARE_RADIUS = 7.0
FACE_CENTRE = (24.0, 24.0)
FACE_RADIUS = 13.0


class Features:
    """Where the strokes go, in grid units (boxes are left, top, right, bottom)."""

    def __init__(self, t_bar, t_stem, eyes, eye_radii, cheeks, cheek_radii):
        self.t_bar, self.t_stem = t_bar, t_stem
        self.eyes, self.eye_radii = eyes, eye_radii
        self.cheeks, self.cheek_radii = cheeks, cheek_radii


# Edges on whole units: crisp at 32 px and every multiple of it.
FEATURES = Features(
    t_bar=(4, 4, 15, 7), t_stem=(8, 7, 11, 17),
    eyes=[(19.0, 20.5), (26.0, 20.5)], eye_radii=(1.05, 1.55),
    cheeks=[(16.0, 25.0), (29.0, 25.0)], cheek_radii=(1.6, 1.05))

# Below 32 px a unit is less than a pixel; these edges fall on even units
# (whole pixels at 16 px), and the strokes are a little bolder so the "T"
# still reads.
SMALL_FEATURES = Features(
    t_bar=(4, 4, 16, 8), t_stem=(8, 8, 12, 18),
    eyes=[(19.0, 21.0), (27.0, 21.0)], eye_radii=(1.0, 2.0),
    cheeks=[(16.0, 26.0), (30.0, 26.0)], cheek_radii=(2.0, 1.0))


def _box(scale, left, top, right, bottom):
    return [left * scale, top * scale, right * scale - 1, bottom * scale - 1]


def _ellipse_box(scale, centre, radii):
    cx, cy = centre
    rx, ry = radii
    return _box(scale, cx - rx, cy - ry, cx + rx, cy + ry)


def _mask(size):
    return Image.new("L", (size, size), 0)


def _vertical_gradient(size, top, bottom):
    ramp = Image.linear_gradient("L").resize((size, size), Image.BILINEAR)
    return Image.composite(Image.new("RGB", (size, size), bottom),
                           Image.new("RGB", (size, size), top), ramp)


def draw_master(size, features):
    """The picture at `size` px, unfiltered (hard edges)."""
    scale = size / GRID
    square = _mask(size)
    ImageDraw.Draw(square).rounded_rectangle(
        _box(scale, 0, 0, GRID, GRID), radius=SQUARE_RADIUS * scale, fill=255)

    picture = _vertical_gradient(size, BACKGROUND_TOP, BACKGROUND_BOTTOM)
    paint = ImageDraw.Draw(picture)
    paint.rectangle(_box(scale, *features.t_bar), fill=YELLOW)
    paint.rectangle(_box(scale, *features.t_stem), fill=YELLOW)

    face = _mask(size)
    ImageDraw.Draw(face).ellipse(
        _ellipse_box(scale, FACE_CENTRE, (FACE_RADIUS, FACE_RADIUS)), fill=255)
    # Shading the face towards its bottom gives it some roundness at large sizes.
    shade = _vertical_gradient(size, YELLOW, FACE_SHADE)
    picture.paste(shade, (0, 0), face)

    for eye in features.eyes:
        paint.ellipse(_ellipse_box(scale, eye, features.eye_radii), fill=EYE)
    for cheek in features.cheeks:
        paint.ellipse(_ellipse_box(scale, cheek, features.cheek_radii), fill=CHEEK)

    picture = picture.convert("RGBA")
    picture.putalpha(square)
    return picture


def draw_icon(size):
    """The picture at `size` px, anti-aliased by drawing large and box-filtering."""
    oversample = max(4, 1024 // size)
    # Image.resize filters RGBA with premultiplied alpha, so the transparent
    # corners do not darken the edge.
    features = FEATURES if size >= GRID else SMALL_FEATURES
    return draw_master(size * oversample, features).resize((size, size), Image.BOX)


def _chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body
            + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def _paeth(left, up, up_left):
    p = left + up - up_left
    pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
    if pa <= pb and pa <= pc:
        return left
    return up if pb <= pc else up_left


def _filtered_rows(pixels, width, height):
    """Each row with the PNG filter that leaves the smallest residuals."""
    stride = width * 4
    previous = bytes(stride)
    out = bytearray()
    for y in range(height):
        row = pixels[y * stride:(y + 1) * stride]
        candidates = []
        for kind in range(5):
            line = bytearray(stride)
            for i in range(stride):
                left = row[i - 4] if i >= 4 else 0
                up = previous[i]
                up_left = previous[i - 4] if i >= 4 else 0
                if kind == 0:
                    pred = 0
                elif kind == 1:
                    pred = left
                elif kind == 2:
                    pred = up
                elif kind == 3:
                    pred = (left + up) // 2
                else:
                    pred = _paeth(left, up, up_left)
                line[i] = (row[i] - pred) & 0xFF
            cost = sum(v if v < 128 else 256 - v for v in line)
            candidates.append((cost, kind, line))
        _, kind, line = min(candidates, key=lambda c: (c[0], c[1]))
        out.append(kind)
        out += line
        previous = row
    return bytes(out)


def png_bytes(image):
    """A minimal PNG: 8-bit RGBA (colour type 6), not interlaced."""
    width, height = image.size
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = zlib.compress(_filtered_rows(image.tobytes(), width, height), 9)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header)
            + _chunk(b"IDAT", data) + _chunk(b"IEND", b""))


def icns_bytes(pngs):
    """An Apple icon file whose entries are PNG streams, keyed by size."""
    kinds = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b"".join(kinds[size] + struct.pack(">I", 8 + len(data)) + data
                    for size, data in sorted(pngs.items()))
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def ico_bytes(pngs):
    """A Windows icon file whose images are PNG streams (one per size)."""
    sizes = sorted(pngs)
    header = struct.pack("<HHH", 0, 1, len(sizes))
    offset = len(header) + 16 * len(sizes)
    directory, images = b"", b""
    for size in sizes:
        data = pngs[size]
        side = 0 if size >= 256 else size  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        images += data
        offset += len(data)
    return header + directory + images


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "icons")
    os.makedirs(out, exist_ok=True)

    pngs = {size: png_bytes(draw_icon(size)) for size in (16, 24, 32, 48, 64, 128, 256, 512)}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns_bytes({s: pngs[s] for s in (16, 32, 64, 128, 256, 512)}),
        "icon.ico": ico_bytes({s: pngs[s] for s in (16, 24, 32, 48, 64, 256)}),
        "tray.png": pngs[32],
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


main()
