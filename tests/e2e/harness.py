"""The real program on a private desktop, driven as a user would drive it.

Each test gets a fresh desktop: an Xvfb display of 1920x1080x24, openbox (or
another window manager the test names: i3, or mutter in X11 mode), a
private D-Bus session bus and a fresh HOME with its own XDG folders. The
program runs either under WebKitWebDriver (when the test reads or drives the
page) or directly (when the test needs its exit status and standard error).
Every process a test starts is ended by its process id when the test ends;
every wait has a deadline.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import itertools
import json
import os
import re
import select
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path
from typing import Callable, Iterable, Optional

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("TOVALI_BUILD_DIR", ROOT / "build"))
PROGRAM = BUILD / "tovali-mood-tracker"
SCREENSHOTS = BUILD / "e2e-screenshots"
WEBDRIVER = "/usr/bin/WebKitWebDriver"

APP_ID = "com.fernwick.app"
KEYPAD_TITLE = "Tovali Mood Tracker"
SETTINGS_TITLE = "Tovali Mood Tracker Settings"
SCREEN = (1920, 1080)
# Where the keypad lands on a 1920x1080 monitor with no saved position:
# (1920 - 350 - 40, 1080 - 310 - 100).
FALLBACK_PLACE = (1530, 670)
MOOD_LABELS = ["Terrible", "Bad", "Okay", "Good", "Excellent"]

STOP_GRACE = 3.0  # seconds between SIGTERM and SIGKILL
COMMAND_TIMEOUT = 20  # seconds for one WebDriver command
SCRIPT_TIMEOUT = 10
START_TIMEOUT = 30  # program start to a loaded page


class Deadline:
    def __init__(self, seconds: float):
        self.end = time.monotonic() + seconds

    def left(self) -> float:
        return max(0.0, self.end - time.monotonic())

    def passed(self) -> bool:
        return time.monotonic() >= self.end


class FatalWait(AssertionError):
    """Raised by a wait's check when waiting longer cannot help (a process died)."""


def wait_until(check: Callable[[], object], timeout: float, what: str, interval: float = 0.05):
    """Polls `check` until it answers something true; returns that answer.

    Fails with `what` and the last answer (or exception) once `timeout`
    seconds have gone by, or at once when the check raises FatalWait.
    """
    deadline = Deadline(timeout)
    last: object = None
    while True:
        try:
            last = check()
            if last:
                return last
        except FatalWait:
            raise
        except Exception as error:  # noqa: BLE001 - reported below when time runs out
            last = error
        if deadline.passed():
            raise AssertionError(
                f"timed out after {timeout:g} s waiting for {what} (last: {last!r})"
            )
        time.sleep(interval)


def holds_for(check: Callable[[], object], seconds: float, interval: float = 0.05) -> bool:
    """Whether `check` stays true for `seconds`; false at its first false answer."""
    deadline = Deadline(seconds)
    while not deadline.passed():
        if not check():
            return False
        time.sleep(interval)
    return bool(check())


def free_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --------------------------------------------------------------------------
# Processes


class Proc:
    """One child process with its output in two files of the test's folder."""

    def __init__(self, name: str, argv: list[str], env: dict, logs: Path, **popen):
        # A second start of the same program keeps the first one's logs.
        taken = {p.name.split(".")[0] for p in logs.iterdir()}
        name = next(
            n
            for n in itertools.chain([name], (f"{name}-{i}" for i in itertools.count(2)))
            if n not in taken
        )
        self.name = name
        self.argv = argv
        self.out_path = logs / f"{name}.stdout"
        self.err_path = logs / f"{name}.stderr"
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.popen = subprocess.Popen(
                argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err, **popen
            )
        self.pid = self.popen.pid

    def alive(self) -> bool:
        return self.popen.poll() is None

    def wait(self, timeout: float) -> int:
        """The exit status; fails when the process is still running after `timeout`."""
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(
                f"{self.name} (pid {self.pid}) still running after {timeout:g} s"
            ) from None

    def stdout(self) -> str:
        return self.out_path.read_text(errors="replace")

    def stderr(self) -> str:
        return self.err_path.read_text(errors="replace")

    def stop(self) -> None:
        if self.popen.poll() is not None:
            return
        try:
            os.kill(self.pid, signal.SIGTERM)
            self.popen.wait(timeout=STOP_GRACE)
        except subprocess.TimeoutExpired:
            os.kill(self.pid, signal.SIGKILL)
            self.popen.wait(timeout=10)
        except ProcessLookupError:
            pass


