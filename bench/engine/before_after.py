"""The history's drawing as it was at an earlier commit and as it is now, side
by side in one page.

One script bundles the module that draws the history's list and grid, of the
tree and of the earlier commit (its web/src as `git archive` gives it), with
the store's day map, into
`window.historyBench = {before, after, latestPerDay}`. The benchmark hands
it to the program's running page, so both are measured in the same page, on
the same database and in the same run, in turns. The earlier commit's style
sheet also let the list's rows and the grid's cells skip their drawing out
of view, which the tree's no longer does: while "before" draws, those rules
are put back.
"""
from __future__ import annotations

import io
import subprocess
import tarfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WEB = ROOT / "web"
ESBUILD = WEB / "node_modules" / ".bin" / "esbuild"
# The commit before the history's two speed-ups.
DEFAULT_BEFORE = "abe92fe"
BEFORE_RULES = ".day,.grid-cell{content-visibility:auto;contain-intrinsic-block-size:auto 37px}"


def _source_at(revision: str, folder: Path) -> Path:
    """web/src of `revision`, unpacked under `folder`."""
    archive = subprocess.run(
        ["git", "-C", str(ROOT), "archive", "--format=tar", revision, "web/src"],
        capture_output=True,
        check=False,
    )
    if archive.returncode != 0:
        raise SystemExit(f"git archive {revision} web/src failed: {archive.stderr.decode()[-400:]}")
    with tarfile.open(fileobj=io.BytesIO(archive.stdout)) as tar:
        tar.extractall(folder)  # our own repository's files
    return folder / "web" / "src"


def list_and_grid(source: Path) -> Path:
    """The module of `source` (a web/src) that draws the history's list and
    grid: history.ts held it, with the days and the badge, before its split."""
    split = source / "history-list-and-grid.ts"
    return split if split.exists() else source / "history.ts"


def history_bundle(revision: str, folder: Path) -> str:
    """The script that defines window.historyBench, built under `folder`."""
    folder.mkdir(parents=True, exist_ok=True)
    before = _source_at(revision, folder / "before")
    entry = folder / "history-bench.ts"
    entry.write_text(
        f'export * as before from "{list_and_grid(before)}";\n'
        f'export * as after from "{list_and_grid(WEB / "src")}";\n'
        f'export {{ latestPerDay }} from "{WEB / "src" / "store.ts"}";\n'
    )
    out = folder / "history-bench.js"
    built = subprocess.run(
        [
            str(ESBUILD),
            str(entry),
            "--bundle",
            "--format=iife",
            "--global-name=historyBench",
            f"--outfile={out}",
            "--log-level=error",
        ],
        capture_output=True,
        text=True,
        check=False,
    )
    if built.returncode != 0:
        raise SystemExit(f"bundling the history before and after failed: {built.stderr[-800:]}")
    # Run as the body of a WebDriver script, where a var stays local.
    return out.read_text() + "\nwindow.historyBench = historyBench;\n"
