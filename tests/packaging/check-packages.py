#!/usr/bin/python3
"""Checks what `make package` made in a release build folder: the Debian
package unpacked holds the program (stripped, taking no automation option),
its five sounds, the package-managed marker, a valid desktop entry, the
icons under the names the menu entry and the program's login item use, a
machine-readable copyright file, and lintian finds no error in it; the update
archive holds the program's folder without the marker and, signed on a copy
with a throw-away key, verifies and is offered by its latest.json. The
packages folder is left byte for byte as `make package` made it. Ends with
"packages: N passed, M failed".

    tests/packaging/check-packages.py build-release
"""
import base64
import glob
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
build = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build-release").resolve()
packages = build / "packages"
SOUNDS = [f"click-{n}.wav" for n in range(5)]
MARKER = "package-managed"
ICON_SIZES = ("32x32", "128x128", "256x256")
results: list[tuple[str, bool, str]] = []

# Starts the program on a private desktop, waits for the login item its
# first run writes, ends the program and prints the entry.
FIRST_RUN = r"""
"$1" >/dev/null 2>&1 & pid=$!
for _ in $(seq 300); do
  ls "$XDG_CONFIG_HOME"/autostart/*.desktop >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
cat "$XDG_CONFIG_HOME"/autostart/*.desktop
"""


def check(name: str, ok: bool, detail: str = "") -> None:
    ok = bool(ok)
    results.append((name, ok, detail))
    print(f"{'ok  ' if ok else 'FAIL'} {name}" + (f": {detail}" if detail and not ok else ""))