def stop_pid(pid: int) -> None:
    """Ends a process that is not our direct child (the program under WebDriver)."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = Deadline(STOP_GRACE)
    while not deadline.passed():
        if not pid_alive(pid):
            return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def pid_alive(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state != "Z"
    except (FileNotFoundError, IndexError):
        return False


def child_pids(pid: int) -> list[int]:
    children: list[int] = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                children += [int(c) for c in f.read().split()]
    except FileNotFoundError:
        pass
    return children


def make_locales(names: Iterable[str], folder: Path = BUILD / "locales") -> dict:
    """Compiles the locales (as "vi_VN.UTF-8") into `folder` with localedef,
    from the sources of Debian's `locales` package, leaving the system's
    locales as they are; each is made once and kept there for later runs.
    Answers what the program's environment needs to find them (LOCPATH);
    `in_locale` adds the locale's name."""
    folder.mkdir(parents=True, exist_ok=True)
    for name in names:
        made = folder / name
        if (made / "LC_TIME").exists():
            continue
        # Made aside and renamed into place, so that a run beside this one
        # never reads a locale half made.
        aside = Path(tempfile.mkdtemp(prefix=f".{name}-", dir=folder))
        language, _, charset = name.partition(".")
        result = subprocess.run(
            ["localedef", "-i", language, "-f", charset or "UTF-8", str(aside)],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=300,
        )
        # localedef exits 1 on mere warnings and makes the locale all the same.
        if not (aside / "LC_TIME").exists():
            shutil.rmtree(aside, ignore_errors=True)
            raise RuntimeError(f"localedef could not make {name}: {result.stderr[-2000:]}")
        try:
            os.rename(aside, made)
        except OSError:
            # Another run made it meanwhile.
            shutil.rmtree(aside, ignore_errors=True)
    return {"LOCPATH": str(folder)}


def in_locale(locales: dict, name: str) -> dict:
    """The environment that runs the program in `name`, made by make_locales."""
    return {**locales, "LC_ALL": name, "LANG": name, "LANGUAGE": ""}


def run_tool(
    argv: list[str], env: dict, timeout: float = 10, check: bool = True
) -> subprocess.CompletedProcess:
    result = subprocess.run(
        argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout
    )
    if check and result.returncode != 0:
        raise AssertionError(
            f"{' '.join(argv)} failed with {result.returncode}: {result.stderr.strip()}"
        )
    return result


# --------------------------------------------------------------------------
# The private desktop


# i3 as a user meets it, less what a test cannot use: no bar, no wizard, and
# no focus that follows the pointer, which xdotool moves about.
I3_CONFIG = """\
# i3 config file (v4)
font pango:monospace 8
floating_modifier Mod4
focus_follows_mouse no
"""


def window_manager_command(name: str, folder: Path) -> tuple[list[str], dict]:
    """The argv and the extra environment that start the window manager `name`."""
    if name == "openbox":
        return ["openbox", "--sm-disable"], {}
    if name == "i3":
        config = folder / "i3.config"
        config.write_text(I3_CONFIG)
        return ["i3", "-c", str(config)], {}
    if name == "mutter":
        # GNOME's manager on X11; it composites always, through GL, which
        # Xvfb offers only in software.
        return ["mutter", "--x11", "--replace", "--sm-disable"], {"LIBGL_ALWAYS_SOFTWARE": "1"}
    raise ValueError(f"no such window manager in the tests: {name}")


