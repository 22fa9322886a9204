#!/usr/bin/python3
"""Checks what `make package` made in a release build folder: the Debian
package unpacked holds the program, its five sounds, the package-managed
marker, a valid desktop entry and the icons, and its program takes no
automation option; the update archive holds the program's folder without
the marker and, signed on a copy of the build folder with a throw-away key,
verifies and is offered by its latest.json. The packages folder is left
byte for byte as `make package` made it. Ends with "packages: N passed,
M failed".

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
results: list[tuple[str, bool, str]] = []


def check(name: str, ok: bool, detail: str = "") -> None:
    results.append((name, ok, detail))
    print(f"{'ok  ' if ok else 'FAIL'} {name}" + (f": {detail}" if detail and not ok else ""))


def run(*argv, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, **kwargs)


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
    check("a valid desktop entry", bool(valid) and valid.returncode == 0 and not valid.stdout.strip(),
          valid.stdout if valid else "missing")
    icons = [unpacked / f"usr/share/icons/hicolor/{s}/apps/tovali-mood-tracker.png"
             for s in ("32x32", "128x128", "256x256")]
    check("the icons", all(i.is_file() for i in icons), str([i for i in icons if not i.is_file()]))
    depends = run("dpkg-deb", "-f", str(deb), "Depends").stdout
    check("dependencies from the shared libraries", "libwebkit2gtk-4.1" in depends, depends)
    binary = program.read_bytes() if program.is_file() else b""
    check("no automation option in the packaged program",
          binary and b"--automation" not in binary and b"TOVALI_TEST_UPDATER" not in binary)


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
