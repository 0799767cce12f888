"""The test download server: HTTPS from the Python standard library, with
faults on demand and a log of every request.

In-process (pytest):

    pki = TestPki(build_dir / "pki")
    with DownloadServer(root, pki) as server:
        server.behave("/morivane/x.bin", "status", status=404)
        ... server.url("/morivane/x.bin") ... server.requests ...

Standalone (the demo):

    python3 tests/e2e/server.py --root DIR --port 28443 --pki DIR
"""

from __future__ import annotations

import argparse
import dataclasses
import errno
import http.server
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import warnings
from pathlib import Path

# Server modes: which certificate and which TLS version the server offers.
TRUSTED = "trusted"  # localhost, issued by the test CA, TLS 1.2
OTHER_HOST = "other-host"  # issued by the test CA for another host name
UNTRUSTED = "untrusted"  # localhost, issued by a CA that nobody trusts
TLS11 = "tls11"  # the trusted localhost certificate, but TLS 1.1 only
TLS13 = "tls13"  # the trusted localhost certificate, but TLS 1.3 only
EXPIRED = "expired"  # localhost, issued by the test CA, valid only in the past
MODES = (TRUSTED, OTHER_HOST, UNTRUSTED, TLS11, TLS13, EXPIRED)

# Leaf certificate of each mode: (name, host name, issuing CA, validity or None
# for 825 days from now).
LEAVES = {
    "localhost": ("localhost", "ca", None),
    "other-host": ("other-host.invalid", "ca", None),
    "untrusted": ("localhost", "rogue-ca", None),
    "expired": ("localhost", "ca", ("20200101000000Z", "20210101000000Z")),
}
MODE_LEAF = {TRUSTED: "localhost", TLS11: "localhost", TLS13: "localhost",
             OTHER_HOST: "other-host", UNTRUSTED: "untrusted", EXPIRED: "expired"}

OPENSSL = "/usr/bin/openssl"

# Bytes per write of a file body.
_BLOCK = 1 << 20


class TestPki:
    """The test CA and the server certificates, made once per folder with openssl."""

    __test__ = False  # not a pytest class

    def __init__(self, folder: Path):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.ca_cert = self.folder / "ca.crt"
        self.ca_der = self.folder / "ca.der"
        if not self.ca_der.exists():
            self._make()

    def _run(self, *args: str) -> None:
        subprocess.run([OPENSSL, *args], cwd=self.folder, check=True, capture_output=True)

    def _make_ca(self, name: str, subject: str) -> None:
        self._run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "3650",
                  "-keyout", f"{name}.key", "-out", f"{name}.crt", "-subj", subject,
                  "-addext", "basicConstraints=critical,CA:TRUE",
                  "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def _make_leaf(self, name: str, host: str, ca: str,
                   validity: tuple[str, str] | None = None) -> None:
        ext = self.folder / f"{name}.ext"
        ext.write_text(f"subjectAltName=DNS:{host}\nbasicConstraints=CA:FALSE\n"
                       "keyUsage=critical,digitalSignature,keyEncipherment\n"
                       "extendedKeyUsage=serverAuth\n")
        self._run("req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-keyout", f"{name}.key",
                  "-out", f"{name}.csr", "-subj", f"/CN={host}")
        if validity is None:
            self._run("x509", "-req", "-sha256", "-days", "825", "-in", f"{name}.csr",
                      "-CA", f"{ca}.crt", "-CAkey", f"{ca}.key", "-CAcreateserial",
                      "-out", f"{name}.crt.tmp", "-extfile", ext.name)
        else:
            self._sign_with_dates(name, ca, ext.name, *validity)
        # Renamed last: a leaf that exists is complete.
        (self.folder / f"{name}.crt.tmp").rename(self.folder / f"{name}.crt")

    def _sign_with_dates(self, name: str, ca: str, ext: str, start: str, end: str) -> None:
        """Signs with explicit validity dates: OpenSSL 3.0's x509 has no option
        for a start date in the past, its ca command has."""
        work = self.folder / f"{name}.ca"
        work.mkdir(exist_ok=True)
        (work / "index.txt").write_text("")
        (work / "serial").write_text("1000\n")
        config = work / "ca.cnf"
        config.write_text(
            "[ca]\ndefault_ca = test_ca\n"
            "[test_ca]\n"
            f"database = {work / 'index.txt'}\nnew_certs_dir = {work}\n"
            f"serial = {work / 'serial'}\ndefault_md = sha256\npolicy = any_name\n"
            "unique_subject = no\ncopy_extensions = none\n"
            "[any_name]\ncommonName = supplied\n")
        self._run("ca", "-batch", "-notext", "-config", str(config), "-cert", f"{ca}.crt",
                  "-keyfile", f"{ca}.key", "-in", f"{name}.csr", "-out", f"{name}.crt.tmp",
                  "-startdate", start, "-enddate", end, "-extfile", ext)

    def _make(self) -> None:
        self._make_ca("ca", "/O=MORIVane Tests/CN=MORIVane Test CA")
        self._make_ca("rogue-ca", "/O=Nobody/CN=Untrusted Test CA")
        for name in LEAVES:
            self._leaf(name)
        # Written last: its presence marks a complete set of CAs.
        self._run("x509", "-in", "ca.crt", "-outform", "DER", "-out", "ca.der.tmp")
        (self.folder / "ca.der.tmp").rename(self.ca_der)

    def _leaf(self, name: str) -> tuple[Path, Path]:
        """The leaf's certificate and key, made when missing (a folder made before
        a leaf was added gets it on first use)."""
        cert, key = self.folder / f"{name}.crt", self.folder / f"{name}.key"
        if not cert.exists():
            host, ca, validity = LEAVES[name]
            self._make_leaf(name, host, ca, validity)
        return cert, key

    def server_files(self, mode: str) -> tuple[Path, Path]:
        return self._leaf(MODE_LEAF[mode])