class Desktop:
    """Xvfb, a window manager (openbox unless `window_manager` names another)
    and a private session bus under a fresh home folder."""

    def __init__(self, folder: Path, window_manager: str = "openbox"):
        self.folder = folder
        self.window_manager = window_manager
        self.logs = folder / "logs"
        self.home = folder / "home"
        self.runtime = folder / "runtime"
        self.bus_path = folder / "bus"
        for d in (self.logs, self.home, self.runtime):
            d.mkdir(parents=True)
        self.runtime.chmod(0o700)
        self.procs: list[Proc] = []
        self.display = ""
        self.env: dict = {}

    @property
    def data_home(self) -> Path:
        return self.home / ".local" / "share"

    @property
    def settings_dir(self) -> Path:
        return self.data_home / APP_ID

    @property
    def bus_address(self) -> str:
        return f"unix:path={self.bus_path}"

    def start(self) -> None:
        base = {
            k: v
            for k, v in os.environ.items()
            if k
            not in (
                "DISPLAY",
                "WAYLAND_DISPLAY",
                "GDK_BACKEND",
                "DBUS_SESSION_BUS_ADDRESS",
                "XAUTHORITY",
                "TOVALI_DB_URL",
                "XDG_SESSION_TYPE",
            )
        }
        self._start_xvfb(base)
        self.env = dict(base)
        self.env.update(
            {
                "DISPLAY": self.display,
                "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
                "HOME": str(self.home),
                "XDG_DATA_HOME": str(self.data_home),
                "XDG_CONFIG_HOME": str(self.home / ".config"),
                "XDG_CACHE_HOME": str(self.home / ".cache"),
                "XDG_RUNTIME_DIR": str(self.runtime),
                "NO_AT_BRIDGE": "1",
                "GTK_A11Y": "none",
            }
        )
        self.procs.append(
            Proc(
                "dbus",
                [
                    "dbus-daemon",
                    "--session",
                    "--nofork",
                    "--nopidfile",
                    f"--address={self.bus_address}",
                ],
                self.env,
                self.logs,
            )
        )
        wait_until(self.bus_path.exists, 10, "the session bus socket")
        argv, wm_env = window_manager_command(self.window_manager, self.folder)
        self.procs.append(Proc(self.window_manager, argv, {**self.env, **wm_env}, self.logs))
        wait_until(self._wm_ready, 30, f"{self.window_manager} to take the screen")

    def _start_xvfb(self, env: dict) -> None:
        # -displayfd lets the server pick a free display and tell us which.
        read_end, write_end = os.pipe()
        try:
            self.procs.append(
                Proc(
                    "xvfb",
                    [
                        "Xvfb",
                        "-displayfd",
                        str(write_end),
                        "-screen",
                        "0",
                        f"{SCREEN[0]}x{SCREEN[1]}x24",
                        "-noreset",
                        "-nolisten",
                        "tcp",
                    ],
                    env,
                    self.logs,
                    pass_fds=(write_end,),
                )
            )
            os.close(write_end)
            write_end = -1
            text = b""
            deadline = Deadline(15)
            while not text.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], deadline.left())
                if not ready:
                    raise AssertionError("Xvfb did not report its display number")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise AssertionError(f"Xvfb ended: {self.procs[-1].stderr()}")
                text += chunk
            self.display = f":{int(text)}"
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)

    def _wm_ready(self) -> bool:
        manager = self.procs[-1]
        if not manager.alive():
            raise FatalWait(f"{manager.name} ended: {manager.stderr()[-2000:]}")
        result = run_tool(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env, check=False)
        return "window id" in result.stdout

    def stop(self) -> None:
        for proc in reversed(self.procs):
            proc.stop()

    # --- X11 queries, as a user's tools see the screen ---

    def tool(
        self, *argv: str, timeout: float = 10, check: bool = True
    ) -> subprocess.CompletedProcess:
        return run_tool(list(argv), self.env, timeout=timeout, check=check)

    def windows(self, title: str, visible_only: bool = False) -> list[int]:
        """X windows whose name is exactly `title`."""
        argv = ["xdotool", "search"]
        if visible_only:
            argv.append("--onlyvisible")
        argv += ["--name", f"^{re.escape(title)}$"]
        result = self.tool(*argv, check=False)
        return [int(line) for line in result.stdout.split()]

    def window(self, title: str, timeout: float = 15) -> int:
        """The one window named `title`, waiting until it exists and is mapped."""
        found = wait_until(
            lambda: self.windows(title, visible_only=True),
            timeout,
            f"a visible window named {title!r}",
        )
        if len(found) != 1:
            raise AssertionError(f"expected one visible window named {title!r}, found {len(found)}")
        return found[0]

    def window_info(self, wid: int) -> dict:
        """Client position (absolute), client size and map state of a window."""
        text = self.tool("xwininfo", "-id", str(wid)).stdout
        fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s*(.+)$", text, re.M))
        return {
            "x": int(fields["Absolute upper-left X"]),
            "y": int(fields["Absolute upper-left Y"]),
            "width": int(fields["Width"]),
            "height": int(fields["Height"]),
            "viewable": fields["Map State"].strip() == "IsViewable",
        }

    def frame_extents(self, wid: int) -> tuple[int, int, int, int]:
        """left, right, top, bottom of the window manager's frame (0s without one)."""
        text = self.tool("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS", check=False).stdout
        match = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", text)
        return tuple(int(v) for v in match.groups()) if match else (0, 0, 0, 0)

    def outer_geometry(self, wid: int) -> dict:
        """The window rectangle as the program's window service reports it: frame included."""
        info = self.window_info(wid)
        left, right, top, bottom = self.frame_extents(wid)
        return {
            "x": info["x"] - left,
            "y": info["y"] - top,
            "width": info["width"] + left + right,
            "height": info["height"] + top + bottom,
        }

    def is_viewable(self, wid: int) -> bool:
        result = self.tool("xwininfo", "-id", str(wid), check=False)
        return result.returncode == 0 and "IsViewable" in result.stdout

    def active_window(self) -> Optional[int]:
        result = self.tool("xdotool", "getactivewindow", check=False)
        return int(result.stdout) if result.returncode == 0 and result.stdout.strip() else None

    def key(self, combo: str) -> None:
        self.tool("xdotool", "key", combo)

    def click(self, x: float, y: float, button: int = 1) -> None:
        # The X server keeps the pointer on the screen: a point beyond its edge
        # would be clicked at the edge, on whatever lies there.
        px, py = round(x), round(y)
        if not (0 <= px < SCREEN[0] and 0 <= py < SCREEN[1]):
            raise AssertionError(f"the point ({px}, {py}) is off the screen")
        # No --sync: it waits forever when the pointer is already there.
        self.tool("xdotool", "mousemove", str(px), str(py), "click", str(button))

    def type_text(self, text: str) -> None:
        self.tool("xdotool", "type", "--delay", "30", text, timeout=30)

    def close_window(self, wid: int) -> None:
        # The window manager's close request, as from a title bar or Alt+F4.
        self.tool("wmctrl", "-i", "-c", hex(wid))

    def cover(self, box: dict) -> "Cover":
        """Another program's plain window over `box` (x, y, width, height), on top."""
        return Cover(self, box)

    def screenshot(self, path: Path, box: Optional[dict] = None) -> Path:
        """What the screen shows, whole or cut to `box` (x, y, width, height)."""
        image = grab_screen(self.display)
        if box:
            image = image.crop(
                (box["x"], box["y"], box["x"] + box["width"], box["y"] + box["height"])
            )
        path.parent.mkdir(parents=True, exist_ok=True)
        image.save(path)
        return path


