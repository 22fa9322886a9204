"""Updates: the real program checks a local HTTPS server of the test's own,
offers the release in its banner, downloads, verifies and installs it, and
restarts into the installed program. The test makes its own certificate
authority and signing key; the test build under automation lets the
updater's endpoint, CA file, public key and waits point at them."""
import base64
import datetime
import os
import http.server
import io
import shutil
import ssl
import struct
import subprocess
import tarfile
import threading
import time
import zlib
from pathlib import Path

from harness import BUILD, PROGRAM, DesktopTest, key, read_rows, wait_until

PACKAGE_SIZE = 1000
PIECES = [333, 333, 334]
# The installed "program" of the test's package: it writes down how it was
# started, which proves the relaunch ran the swapped-in executable.
RELAUNCHED = b'#!/bin/sh\nprintf "%s\\n" "$0" "$@" > "$TOVALI_TEST_RELAUNCH_NOTE"\n'
LABELS_SCRIPT = """
window.__labels = [];
window.__errors = [];
const logError = console.error.bind(console);
console.error = (...parts) => { window.__errors.push(parts.map(String).join(' ')); logError(...parts); };
const record = () => {
  const button = document.querySelector('.update-banner-btn');
  const text = button ? button.textContent : null;
  if (text !== null && window.__labels[window.__labels.length - 1] !== text) window.__labels.push(text);
};
new MutationObserver(record).observe(document.body, {subtree: true, childList: true, characterData: true});
record();
"""
# Counts the progress messages the page is sent, and the bytes they tell.
PROGRESS_SCRIPT = """
window.__progress = {messages: 0, bytes: 0};
const deliverToPage = window.__hostDeliver;
window.__hostDeliver = (message) => {
  const inner = message && message.kind === 'channel' ? message.message : null;
  if (inner && inner.event === 'Progress') {
    window.__progress.messages += 1;
    window.__progress.bytes += inner.data.chunkLength;
  }
  return deliverToPage(message);
};
"""


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


def make_certificates(folder: Path) -> None:
    """A test CA, a certificate for 127.0.0.1 and one for another host."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl(
        "req",
        "-x509",
        *ec,
        "-keyout",
        "ca.key",
        "-out",
        "ca.pem",
        "-days",
        "2",
        "-subj",
        "/CN=Tovali test CA",
        "-addext",
        "basicConstraints=critical,CA:TRUE",
        "-addext",
        "keyUsage=critical,keyCertSign,cRLSign",
        cwd=folder,
    )
    for name, san in (("local", "IP:127.0.0.1,DNS:localhost"), ("other", "DNS:other.example")):
        openssl(
            "req",
            *ec,
            "-keyout",
            f"{name}.key",
            "-out",
            f"{name}.csr",
            "-subj",
            f"/CN={name}",
            cwd=folder,
        )
        (folder / f"{name}.ext").write_text(f"subjectAltName={san}\n")
        openssl(
            "x509",
            "-req",
            "-in",
            f"{name}.csr",
            "-CA",
            "ca.pem",
            "-CAkey",
            "ca.key",
            "-CAcreateserial",
            "-out",
            f"{name}.pem",
            "-days",
            "2",
            "-extfile",
            f"{name}.ext",
            cwd=folder,
        )


def make_signing_key(folder: Path, name: str) -> str:
    """A throw-away minisign key; returns the updater's form of its public half."""
    subprocess.run(
        ["minisign", "-G", "-W", "-f", "-p", f"{name}.pub", "-s", f"{name}.key"],
        cwd=folder,
        check=True,
        capture_output=True,
        timeout=30,
    )
    return base64.b64encode((folder / f"{name}.pub").read_bytes()).decode()


def sign(folder: Path, key: str, data: bytes, release: str = "0.8.0") -> str:
    """The signature's trusted comment names the release as the release script does."""
    (folder / "package").write_bytes(data)
    subprocess.run(
        [
            "minisign",
            "-S",
            "-s",
            f"{key}.key",
            "-m",
            "package",
            "-x",
            "package.minisig",
            "-t",
            f"tovali-mood-tracker {release}",
        ],
        cwd=folder,
        check=True,
        capture_output=True,
        timeout=30,
    )
    return base64.b64encode((folder / "package.minisig").read_bytes()).decode()


