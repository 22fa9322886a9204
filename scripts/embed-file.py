#!/usr/bin/python3
"""Writes a C++ source that holds a file's bytes (or a PNG's RGBA pixels) as constant data.

    embed-file.py [--rgba] <input> <output.cpp> <namespace::symbol>

The source defines `std::span<const std::uint8_t> namespace::symbol()`.
With --rgba the input must be an 8-bit RGBA PNG (colour type 6, not
interlaced); its pixels are decoded here so the program needs no decoder
for them.
"""
import struct
import sys
import zlib


def png_rgba(data: bytes) -> bytes:
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise SystemExit("expected an 8-bit RGBA PNG without interlacing")
    raw = zlib.decompress(idat)
    stride = width * 4
    out = bytearray()
    previous = bytearray(stride)
    for row in range(height):
        kind = raw[row * (stride + 1)]
        line = bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                line[i] = (line[i] + pred) & 0xFF
        out += line
        previous = line
    return bytes(out)


def main() -> None:
    args = sys.argv[1:]
    rgba = args and args[0] == "--rgba"
    if rgba:
        args = args[1:]
    source, output, symbol = args
    with open(source, "rb") as f:
        data = f.read()
    if rgba:
        data = png_rgba(data)
    namespace, name = symbol.rsplit("::", 1)
    rows = ",\n".join(
        ",".join(str(b) for b in data[i:i + 24]) for i in range(0, len(data), 24))
    text = (
        "// Generated at build time; do not edit.\n"
        "#include <cstdint>\n#include <span>\n\n"
        f"namespace {namespace} {{\n"
        f"namespace {{\nconstexpr std::uint8_t kData[{max(len(data), 1)}] = {{\n{rows or '0'}\n}};\n}}\n\n"
        f"std::span<const std::uint8_t> {name}() {{ return {{kData, {len(data)}}}; }}\n\n"
        f"}}  // namespace {namespace}\n")
    with open(output, "w") as f:
        f.write(text)


main()