class Cover:
    """A window of another program (cover_window.py) that lies over a rectangle
    of the screen until it is stopped. The window manager may place a new
    window where it likes, so the cover is moved and sized once it is mapped."""

    SCRIPT = Path(__file__).resolve().parent / "cover_window.py"

    def __init__(self, desktop: Desktop, box: dict):
        self.desktop = desktop
        geometry = [str(box[k]) for k in ("x", "y", "width", "height")]
        self.proc = Proc(
            "cover", ["/usr/bin/python3", str(self.SCRIPT), *geometry], desktop.env, desktop.logs
        )
        desktop.procs.append(self.proc)

        def mapped():
            if not self.proc.alive():
                raise FatalWait(f"the cover ended: {self.proc.stderr()}")
            return self.proc.stdout().strip()

        self.wid = int(wait_until(mapped, 15, "the cover window to map"))
        self.size = (box["width"], box["height"])
        self.tool("windowsize", *self.size)
        self.move(box["x"], box["y"])

    def tool(self, command: str, *args) -> None:
        self.desktop.tool("xdotool", command, str(self.wid), *(str(a) for a in args))

    def move(self, x: int, y: int) -> None:
        """Moves the cover and waits until the server has it there, at its size."""
        self.tool("windowmove", x, y)

        def there():
            info = self.desktop.window_info(self.wid)
            return (info["x"], info["y"], info["width"], info["height"]) == (x, y, *self.size)

        wait_until(there, 10, f"the cover at {x},{y}")

    def stop(self) -> None:
        self.proc.stop()


# --------------------------------------------------------------------------
# Screen pixels through libX11 (no screenshot tool is needed)


class _XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


def _libx11():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XGetImage.restype = ctypes.POINTER(_XImage)
    lib.XGetImage.argtypes = [
        ctypes.c_void_p,
        ctypes.c_ulong,
        ctypes.c_int,
        ctypes.c_int,
        ctypes.c_uint,
        ctypes.c_uint,
        ctypes.c_ulong,
        ctypes.c_int,
    ]
    lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