def package_of(size: int, filler: bytes = b"") -> bytes:
    """A .tar.gz of a program folder, padded to `size` bytes with a gzip comment
    (or not at all when it is larger); `filler` is a file of it, to give the
    install some work."""
    tar_bytes = io.BytesIO()
    members = [
        ("tovali-mood-tracker", RELAUNCHED, 0o755),
        ("resources/from-update.txt", b"installed by the update\n", 0o644),
    ]
    if filler:
        members.append(("resources/filler.bin", filler, 0o644))
    with tarfile.open(fileobj=tar_bytes, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, data, mode in members:
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), mode
            tar.addfile(info, io.BytesIO(data))
    plain = tar_bytes.getvalue()
    squeeze = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = squeeze.compress(plain) + squeeze.flush()
    head = b"\x1f\x8b\x08\x10\x00\x00\x00\x00\x00\xff"  # gzip, FCOMMENT
    tail = struct.pack("<II", zlib.crc32(plain), len(plain))
    pad = size - len(head) - len(deflated) - len(tail) - 1
    assert pad >= 0 or filler, "the package does not fit"
    pad = max(pad, 0)
    return head + b"c" * pad + b"\x00" + deflated + tail


def tar_header(name: str, size: int, mode: int = 0o644) -> bytes:
    info = tarfile.TarInfo(name)
    info.size, info.mode = size, mode
    return info.tobuf(format=tarfile.USTAR_FORMAT)


def gzip_bomb() -> tuple[bytes, int]:
    """A .tar.gz of about 2 MB that inflates to 2 GiB: the executable, a
    992 MiB file of zeros within the size limit, then a 1 GiB one past it.
    Each run of zeros is one deflate piece after a full flush, so the piece
    is made once and repeated."""
    chunk = 16 << 20
    squeeze = zlib.compressobj(9, zlib.DEFLATED, -15)
    zeros = bytes(chunk)
    squeeze.compress(b"")
    parts, crc, length = [], 0, 0

    def plain(data: bytes) -> None:
        nonlocal crc, length
        parts.append(squeeze.compress(data) + squeeze.flush(zlib.Z_FULL_FLUSH))
        crc, length = zlib.crc32(data, crc), length + len(data)

    piece = None

    def zero_runs(count: int) -> None:
        nonlocal crc, length, piece
        if piece is None:
            piece = squeeze.compress(zeros) + squeeze.flush(zlib.Z_FULL_FLUSH)
            crc, length = zlib.crc32(zeros, crc), length + chunk
            parts.append(piece)
            count -= 1
        for _ in range(count):
            parts.append(piece)
            crc, length = zlib.crc32(zeros, crc), length + chunk

    exe = tar_header("tovali-mood-tracker", len(RELAUNCHED), 0o755) + RELAUNCHED
    plain(exe + bytes(-len(exe) % 512) + tar_header("resources/filler.bin", 62 * chunk))
    zero_runs(62)
    plain(tar_header("resources/bomb.bin", 64 * chunk))
    zero_runs(64)
    parts.append(squeeze.flush(zlib.Z_FINISH))
    head = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff"
    return head + b"".join(parts) + struct.pack("<II", crc, length & 0xFFFFFFFF), length


