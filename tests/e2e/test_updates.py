"""Updates: the real program checks a local HTTPS server of the test's own,
offers the release in its banner, downloads, verifies and installs it, and
restarts into the installed program. The test makes its own certificate
authority and signing key; the test build lets the updater's endpoint, CA
file and public key point at them."""
import base64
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

from harness import BUILD, PROGRAM, DesktopTest, wait_until

PACKAGE_SIZE = 1000
PIECES = [333, 333, 334]
# The installed "program" of the test's package: it writes down how it was
# started, which proves the relaunch ran the swapped-in executable.
RELAUNCHED = b'#!/bin/sh\nprintf "%s\\n" "$0" "$@" > "$TOVALI_TEST_RELAUNCH_NOTE"\n'
LABELS_SCRIPT = """
window.__labels = [];
const record = () => {
  const button = document.querySelector('.update-banner-btn');
  const text = button ? button.textContent : null;
  if (text !== null && window.__labels[window.__labels.length - 1] !== text) window.__labels.push(text);
};
new MutationObserver(record).observe(document.body, {subtree: true, childList: true, characterData: true});
record();
"""


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


def make_certificates(folder: Path) -> None:
    """A test CA, a certificate for 127.0.0.1 and one for another host."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Tovali test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    for name, san in (("local", "IP:127.0.0.1,DNS:localhost"), ("other", "DNS:other.example")):
        openssl("req", *ec, "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={name}", cwd=folder)
        (folder / f"{name}.ext").write_text(f"subjectAltName={san}\n")
        openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", f"{name}.pem", "-days", "2", "-extfile", f"{name}.ext", cwd=folder)


def make_signing_key(folder: Path, name: str) -> str:
    """A throw-away minisign key; returns the updater's form of its public half."""
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", f"{name}.pub", "-s", f"{name}.key"],
                   cwd=folder, check=True, capture_output=True, timeout=30)
    return base64.b64encode((folder / f"{name}.pub").read_bytes()).decode()


def sign(folder: Path, key: str, data: bytes) -> str:
    (folder / "package").write_bytes(data)
    subprocess.run(["minisign", "-S", "-s", f"{key}.key", "-m", "package", "-x", "package.minisig",
                    "-t", "tovali test release"], cwd=folder, check=True, capture_output=True, timeout=30)
    return base64.b64encode((folder / "package.minisig").read_bytes()).decode()


def package_of(size: int) -> bytes:
    """A .tar.gz of a program folder, padded to `size` bytes with a gzip comment."""
    tar_bytes = io.BytesIO()
    with tarfile.open(fileobj=tar_bytes, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, data, mode in (("tovali-mood-tracker", RELAUNCHED, 0o755),
                                 ("resources/from-update.txt", b"installed by the update\n", 0o644)):
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), mode
            tar.addfile(info, io.BytesIO(data))
    plain = tar_bytes.getvalue()
    squeeze = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = squeeze.compress(plain) + squeeze.flush()
    head = b"\x1f\x8b\x08\x10\x00\x00\x00\x00\x00\xff"  # gzip, FCOMMENT
    tail = struct.pack("<II", zlib.crc32(plain), len(plain))
    pad = size - len(head) - len(deflated) - len(tail) - 1
    assert pad >= 0, "the package does not fit"
    return head + b"c" * pad + b"\x00" + deflated + tail


class ReleaseServer:
    """latest.json and the package over HTTPS (or plain HTTP), on 127.0.0.1.
    The package goes out in PIECES, each sent on its own."""

    def __init__(self, folder: Path, certificate: str = "local", tls: bool = True):
        self.requests: list[str] = []
        self.manifest = b"{}"
        self.package = b""
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                server.requests.append(self.path)
                if self.path == "/latest.json":
                    self._send(server.manifest, "application/json")
                elif self.path == "/package.tar.gz":
                    self.send_response(200)
                    self.send_header("Content-Type", "application/gzip")
                    self.send_header("Content-Length", str(len(server.package)))
                    self.end_headers()
                    at = 0
                    for piece in PIECES:
                        self.wfile.write(server.package[at:at + piece])
                        self.wfile.flush()
                        at += piece
                        time.sleep(0.3)
                else:
                    self.send_error(404)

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
        self.thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
        self.thread.start()

    def offer(self, version: str, signature: str) -> None:
        import json
        self.manifest = json.dumps({
            "version": version, "notes": "Test release", "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-x86_64": {"url": f"{self.base}/package.tar.gz", "signature": signature}},
        }).encode()

    def stop(self) -> None:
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

    def start(self, server: ReleaseServer):
        program = self.start_driven({
            "TOVALI_TEST_UPDATER_ENDPOINT": f"{server.base}/latest.json",
            "TOVALI_TEST_UPDATER_CA_FILE": str(self.keys / "ca.pem"),
            "TOVALI_TEST_UPDATER_PUBKEY": self.pubkey,
            "TOVALI_TEST_RELAUNCH_NOTE": str(self.note),
        }, program_file=self.app / PROGRAM.name)
        program.wait_for_keypad()
        return program

    def labels_after_click(self, program, last: str) -> list:
        program.wait_js("document.querySelector('.update-banner-text') !== null", 20, "the update banner")
        self.assertEqual(program.js("return document.querySelector('.update-banner-text').textContent;"),
                         "Update v0.8.0 available")
        program.js(LABELS_SCRIPT)
        program.click(".update-banner-btn")
        return program.wait_js(f"window.__labels.includes({last!r}) && window.__labels", 30, f"the label {last}")

    def test_a_signed_release_installs_and_the_restart_runs_the_new_program(self):
        server = self.serve()
        package = package_of(PACKAGE_SIZE)
        server.package = package
        server.offer("0.8.0", sign(self.keys, "release", package))
        program = self.start(server)

        labels = self.labels_after_click(program, "Restart")
        self.assertEqual(labels, ["Update", "Downloading...", "33%", "67%", "100%", "Restart"])
        wait_until(lambda: (self.app / "resources" / "from-update.txt").exists(), 10, "the swapped folder")
        self.assertFalse((self.app / "resources" / "click-0.wav").exists(), "the old folder is gone whole")
        self.assertEqual(sorted(p.name for p in self.folder.iterdir() if p.name.startswith(".")), [],
                         "no staging folder is left beside the program")

        program.click(".update-banner-btn")
        wait_until(lambda: self.note.exists() and self.note.read_text().strip(), 20, "the relaunched program")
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

    def check_fails(self, server: ReleaseServer) -> str:
        program = self.start(server)
        answer = program.service("updater.check")
        self.assertIn("error", answer)
        self.assertEqual(server.requests, [], "no manifest request got through")
        return answer["error"]

    def test_plain_http_is_refused(self):
        server = self.serve(tls=False)
        error = self.check_fails(server)
        self.assertEqual(error, f"update check: refusing {server.base}/latest.json: only HTTPS is allowed")

    def test_a_certificate_for_another_host_is_refused(self):
        server = self.serve(certificate="other")
        error = self.check_fails(server)
        self.assertTrue(error.startswith(f"update check: {server.base}/latest.json: "), error)
        self.assertRegex(error, "(?i)certificate|subject name|host name")