def grab_screen(display: str):
    from PIL import Image  # python3-pil

    x = _libx11()
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise AssertionError(f"cannot open display {display}")
    try:
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        image = x.XGetImage(
            dpy, x.XDefaultRootWindow(dpy), 0, 0, SCREEN[0], SCREEN[1], all_planes, z_pixmap
        )
        if not image:
            raise AssertionError("XGetImage gave no image")
        try:
            img = image.contents
            data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            return Image.frombuffer(
                "RGB", (img.width, img.height), data, "raw", "BGRX", img.bytes_per_line, 1
            ).copy()
        finally:
            x.XDestroyImage(image)
    finally:
        x.XCloseDisplay(dpy)


# --------------------------------------------------------------------------
# WebDriver


def _driver_options(args: list[str], program: Path = PROGRAM):
    from selenium.webdriver.common.options import ArgOptions

    class ProgramOptions(ArgOptions):
        """Capabilities that name our program, and no browser name to match."""

        @property
        def default_capabilities(self):
            return {}

        def to_capabilities(self):
            caps = dict(self._caps)
            caps["webkitgtk:browserOptions"] = {"binary": str(program), "args": args}
            return caps

    return ProgramOptions()


class DrivenProgram:
    """The program started by WebKitWebDriver with --automation, and its page."""

    def __init__(
        self,
        desktop: Desktop,
        env_extra: Optional[dict] = None,
        program: Path = PROGRAM,
        args: Iterable[str] = ("--automation",),
    ):
        self.desktop = desktop
        self.program = program
        self.args = list(args)
        self.env = dict(desktop.env)
        self.env.update(env_extra or {})
        self.port = free_port()
        self.driver_proc: Optional[Proc] = None
        self.driver = None
        self.program_pids: list[int] = []

    def start(self) -> "DrivenProgram":
        from selenium import webdriver
        from selenium.webdriver.remote.remote_connection import RemoteConnection

        # The program inherits the driver's output, so these files hold its stderr too.
        self.driver_proc = Proc(
            "webdriver",
            [WEBDRIVER, f"--port={self.port}", "--replace-on-new-session"],
            self.env,
            self.desktop.logs,
        )
        wait_until(self._listening, 10, "WebKitWebDriver to listen")
        RemoteConnection.set_timeout(COMMAND_TIMEOUT)
        self.started_at = time.time()  # the driver starts the program on this request
        self.driver = webdriver.Remote(
            command_executor=f"http://127.0.0.1:{self.port}",
            options=_driver_options(self.args, self.program),
        )
        self.driver.set_page_load_timeout(COMMAND_TIMEOUT)
        self.driver.set_script_timeout(SCRIPT_TIMEOUT)
        self.program_pids = child_pids(self.driver_proc.pid)
        return self

    def _listening(self) -> bool:
        if not self.driver_proc.alive():
            raise FatalWait(f"WebKitWebDriver ended: {self.driver_proc.stderr()}")
        with socket.socket() as s:
            s.settimeout(0.5)
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def alive(self) -> bool:
        return any(pid_alive(pid) for pid in self.program_pids)

    def stop(self) -> None:
        """Ends the program, then the driver; the session is not asked to close
        the window, which the keypad would only hide."""
        if self.driver_proc is None or not self.driver_proc.alive():
            return
        # Only the driver's children now: a pid it has already reaped may
        # belong to some other process by now.
        for pid in child_pids(self.driver_proc.pid):
            stop_pid(pid)
        self.driver_proc.stop()

    def output(self) -> str:
        return self.driver_proc.stdout() + self.driver_proc.stderr()

    # --- the page ---

    def js(self, script: str, *args):
        return self.driver.execute_script(script, *args)

    def wait_js(self, expression: str, timeout: float, what: str):
        return wait_until(lambda: self.js(f"return ({expression});"), timeout, what, interval=0.1)

    def wait_for_page(self) -> None:
        self.wait_js(
            "document.readyState === 'complete' && document.getElementById('app') !== null",
            START_TIMEOUT,
            "the page to load",
        )

    def wait_for_keypad(self) -> None:
        self.wait_for_page()
        self.wait_js(
            "document.querySelectorAll('#keypad button.key').length === 5",
            START_TIMEOUT,
            "the five keys",
        )

    def call(self, message: dict) -> dict:
        """One bridge message from inside the page: {"ok": value} or {"error": text}."""
        return self.driver.execute_async_script(
            """
            const done = arguments[arguments.length - 1];
            const text = JSON.stringify(arguments[0]);
            const reason = (e) => typeof e === 'string' ? e : (e && e.message) || String(e);
            try {
              window.webkit.messageHandlers.host.postMessage(text)
                .then((value) => done({ok: value === undefined ? null : value}),
                      (error) => done({error: reason(error)}));
            } catch (error) { done({error: 'postMessage threw: ' + reason(error)}); }
            """,
            message,
        )

    def command(self, name: str, args: Optional[dict] = None) -> dict:
        return self.call({"kind": "command", "name": name, "args": args or {}})

    def service(self, name: str, args: Optional[dict] = None) -> dict:
        return self.call({"kind": "service", "name": name, "args": args or {}})

    def screen_point(self, css: str) -> tuple[float, float]:
        """The screen point at the centre of the element that `css` selects."""
        rect = self.js(
            """
            const el = document.querySelector(arguments[0]);
            if (!el) return null;
            const r = el.getBoundingClientRect();
            return {x: r.left + r.width / 2, y: r.top + r.height / 2, ratio: window.devicePixelRatio};
            """,
            css,
        )
        if rect is None:
            raise AssertionError(f"no element {css!r} in the page")
        info = self.desktop.window_info(self.desktop.window(KEYPAD_TITLE))
        return info["x"] + rect["x"] * rect["ratio"], info["y"] + rect["y"] * rect["ratio"]

    def click(self, css: str) -> None:
        """A real pointer click on the element (through the X server, not the page)."""
        self.desktop.click(*self.screen_point(css))