def peak_memory_kib(pid: int) -> int:
    """The process's peak resident set (VmHWM)."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise AssertionError(f"no VmHWM for pid {pid}")


class ReleaseServer:
    """latest.json and the package over HTTPS (or plain HTTP), on 127.0.0.1.
    The package goes out in PIECES, each sent on its own, then whatever is
    left of it; a path in `trickled` is answered a few bytes a second, and
    the first request for a path in `stalled` gets STALL_BYTES at once and
    then nothing more on a connection that stays open."""

    # A trickling answer sends this many bytes a second, for at most TRICKLE_SECONDS.
    TRICKLE_RATE = 2
    TRICKLE_SECONDS = 120
    STALL_BYTES = 6 << 20
    STALL_SECONDS = 120

    def __init__(self, folder: Path, certificate: str = "local", tls: bool = True):
        self.requests: list[str] = []
        self.manifest = b"{}"
        self.package = b""
        self.trickled: set[str] = set()  # paths answered at TRICKLE_RATE
        self.stalled: set[str] = set()  # paths whose first answer stalls
        self.stopping = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append(self.path)
                if self.path in server.stalled:
                    server.stalled.discard(self.path)
                    self._stall(server.package)
                elif self.path in server.trickled:
                    self._trickle(
                        server.manifest if self.path == "/latest.json" else server.package
                    )
                elif self.path == "/latest.json":
                    self._send(server.manifest, "application/json")
                elif self.path == "/package.tar.gz":
                    self.send_response(200)
                    self.send_header("Content-Type", "application/gzip")
                    self.send_header("Content-Length", str(len(server.package)))
                    self.end_headers()
                    at = 0
                    for piece in PIECES:
                        self.wfile.write(server.package[at : at + piece])
                        self.wfile.flush()
                        at += piece
                        time.sleep(0.3)
                    self.wfile.write(server.package[at:])  # what a larger package has past them
                else:
                    self.send_error(404)

            def _trickle(self, body: bytes):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.flush()
                at, sent_until = 0, time.monotonic() + server.TRICKLE_SECONDS
                while (
                    at < len(body)
                    and time.monotonic() < sent_until
                    and not server.stopping.is_set()
                ):
                    try:
                        self.wfile.write(body[at : at + server.TRICKLE_RATE])
                        self.wfile.flush()
                    except OSError:
                        return  # the program gave up on the answer
                    at += server.TRICKLE_RATE
                    server.stopping.wait(1)

            def _stall(self, body: bytes):
                self.send_response(200)
                self.send_header("Content-Type", "application/gzip")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[: server.STALL_BYTES])
                self.wfile.flush()
                server.stopping.wait(server.STALL_SECONDS)

            def _send(self, body: bytes, kind: str):
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(folder / f"{certificate}.pem", folder / f"{certificate}.key")
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        scheme = "https" if tls else "http"
        self.base = f"{scheme}://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(
            target=self.httpd.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True
        )
        self.thread.start()

    def offer(self, version: str, signature: str) -> None:
        import json

        self.manifest = json.dumps(
            {
                "version": version,
                "notes": "Test release",
                "pub_date": "2026-12-01T10:00:00Z",
                "platforms": {
                    "linux-x86_64": {"url": f"{self.base}/package.tar.gz", "signature": signature}
                },
            }
        ).encode()

    def stop(self) -> None:
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()


class UpdateTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.keys = self.folder / "keys"
        self.keys.mkdir()
        make_certificates(self.keys)
        self.pubkey = make_signing_key(self.keys, "release")
        # The program runs from a folder of its own, which the update replaces.
        self.app = self.folder / "app"
        self.app.mkdir()
        shutil.copy2(PROGRAM, self.app / PROGRAM.name)
        shutil.copytree(BUILD / "resources", self.app / "resources")
        self.note = self.folder / "relaunched.txt"

    def serve(self, **options) -> ReleaseServer:
        server = ReleaseServer(self.keys, **options)
        self.addCleanup(server.stop)
        return server

    def start(self, server: ReleaseServer, **env):
        program = self.start_driven(
            {
                "TOVALI_TEST_UPDATER_ENDPOINT": f"{server.base}/latest.json",
                "TOVALI_TEST_UPDATER_CA_FILE": str(self.keys / "ca.pem"),
                "TOVALI_TEST_UPDATER_PUBKEY": self.pubkey,
                "TOVALI_TEST_RELAUNCH_NOTE": str(self.note),
                **env,
            },
            program_file=self.app / PROGRAM.name,
        )
        program.wait_for_keypad()
        return program

    def labels_after_click(self, program, last: str) -> list:
        program.wait_js(
            "document.querySelector('.update-banner-text') !== null", 20, "the update banner"
        )
        self.assertEqual(
            program.js("return document.querySelector('.update-banner-text').textContent;"),
            "Update v0.8.0 available",
        )
        program.js(LABELS_SCRIPT)
        program.click(".update-banner-btn")
        return program.wait_js(
            f"window.__labels.includes({last!r}) && window.__labels", 30, f"the label {last}"
        )

    def test_a_signed_release_installs_and_the_restart_runs_the_new_program(self):
        server = self.serve()
        package = package_of(PACKAGE_SIZE)
        server.package = package
        server.offer("0.8.0", sign(self.keys, "release", package))
        program = self.start(server)

        labels = self.labels_after_click(program, "Restart")
        self.assertEqual(labels, ["Update", "Downloading...", "33%", "67%", "100%", "Restart"])
        wait_until(
            lambda: (self.app / "resources" / "from-update.txt").exists(), 10, "the swapped folder"
        )
        self.assertFalse(
            (self.app / "resources" / "click-0.wav").exists(), "the old folder is gone whole"
        )
        self.assertEqual(
            sorted(p.name for p in self.folder.iterdir() if p.name.startswith(".")),
            [],
            "no staging folder is left beside the program",
        )

        program.click(".update-banner-btn")
        wait_until(
            lambda: self.note.exists() and self.note.read_text().strip(),
            20,
            "the relaunched program",
        )
        started = self.note.read_text().splitlines()
        self.assertEqual(started[0], str(self.app / PROGRAM.name))
        self.assertIn("--automation", started[1:], "the same arguments as the first start")

    def test_a_bad_signature_fails_and_offers_retry_leaving_the_program_alone(self):
        server = self.serve()
        make_signing_key(self.keys, "stranger")
        package = package_of(PACKAGE_SIZE)
        server.package = package
        server.offer("0.8.0", sign(self.keys, "stranger", package))
        program = self.start(server)
        before = (self.app / PROGRAM.name).read_bytes()

        labels = self.labels_after_click(program, "Retry")
        self.assertEqual(labels[:2], ["Update", "Downloading..."])
        self.assertEqual(labels[-2:], ["Failed", "Retry"])
        self.assertEqual((self.app / PROGRAM.name).read_bytes(), before)
        self.assertFalse((self.app / "resources" / "from-update.txt").exists())
        self.assertTrue(program.alive())

    def check_when_free(self, program) -> dict:
        """A check of the test's own, once the page's check at start has ended."""

        def answer():
            got = program.service("updater.check")
            return got.get("error") != "update check: a check is already under way" and got

        return wait_until(answer, 30, "the page's own check to end")

    def check_fails(self, server: ReleaseServer) -> str:
        program = self.start(server)
        answer = self.check_when_free(program)
        self.assertIn("error", answer)
        self.assertEqual(server.requests, [], "no manifest request got through")
        return answer["error"]

    def test_plain_http_is_refused(self):
        server = self.serve(tls=False)
        error = self.check_fails(server)
        self.assertEqual(
            error, f"update check: refusing {server.base}/latest.json: only HTTPS is allowed"
        )

    def test_a_certificate_for_another_host_is_refused(self):
        server = self.serve(certificate="other")
        error = self.check_fails(server)
        self.assertTrue(error.startswith(f"update check: {server.base}/latest.json: "), error)
        self.assertRegex(error, "(?i)certificate|subject name|host name")

    # --- what the updater must never lose, install or wait for ---

    def folder_snapshot(self) -> dict:
        """Every file of the program's folder with its bytes' digest and owner."""
        import hashlib

        return {
            str(p.relative_to(self.app)): (
                hashlib.sha256(p.read_bytes()).hexdigest(),
                p.stat().st_uid,
            )
            for p in sorted(self.app.rglob("*"))
            if p.is_file()
        }

    def beside_the_folder(self) -> list:
        return sorted(p.name for p in self.folder.iterdir() if p.name.startswith(".app"))

    def refused_update(self, program, reason: str) -> None:
        """Clicks "Update" and expects "Failed", then "Retry", for `reason`."""
        labels = self.labels_after_click(program, "Retry")
        self.assertEqual(labels[-2:], ["Failed", "Retry"])
        errors = program.js("return window.__errors;")
        self.assertTrue(any(e.startswith("update failed") and reason in e for e in errors), errors)
        self.assertTrue(program.alive())

    def test_restart_pressed_as_soon_as_it_shows_starts_the_new_program_every_time(self):
        server = self.serve()
        # Enough to check and unpack that the install takes a while after the last byte.
        package = package_of(PACKAGE_SIZE, filler=os.urandom(48 << 20))
        server.package = package
        server.offer("0.8.0", sign(self.keys, "release", package))
        for attempt in range(5):
            with self.subTest(attempt=attempt):
                shutil.rmtree(self.app)
                self.app.mkdir()
                shutil.copy2(PROGRAM, self.app / PROGRAM.name)
                shutil.copytree(BUILD / "resources", self.app / "resources")
                self.note.unlink(missing_ok=True)
                program = self.start(server)
                program.wait_js(
                    "document.querySelector('.update-banner-btn') !== null", 20, "the update banner"
                )
                # The press comes in the same task that shows "Restart".
                program.js(
                    LABELS_SCRIPT
                    + """
                    const button = document.querySelector('.update-banner-btn');
                    new MutationObserver(() => {
                      if (button.textContent === 'Restart' && !window.__pressed) { window.__pressed = true; button.click(); }
                    }).observe(button, {childList: true, characterData: true, subtree: true});
                    button.click();
                """
                )
                wait_until(
                    lambda: self.note.exists() and self.note.read_text().strip(),
                    30,
                    "the relaunched program",
                )
                self.assertEqual(
                    self.note.read_text().splitlines()[0], str(self.app / PROGRAM.name)
                )
                self.assertTrue((self.app / "resources" / "from-update.txt").exists())
                self.assertEqual(self.beside_the_folder(), [], "nothing is left beside the folder")
                program.stop()

    def test_a_staging_folder_a_killed_install_left_goes_at_the_next_start(self):
        staging = self.folder / ".app.update-Qx81Lm"
        (staging / "resources").mkdir(parents=True)
        (staging / "tovali-mood-tracker").write_bytes(b"half an install")
        server = self.serve()
        server.offer("0.7.4", "")
        self.start(server)
        wait_until(lambda: not staging.exists(), 20, "the abandoned staging folder to go")
        self.assertEqual(self.beside_the_folder(), [])

    def test_a_trickling_manifest_ends_the_check_in_error_by_its_deadline_while_keys_work(self):
        server = self.serve()
        server.offer("0.8.0", "")
        server.trickled = {"/latest.json"}
        # The page's own check at start is the first one held by the trickle.
        program = self.start(server, TOVALI_TEST_UPDATER_SECONDS="5")
        wait_until(lambda: "/latest.json" in server.requests, 20, "the page's check")
        program.wait_js(
            "document.getElementById('today-status').textContent === 'How was your day?'",
            15,
            "the database to open",
        )

        # More checks meanwhile are refused at once, and they hold no shared worker:
        # an asynchronous command still answers.
        for _ in range(3):
            self.assertEqual(
                program.service("updater.check"),
                {"error": "update check: a check is already under way"},
            )
        self.assertEqual(program.command("refresh_icon_registration"), {"ok": None})
        program.click(key("Good"))
        db = self.settings_file("moods.db")
        rows = wait_until(
            lambda: read_rows(db, "SELECT mood, local_date FROM mood_entries"), 10, "today's row"
        )
        self.assertEqual(rows, [(4, datetime.date.today().isoformat())])

        # Once the held check has failed, the next one runs, and fails the same way.
        answer = self.check_when_free(program)
        self.assertEqual(
            answer,
            {"error": f"update check: {server.base}/latest.json: no whole answer within 5 s"},
        )

    def test_a_trickling_download_fails_below_the_rate_floor(self):
        server = self.serve()
        package = package_of(PACKAGE_SIZE)
        server.package = package
        server.offer("0.8.0", sign(self.keys, "release", package))
        server.trickled = {"/package.tar.gz"}
        program = self.start(server, TOVALI_TEST_UPDATER_SECONDS="5")
        before = self.folder_snapshot()
        self.refused_update(program, "slower than 8192 bytes a second on average")
        self.assertEqual(self.folder_snapshot(), before)

    def test_a_download_that_stalls_after_a_fast_start_fails_and_retry_downloads_again(self):
        server = self.serve()
        package = package_of(PACKAGE_SIZE, filler=os.urandom(8 << 20))
        server.package = package
        server.offer("0.8.0", sign(self.keys, "release", package))
        server.stalled = {"/package.tar.gz"}
        # A stall window of 10 s; on average since the start, 6 MiB would
        # hold the download above the floor for 768 s.
        program = self.start(server, TOVALI_TEST_UPDATER_SECONDS="10")
        before = self.folder_snapshot()
        program.wait_js(
            "document.querySelector('.update-banner-btn') !== null", 20, "the update banner"
        )
        program.js(LABELS_SCRIPT + PROGRESS_SCRIPT)
        program.click(".update-banner-btn")
        told = lambda: program.js("return window.__progress;")  # noqa: E731
        wait_until(lambda: told()["bytes"] == server.STALL_BYTES, 20, "the fast start told whole")

        # While the connection is silent, the kernel probes it.
        port = server.httpd.server_address[1]
        sockets = subprocess.run(
            ["ss", "-tnoH", "state", "established", "dst", f"127.0.0.1:{port}"],
            capture_output=True,
            text=True,
            check=True,
            timeout=10,
        ).stdout
        self.assertIn("timer:(keepalive", sockets)

        # Failed within the stall window, with the reason, and the program alive.
        labels = program.wait_js(
            "window.__labels.includes('Retry') && window.__labels", 30, "the label Retry"
        )
        errors = program.js("return window.__errors;")
        self.assertTrue(
            any(
                e.startswith("update failed") and "fewer than 81920 bytes in the last 10 s" in e
                for e in errors
            ),
            errors,
        )
        self.assertTrue(program.alive())
        stalled_at = f"{(server.STALL_BYTES * 100 + len(package) // 2) // len(package)}%"
        self.assertEqual(labels[-3:], [stalled_at, "Failed", "Retry"])
        print(
            f"\n{server.STALL_BYTES >> 20} MiB at once: {told()['messages']} progress messages",
            flush=True,
        )
        self.assertEqual(self.folder_snapshot(), before)
        self.assertEqual(self.beside_the_folder(), [])

        # Retry offers the update again, and it downloads anew, whole this time.
        program.click(".update-banner-btn")
        labels = self.labels_after_click(program, "Restart")
        self.assertEqual(labels[-2:], ["100%", "Restart"])
        self.assertEqual(server.requests.count("/package.tar.gz"), 2)
        wait_until(
            lambda: (self.app / "resources" / "from-update.txt").exists(), 10, "the swapped folder"
        )
        self.assertEqual(self.beside_the_folder(), [])

    def test_an_old_release_signed_with_our_key_but_offered_as_new_is_refused(self):
        server = self.serve()
        package = package_of(PACKAGE_SIZE)
        server.package = package
        server.offer("0.8.0", sign(self.keys, "release", package, release="0.6.0"))
        program = self.start(server)
        before = self.folder_snapshot()
        self.refused_update(
            program,
            'its signature names the release "tovali-mood-tracker 0.6.0", '
            'not the offered "tovali-mood-tracker 0.8.0"',
        )
        self.assertEqual(self.folder_snapshot(), before)
        self.assertEqual(self.beside_the_folder(), [])

    def test_a_gzip_bomb_is_refused_with_the_program_memory_bounded(self):
        server = self.serve()
        package, inflated = gzip_bomb()
        server.package = package
        server.offer("0.8.0", sign(self.keys, "release", package))
        program = self.start(server)
        [pid] = program.program_pids
        before_kib = peak_memory_kib(pid)
        snapshot = self.folder_snapshot()
        self.refused_update(program, "update package: unpacks to more than the size limit")
        after_kib = peak_memory_kib(pid)
        print(
            f"\ngzip bomb of {len(package) / 1e6:.1f} MB inflating to {inflated / 2**30:.0f} GiB: "
            f"the program's peak resident memory {before_kib / 1024:.0f} MiB before, "
            f"{after_kib / 1024:.0f} MiB after",
            flush=True,
        )
        # Inflated whole, the bomb would need gigabytes.
        self.assertLess(after_kib - before_kib, 256 * 1024)
        self.assertEqual(self.folder_snapshot(), snapshot)
        self.assertEqual(self.beside_the_folder(), [])

    def test_a_folder_the_program_does_not_own_is_never_updated(self):
        server = self.serve()
        package = package_of(PACKAGE_SIZE)
        server.package = package
        server.offer("0.8.0", sign(self.keys, "release", package))

        with self.subTest("the package marker"):
            (self.app / "package-managed").write_text("")
            program = self.start(server)
            self.assertEqual(self.check_when_free(program), {"ok": None})
            self.assertEqual(server.requests, [], "no server is asked")
            program.stop()
            (self.app / "package-managed").unlink()

        if os.geteuid() != 0:
            self.skipTest("only root can give the folder to another user")
        with self.subTest("a folder of another user"):
            os.chown(self.app, 65534, 65534)
            program = self.start(server)
            before = self.folder_snapshot()
            self.refused_update(program, f"{self.app} belongs to user 65534, not to the user 0")
            self.assertEqual(self.folder_snapshot(), before)
            self.assertEqual(self.beside_the_folder(), [])