def run(*argv, timeout: int = 120, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run(argv, capture_output=True, text=True, timeout=timeout, **kwargs)


def folder_state(folder: Path) -> dict[str, str]:
    """Every entry under the folder with the digest of its bytes."""
    state = {}
    for path in sorted(folder.rglob("*")) if folder.is_dir() else []:
        name = str(path.relative_to(folder))
        if path.is_symlink():
            state[name] = "link to " + os.readlink(path)
        elif path.is_dir():
            state[name] = "folder"
        else:
            state[name] = hashlib.sha256(path.read_bytes()).hexdigest()
    return state


def entry_icon(text: str) -> str:
    icons = [line[len("Icon="):] for line in text.splitlines() if line.startswith("Icon=")]
    return icons[0] if len(icons) == 1 else ""


def check_icons_installed(what: str, icon: str, unpacked: Path) -> None:
    missing = [size for size in ICON_SIZES
               if not (unpacked / f"usr/share/icons/hicolor/{size}/apps/{icon}.png").is_file()]
    check(f"the icon {what} names is installed", icon and not missing,
          f"icon {icon!r}, missing sizes {missing}")


def check_debian_package(deb: Path, scratch: Path) -> None:
    unpacked = scratch / "deb"
    run("dpkg-deb", "-x", str(deb), str(unpacked), check=True)
    folder = unpacked / "usr/lib/tovali-mood-tracker"
    program = folder / "tovali-mood-tracker"
    check("the program", program.is_file() and os.access(program, os.X_OK), str(program))
    link = unpacked / "usr/bin/tovali-mood-tracker"
    check("the program on the PATH", link.is_symlink() and link.resolve() == program.resolve())
    missing = [s for s in SOUNDS if not (folder / "resources" / s).is_file()]
    check("the five sounds beside it", not missing, f"missing {missing}")
    marker = folder / MARKER
    check("the package-managed marker beside it",
          marker.is_file() and not marker.is_symlink() and marker.stat().st_size == 0, str(marker))

    entry = unpacked / "usr/share/applications/tovali-mood-tracker.desktop"
    valid = run("desktop-file-validate", str(entry)) if entry.is_file() else None
    check("a valid desktop entry", valid and valid.returncode == 0 and not valid.stdout.strip(),
          valid.stdout if valid else "missing")
    entries = sorted((unpacked / "usr/share/applications").glob("*.desktop"))
    for path in entries:
        check_icons_installed(f"the menu entry {path.name}", entry_icon(path.read_text()), unpacked)
    if program.is_file():
        first_run = run(str(ROOT / "scripts/with-desktop"), "sh", "-c", FIRST_RUN, "first-run",
                        str(program), timeout=90)
        check_icons_installed("the login item", entry_icon(first_run.stdout), unpacked)

    depends = run("dpkg-deb", "-f", str(deb), "Depends").stdout
    check("dependencies from the shared libraries", "libwebkit2gtk-4.1" in depends, depends)
    recommends = run("dpkg-deb", "-f", str(deb), "Recommends").stdout
    named = {part.strip() for part in recommends.split(",")}
    check("it recommends the page's fonts",
          {"fonts-liberation", "fonts-noto-color-emoji"} <= named, recommends)

    binary = program.read_bytes() if program.is_file() else b""
    check("no automation option in the packaged program",
          binary and b"--automation" not in binary and b"TOVALI_TEST_UPDATER" not in binary)
    sections = run("readelf", "-S", "--wide", str(program)).stdout if binary else ""
    check("a stripped program", sections and ".symtab" not in sections and ".debug" not in sections,
          "it still has a symbol table or debug sections")

    copyright_file = unpacked / "usr/share/doc/tovali-mood-tracker/copyright"
    text = copyright_file.read_text() if copyright_file.is_file() else ""
    check("a machine-readable copyright file",
          text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
          and "\nFiles: *\n" in text and "\nLicense: " in text, text or "missing")

    lintian = run("lintian", "--no-tag-display-limit", str(deb), timeout=600)
    errors = [line for line in lintian.stdout.splitlines() if line.startswith("E:")]
    check("lintian finds no error", lintian.returncode == 0 and not errors,
          "\n".join(errors) or lintian.stderr)


def check_update_archive(archive: Path, scratch: Path) -> None:
    with tarfile.open(archive) as tar:
        names = sorted(tar.getnames())
        executable = tar.getmember("tovali-mood-tracker") if "tovali-mood-tracker" in names else None
    check("the archive holds the program's folder",
          executable is not None and executable.mode & 0o111 and
          all(f"resources/{s}" in names for s in SOUNDS), str(names))
    check("the archive has no package-managed marker",
          not [n for n in names if Path(n).name == MARKER], str(names))

    # Sign it as a releaser would, with a key that lives only here, in a copy
    # of the build folder: the packages folder keeps only what make package made.
    release = scratch / "release"
    (release / "packages").mkdir(parents=True)
    shutil.copy2(build / "tovali-mood-tracker", release / "tovali-mood-tracker")
    for path in packages.iterdir():
        shutil.copy2(path, release / "packages" / path.name)
    run("minisign", "-G", "-W", "-f", "-p", str(scratch / "k.pub"), "-s", str(scratch / "k.key"), check=True)
    env = dict(os.environ, TOVALI_RELEASE_SECRET_KEY=(scratch / "k.key").read_text())
    signed = run(str(ROOT / "scripts/make-update-archive"), str(release), env=env, cwd=ROOT)
    check("the archive signs", signed.returncode == 0, signed.stderr)
    copy = release / "packages" / archive.name
    minisig = Path(str(copy) + ".minisig")
    verified = run("minisign", "-V", "-p", str(scratch / "k.pub"), "-m", str(copy))
    check("its signature verifies", verified.returncode == 0, verified.stderr)
    try:
        manifest = json.loads((release / "packages/latest.json").read_text())
        entry = manifest["platforms"]["linux-x86_64"]
        check("latest.json offers it",
              entry["signature"] == base64.b64encode(minisig.read_bytes()).decode()
              and entry["url"].startswith("https://") and entry["url"].endswith("/" + copy.name)
              and copy.name == f"tovali-mood-tracker-{manifest['version']}-linux-x86_64.tar.gz",
              json.dumps(manifest))
    except (OSError, KeyError, ValueError) as error:
        check("latest.json offers it", False, repr(error))
    secret = (scratch / "k.key").read_text().strip().splitlines()[-1]
    leaked = [p for folder in (packages, release / "packages") for p in folder.iterdir()
              if secret in p.read_text(errors="replace")]
    check("the secret key is left nowhere", not leaked, str(leaked))


made = folder_state(packages)
with tempfile.TemporaryDirectory(prefix="tovali-packages-") as scratch:
    scratch = Path(scratch)
    debs = glob.glob(str(packages / "tovali-mood-tracker_*_amd64.deb"))
    check("one Debian package", len(debs) == 1, str(debs))
    if debs:
        check_debian_package(Path(debs[0]), scratch)
    archives = glob.glob(str(packages / "tovali-mood-tracker-*-linux-x86_64.tar.gz"))
    check("one update archive", len(archives) == 1, str(archives))
    if archives:
        check_update_archive(Path(archives[0]), scratch)
left = folder_state(packages)
check("the packages folder is left as make package made it", left == made,
      f"added {sorted(left.keys() - made.keys())}, removed {sorted(made.keys() - left.keys())}, "
      f"changed {sorted(n for n in made.keys() & left.keys() if made[n] != left[n])}")

passed = sum(1 for _, ok, _ in results if ok)
failed = len(results) - passed
print(f"packages: {passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