def program_command(
    desktop: Desktop, env_extra: Optional[dict] = None, args: Iterable[str] = ()
) -> Proc:
    """The program started directly, as from a desktop launcher."""
    env = dict(desktop.env)
    env.update(env_extra or {})
    proc = Proc("program", [str(PROGRAM), *args], env, desktop.logs)
    desktop.procs.append(proc)
    return proc


# --------------------------------------------------------------------------
# A tray host on the private bus


WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class BusServer:
    """Owns a well-known name on the test's bus and serves one object there from
    a thread of its own; subclasses answer its method calls and properties."""

    CALL_TIMEOUT_MS = 5000
    BUS_NAME = ""
    OBJECT_PATH = ""
    INTERFACE_XML = ""

    def __init__(self, bus_address: str):
        from gi.repository import Gio, GLib

        self.Gio, self.GLib = Gio, GLib
        self.bus_address = bus_address
        self._lock = threading.Lock()
        self._ready = threading.Event()
        self._error: Optional[BaseException] = None
        self._loop = None
        self._thread = threading.Thread(target=self._serve, name=self.BUS_NAME, daemon=True)

    def start(self):
        self._thread.start()
        if not self._ready.wait(10):
            raise AssertionError(f"the test's {self.BUS_NAME} did not start")
        if self._error:
            raise AssertionError(f"the test's {self.BUS_NAME} failed: {self._error}")
        return self

    def stop(self) -> None:
        if self._loop is not None:
            self._loop.quit()
        self._thread.join(5)

    def _serve(self) -> None:
        Gio, GLib = self.Gio, self.GLib
        context = GLib.MainContext()
        context.push_thread_default()
        try:
            flags = (
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
            )
            self.conn = Gio.DBusConnection.new_for_address_sync(self.bus_address, flags, None, None)
            node = Gio.DBusNodeInfo.new_for_xml(self.INTERFACE_XML)
            self.conn.register_object(
                self.OBJECT_PATH, node.interfaces[0], self._method_call, self._get_property, None
            )
            reply = self.conn.call_sync(
                "org.freedesktop.DBus",
                "/org/freedesktop/DBus",
                "org.freedesktop.DBus",
                "RequestName",
                GLib.Variant("(su)", (self.BUS_NAME, 4)),
                GLib.VariantType("(u)"),
                Gio.DBusCallFlags.NONE,
                self.CALL_TIMEOUT_MS,
                None,
            )
            if reply.unpack()[0] != 1:
                raise RuntimeError(f"{self.BUS_NAME} is already owned")
            self._loop = GLib.MainLoop(context)
        except BaseException as error:  # noqa: BLE001 - handed to start()
            self._error = error
            self._ready.set()
            return
        self._ready.set()
        self._loop.run()

    def _method_call(self, conn, sender, path, interface, method, params, invocation):
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def _get_property(self, conn, sender, path, interface, name):
        return None


