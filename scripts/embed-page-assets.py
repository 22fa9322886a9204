#!/usr/bin/python3
"""Compresses every file of the built page into the generated PageAssets table.

    embed-page-assets.py <dist folder> <output.cpp>

Each file becomes one plain Brotli stream (quality 11) stored under "/" plus
its path inside dist/. The script hash source is "'sha256-" + Base64 of the
SHA-256 of the page's script + "'".
"""
import base64
import hashlib
import os
import sys

import brotli


def cpp_bytes(data: bytes) -> str:
    return ",\n".join(",".join(str(b) for b in data[i:i + 24]) for i in range(0, len(data), 24))


def main() -> None:
    dist, output = sys.argv[1:]
    entries = []
    for folder, _, files in os.walk(dist):
        for name in sorted(files):
            path = os.path.join(folder, name)
            key = "/" + os.path.relpath(path, dist).replace(os.sep, "/")
            with open(path, "rb") as f:
                entries.append((key, f.read()))
    entries.sort()
    if not any(key == "/index.html" for key, _ in entries):
        raise SystemExit(f"{dist} holds no index.html: run npm run build in web/")
    scripts = [data for key, data in entries if key.startswith("/assets/") and key.endswith(".js")]
    if len(scripts) != 1:
        raise SystemExit(f"expected one script bundle under /assets/, found {len(scripts)}")
    digest = base64.b64encode(hashlib.sha256(scripts[0]).digest()).decode()
    hash_source = f"'sha256-{digest}'"

    arrays, rows = [], []
    for i, (key, data) in enumerate(entries):
        packed = brotli.compress(data, quality=11, mode=brotli.MODE_GENERIC)
        arrays.append(f"constexpr std::uint8_t kEntry{i}[{len(packed)}] = {{\n{cpp_bytes(packed)}\n}};")
        rows.append(f'    {{"{key}", {{kEntry{i}, {len(packed)}}}}},')
    text = (
        "// Generated at build time from web/dist; do not edit.\n"
        '#include "shell/page_assets.h"\n\n'
        "namespace shell {\nnamespace {\n"
        + "\n".join(arrays)
        + "\n}  // namespace\n\n"
        "host::AssetSet page_assets() {\n"
        "  return host::AssetSet({\n" + "\n".join(rows) + "\n  },\n"
        f'  "{hash_source}");\n'
        "}\n\n}  // namespace shell\n")
    with open(output, "w") as f:
        f.write(text)


main()