@dataclasses.dataclass
class Behaviour:
    """How the server answers one path.

    kind: "file" (the file under the root, 404 when missing), "empty" (200 with
    no body), "content" (200 with `body`), "status" (the given status, with a
    small body unless it is 304), "redirect" (302 to `location`), "stall" (the
    headers and `part` bytes, then nothing for `stall_seconds`), "cut" (a
    Content-Length for the whole body, `part` bytes, then the connection is
    closed), "chunked" (the file in chunks of `chunk` bytes, no Content-Length),
    "chunked-cut" (the same, but the connection is closed after `part` bytes: a
    chunk's header promises more than follows, or at a chunk's end no last
    chunk comes), "unsized" (no Content-Length: the body ends when the
    connection is closed) and "unsized-cut" (the same after `part` bytes). A
    HEAD request of these paths is answered normally, Content-Length included.
    `cookie`, when set, goes out as Set-Cookie. `only`, when set, limits the
    behaviour to that method ("GET"); other methods get the file.
    """

    kind: str = "file"
    status: int = 200
    location: str = ""
    part: int = 4096
    chunk: int = 65536
    stall_seconds: float = 120.0
    cookie: str | None = None
    only: str | None = None
    body: bytes = b""


@dataclasses.dataclass
class LoggedRequest:
    method: str
    path: str
    headers: list[tuple[str, str]]

    def header(self, name: str) -> str | None:
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "MoriVaneTestServer/1.0"
    sys_version = ""
    timeout = 60  # an idle keep-alive connection is dropped after this

    server: "_Server"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_HEAD(self):
        self._answer(head=True)

    def do_GET(self):
        self._answer(head=False)

    def _answer(self, head: bool) -> None:
        owner = self.server.owner
        owner._log(LoggedRequest(self.command, self.path, list(self.headers.items())))
        path = urllib.parse.urlsplit(self.path).path
        rule = owner.behaviour(path)
        if rule.only and rule.only != self.command:
            rule = dataclasses.replace(rule, kind="file")
        if rule.kind == "empty":
            self._send(200, b"", rule, head)
        elif rule.kind == "content":
            self._send(200, rule.body, rule, head)
        elif rule.kind == "status":
            self._send(rule.status, b"" if rule.status == 304 else b"error page\n", rule, head)
        elif rule.kind == "redirect":
            self._send(302, b"moved\n", rule, head, [("Location", rule.location)])
        else:
            target = owner.file_path(path)
            if target is None:
                self._send(404, b"not found\n", rule, head)
            elif rule.kind in ("stall", "cut") and not head:
                self._send_part(target, rule)
            elif rule.kind in ("chunked", "chunked-cut") and not head:
                self._send_chunked(target, rule)
            elif rule.kind in ("unsized", "unsized-cut") and not head:
                self._send_unsized(target, rule)
            else:
                self._send_file(target, rule, head)

    def _headers(self, status: int, length: int, rule: Behaviour,
                 extra: list[tuple[str, str]] = ()) -> None:
        self.send_response(status)
        if status != 304:
            self.send_header("Content-Length", str(length))
            self.send_header("Content-Type", "application/octet-stream")
        if rule.cookie:
            self.send_header("Set-Cookie", rule.cookie)
        for key, value in extra:
            self.send_header(key, value)
        self.end_headers()

    def _send(self, status: int, body: bytes, rule: Behaviour, head: bool,
              extra: list[tuple[str, str]] = ()) -> None:
        self._headers(status, len(body), rule, extra)
        if not head and body:
            self.wfile.write(body)

    def _send_file(self, target: Path, rule: Behaviour, head: bool) -> None:
        """Streams the file in large blocks: big files (the benchmarks') never
        sit in memory whole, and each block is one TLS write of many records."""
        with target.open("rb") as file:
            size = os.fstat(file.fileno()).st_size
            self._headers(200, size, rule)
            if head:
                return
            buffer = bytearray(_BLOCK)
            view = memoryview(buffer)
            while True:
                count = file.readinto(buffer)
                if not count:
                    break
                self.wfile.write(view[:count])

    def _send_part(self, target: Path, rule: Behaviour) -> None:
        with target.open("rb") as file:
            size = os.fstat(file.fileno()).st_size
            part = file.read(rule.part)
        self._headers(200, size, rule)
        self.wfile.write(part)
        self.wfile.flush()
        if rule.kind == "stall":
            self.server.owner.stopping.wait(rule.stall_seconds)
        self.close_connection = True


    def _send_chunked(self, target: Path, rule: Behaviour) -> None:
        body = target.read_bytes()
        end = min(rule.part, len(body)) if rule.kind == "chunked-cut" else len(body)
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        for start in range(0, len(body), rule.chunk):
            if start >= end:
                break
            chunk = body[start:start + rule.chunk]
            self.wfile.write(b"%x\r\n" % len(chunk))
            if start + len(chunk) > end:
                # The header promised the whole chunk; only a part of it comes.
                self.wfile.write(chunk[:end - start])
                break
            self.wfile.write(chunk + b"\r\n")
        else:
            if rule.kind == "chunked":
                self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()
        self.close_connection = True

    def _send_unsized(self, target: Path, rule: Behaviour) -> None:
        body = target.read_bytes()
        if rule.kind == "unsized-cut":
            body = body[:rule.part]
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    owner: "DownloadServer"

    def finish_request(self, request, client_address):
        # The handshake runs in the connection's own thread, so that a client
        # that never finishes it cannot hold up the others.
        request.settimeout(30)
        try:
            tls = self.owner.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.owner._log_tls_failure(str(error))
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            tls.close()

    def handle_error(self, request, client_address):
        # Clients that drop a connection are part of the tests.
        self.owner._log_tls_failure(f"connection error: {sys.exc_info()[1]!r}")