class TrayHost(BusServer):
    """Owns org.kde.StatusNotifierWatcher, takes registrations and talks to the item and its menu."""

    BUS_NAME = "org.kde.StatusNotifierWatcher"
    OBJECT_PATH = "/StatusNotifierWatcher"
    INTERFACE_XML = WATCHER_XML

    def __init__(self, bus_address: str):
        super().__init__(bus_address)
        self.items: list[tuple[str, str]] = []  # (bus name, object path)

    def _method_call(self, conn, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            item = (
                (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            )
            with self._lock:
                self.items.append(item)
            invocation.return_value(None)
            conn.emit_signal(
                None,
                "/StatusNotifierWatcher",
                "org.kde.StatusNotifierWatcher",
                "StatusNotifierItemRegistered",
                self.GLib.Variant("(s)", (service,)),
            )
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def _get_property(self, conn, sender, path, interface, name):
        GLib = self.GLib
        with self._lock:
            names = [bus for bus, _ in self.items]
        return {
            "RegisteredStatusNotifierItems": GLib.Variant("as", names),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0),
        }.get(name)

    def wait_for_item(self, timeout: float = START_TIMEOUT) -> tuple[str, str]:
        def first():
            with self._lock:
                return self.items[0] if self.items else None

        return wait_until(first, timeout, "the program's tray item to register")

    def _call(
        self,
        bus: str,
        path: str,
        interface: str,
        method: str,
        args,
        reply_type: Optional[str] = None,
    ):
        Gio, GLib = self.Gio, self.GLib
        reply = self.conn.call_sync(
            bus,
            path,
            interface,
            method,
            args,
            GLib.VariantType(reply_type) if reply_type else None,
            Gio.DBusCallFlags.NONE,
            self.CALL_TIMEOUT_MS,
            None,
        )
        return reply.unpack() if reply is not None else None

    def item_property(self, name: str):
        bus, path = self.wait_for_item()
        (value,) = self._call(
            bus,
            path,
            "org.freedesktop.DBus.Properties",
            "Get",
            self.GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
            "(v)",
        )
        return value

    def activate(self) -> None:
        """A left click on the icon, as a panel reports it."""
        bus, path = self.wait_for_item()
        self._call(
            bus, path, "org.kde.StatusNotifierItem", "Activate", self.GLib.Variant("(ii)", (0, 0))
        )

    def menu_layout(self) -> list[dict]:
        """The menu's top-level items: {"id", "label", "toggle-type", "toggle-state", ...}."""
        bus, _ = self.wait_for_item()
        menu_path = self.item_property("Menu")
        _revision, (_root, _props, children) = self._call(
            bus,
            menu_path,
            "com.canonical.dbusmenu",
            "GetLayout",
            self.GLib.Variant("(iias)", (0, -1, [])),
            "(u(ia{sv}av))",
        )
        return [dict(props, id=item_id) for item_id, props, _ in children]

    def click_menu_item(self, label: str) -> None:
        bus, _ = self.wait_for_item()
        menu_path = self.item_property("Menu")
        matches = [item for item in self.menu_layout() if item.get("label") == label]
        if len(matches) != 1:
            raise AssertionError(f"expected one menu item {label!r}, found {len(matches)}")
        GLib = self.GLib
        self._call(
            bus,
            menu_path,
            "com.canonical.dbusmenu",
            "Event",
            GLib.Variant(
                "(isvu)", (matches[0]["id"], "clicked", GLib.Variant("i", 0), int(time.time()))
            ),
        )


# --------------------------------------------------------------------------
# What the program stores


def key(label: str) -> str:
    """The selector of the keypad's key for a mood label."""
    return f"#keypad button.key[aria-label='Log mood: {label}']"


def read_rows(db: Path, query: str, values: tuple = ()) -> list[tuple]:
    """Reads the live database without changing it (read-only, the WAL included)."""
    conn = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5)
    try:
        return conn.execute(query, values).fetchall()
    finally:
        conn.close()


# --------------------------------------------------------------------------
# The test base


class DesktopTest(unittest.TestCase):
    """A fresh private desktop per test; its logs are printed when the test fails."""

    keep_folder = bool(os.environ.get("TOVALI_E2E_KEEP"))
    # The desktop's window manager: "openbox", "i3" or "mutter".
    window_manager = "openbox"

    def run(self, result=None):
        result = result if result is not None else self.defaultTestResult()
        before = len(result.failures) + len(result.errors)
        self.folder = Path(tempfile.mkdtemp(prefix="tovali-e2e-"))
        try:
            return super().run(result)
        finally:
            if len(result.failures) + len(result.errors) > before:
                self._print_logs()
            if not self.keep_folder:
                shutil.rmtree(self.folder, ignore_errors=True)

    def _print_logs(self) -> None:
        logs = self.folder / "logs"
        if not logs.is_dir():
            return
        for path in sorted(logs.iterdir()):
            text = path.read_text(errors="replace").strip()
            if text:
                tail = "\n".join(text.splitlines()[-60:])
                print(f"\n----- {self.id()}: {path.name} -----\n{tail}", file=sys.stderr)

    def setUp(self) -> None:
        if not PROGRAM.exists():
            self.fail(
                f"{PROGRAM} is not built (cmake --build {BUILD} --target tovali-mood-tracker)"
            )
        self.desktop = Desktop(self.folder, self.window_manager)
        self.programs: list = []
        self.addCleanup(self.desktop.stop)
        self.desktop.start()

    def start_driven(
        self, env_extra: Optional[dict] = None, program_file: Path = PROGRAM
    ) -> DrivenProgram:
        """The program under WebDriver; `program_file` names a copy of it elsewhere."""
        program = DrivenProgram(self.desktop, env_extra, program_file)
        self.addCleanup(program.stop)
        self.programs.append(program)
        return program.start()

    def start_with_open_database(self) -> DrivenProgram:
        """The program under WebDriver once its first refresh, after the
        database opened, has asked the today line's question."""
        program = self.start_driven()
        program.wait_for_keypad()
        program.wait_js(
            "document.getElementById('today-status').textContent === 'How was your day?'",
            15,
            "the database to open",
        )
        return program

    def start_direct(self, env_extra: Optional[dict] = None) -> Proc:
        program = program_command(self.desktop, env_extra)
        self.programs.append(program)
        return program

    def start_tray_host(self) -> TrayHost:
        host = TrayHost(self.desktop.bus_address).start()
        self.addCleanup(host.stop)
        return host

    def stop_program(self, program) -> None:
        """Ends a program and waits until its windows are gone from the screen."""
        program.stop()
        wait_until(
            lambda: not self.desktop.windows(KEYPAD_TITLE), 10, "the ended program's keypad to go"
        )

    def keypad(self, timeout: float = START_TIMEOUT) -> int:
        """The keypad window of the program started last, once it is shown."""
        program = self.programs[-1]

        def shown():
            if not program.alive():
                raise FatalWait("the program ended before its keypad showed")
            return self.desktop.windows(KEYPAD_TITLE, visible_only=True)

        found = wait_until(shown, timeout, "the keypad window")
        if len(found) != 1:
            raise AssertionError(f"expected one keypad window, found {len(found)}")
        return found[0]

    def wait_for_setup(self, timeout: float = START_TIMEOUT) -> None:
        """Waits, on a first start with the default database, until setup has run.

        The host answers no page call before setup returns, and the page's
        first calls open the database, which creates moods.db: once the file
        exists the tray icon, the window handler and the shortcut are in place.
        """
        wait_until(
            self.settings_file("moods.db").exists, timeout, "setup to finish (moods.db created)"
        )

    def wait_hidden(self, wid: int, timeout: float = 10) -> None:
        wait_until(lambda: not self.desktop.is_viewable(wid), timeout, "the keypad to hide")

    def wait_shown_with_focus(self, wid: int, timeout: float = 10) -> None:
        wait_until(lambda: self.desktop.is_viewable(wid), timeout, "the keypad to show")
        wait_until(
            lambda: self.desktop.active_window() == wid, timeout, "the keypad to have the focus"
        )

    def save_screenshot(self, name: str, box: Optional[dict] = None) -> Path:
        """Saves a picture for review under build/e2e-screenshots/.

        A driven program draws through WebKit's compositor, whose frames the X
        server does not always hold, so its picture comes from WebDriver; the
        screen's own pixels serve a program started directly.
        """
        path = SCREENSHOTS / f"{name}.png"
        program = getattr(self, "program", None)
        if isinstance(program, DrivenProgram) and program.driver is not None:
            SCREENSHOTS.mkdir(parents=True, exist_ok=True)
            program.driver.get_screenshot_as_file(str(path))
            return path
        return self.desktop.screenshot(path, box)

    def settings_file(self, name: str) -> Path:
        return self.desktop.settings_dir / name


def read_json(path: Path):
    return json.loads(path.read_text())