def _bind(port: int, timeout: float = 120.0) -> _Server:
    """The server's socket on `port`. The programs' fixed ports lie below the
    kernel's range of ephemeral ports (32768-60999 here), so that no client
    connection can hold them; another server (a second test run, the demo)
    still may: wait for it, with a time-out, then say who holds it."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return _Server(("127.0.0.1", port), _Handler)
        except OSError as error:
            if port == 0 or error.errno != errno.EADDRINUSE:
                raise
            if time.monotonic() >= deadline:
                try:
                    holders = subprocess.run(["ss", "-tanpo", f"( sport = :{port} )"],
                                             capture_output=True, text=True, check=False).stdout
                except OSError:
                    holders = "(no ss to tell)"
                raise OSError(error.errno, f"port {port} stays in use:\n{holders}") from error
            time.sleep(0.2)


class DownloadServer:
    """Serves `root` over HTTPS on 127.0.0.1:`port` (0: any free port)."""

    def __init__(self, root: Path, pki: TestPki, mode: str = TRUSTED, port: int = 0):
        if mode not in MODES:
            raise ValueError(f"unknown mode {mode!r}")
        self.root = Path(root).resolve()
        self.mode = mode
        self.context = self._context(pki, mode)
        self.stopping = threading.Event()
        self._lock = threading.Lock()
        self._rules: dict[str, Behaviour] = {}
        self._requests: list[LoggedRequest] = []
        self._tls_failures: list[str] = []
        self._httpd = _bind(port)
        self._httpd.owner = self
        self.port = self._httpd.server_address[1]
        self._thread: threading.Thread | None = None

    @staticmethod
    def _context(pki: TestPki, mode: str) -> ssl.SSLContext:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            if mode == TLS11:
                # Debian's OpenSSL allows TLS 1.1 only at security level 0.
                context.set_ciphers("DEFAULT:@SECLEVEL=0")
                context.minimum_version = ssl.TLSVersion.TLSv1_1
                context.maximum_version = ssl.TLSVersion.TLSv1_1
            elif mode == TLS13:
                context.minimum_version = ssl.TLSVersion.TLSv1_3
                context.maximum_version = ssl.TLSVersion.TLSv1_3
            else:
                context.minimum_version = ssl.TLSVersion.TLSv1_2
                context.maximum_version = ssl.TLSVersion.TLSv1_2
        cert, key = pki.server_files(mode)
        context.load_cert_chain(cert, key)
        return context

    # Life
    def start(self) -> "DownloadServer":
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True,
                                        name=f"server-{self.port}")
        self._thread.start()
        return self

    def stop(self) -> None:
        self.stopping.set()
        self._httpd.shutdown()
        self._httpd.server_close()
        if self._thread:
            self._thread.join()

    def __enter__(self) -> "DownloadServer":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    # Configuration
    def url(self, path: str) -> str:
        return f"https://localhost:{self.port}{path}"

    def write(self, path: str, body: bytes) -> Path:
        """Puts a file under the root at the URL path."""
        target = self.root / path.lstrip("/")
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(body)
        return target

    def behave(self, path: str, kind: str = "file", **options) -> None:
        rule = Behaviour(kind=kind, **options)
        with self._lock:
            self._rules[path] = rule

    def behaviour(self, path: str) -> Behaviour:
        with self._lock:
            return self._rules.get(path, Behaviour())

    def file_path(self, path: str) -> Path | None:
        """The file under the root at the URL path, or None."""
        relative = urllib.parse.unquote(path).lstrip("/")
        target = (self.root / relative).resolve()
        if not target.is_relative_to(self.root) or not target.is_file():
            return None
        return target

    def file_bytes(self, path: str) -> bytes | None:
        target = self.file_path(path)
        return None if target is None else target.read_bytes()

    # The log
    def _log(self, request: LoggedRequest) -> None:
        with self._lock:
            self._requests.append(request)

    def _log_tls_failure(self, text: str) -> None:
        with self._lock:
            self._tls_failures.append(text)

    @property
    def requests(self) -> list[LoggedRequest]:
        with self._lock:
            return list(self._requests)

    @property
    def tls_failures(self) -> list[str]:
        with self._lock:
            return list(self._tls_failures)

    def requests_for(self, path: str) -> list[LoggedRequest]:
        return [r for r in self.requests if urllib.parse.urlsplit(r.path).path == path]

    def clear_log(self) -> None:
        with self._lock:
            self._requests.clear()
            self._tls_failures.clear()


class ConnectionCounter:
    """A plain TCP listener that only counts the connections made to it (a
    stand-in proxy that must never be used)."""

    def __init__(self):
        self._socket = socket.create_server(("127.0.0.1", 0))
        self.port = self._socket.getsockname()[1]
        self._count = 0
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self) -> None:
        while True:
            try:
                connection, _ = self._socket.accept()
            except OSError:
                return
            with self._lock:
                self._count += 1
            connection.close()

    @property
    def connections(self) -> int:
        with self._lock:
            return self._count

    def close(self) -> None:
        # shutdown wakes the blocked accept; close alone would not on Linux.
        try:
            self._socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._socket.close()
        self._thread.join()


def main() -> int:
    parser = argparse.ArgumentParser(description="MORIVane test download server")
    parser.add_argument("--root", required=True, type=Path, help="folder to serve")
    parser.add_argument("--port", type=int, default=28443)
    parser.add_argument("--pki", type=Path, required=True,
                        help="folder of the test CA and certificates (made when missing)")
    parser.add_argument("--mode", choices=MODES, default=TRUSTED)
    args = parser.parse_args()
    pki = TestPki(args.pki)
    server = DownloadServer(args.root, pki, args.mode, args.port)
    print(f"serving {server.root} at https://localhost:{server.port} "
          f"(CA certificate: {pki.ca_cert}, DER: {pki.ca_der})", flush=True)
    server.start()
    try:
        server.stopping.wait()
    except KeyboardInterrupt:
        pass
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
