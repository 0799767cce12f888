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
import datetime
import email.utils
import errno
import fcntl
import http.server
import os
import socket
import ssl
import struct
import subprocess
import sys
import termios
import threading
import time
import urllib.parse
import warnings
from pathlib import Path
from typing import Callable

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
    body up to the file offset `part`, then nothing for `stall_seconds`), "cut"
    (the body up to the file offset `part`, then the connection is closed),
    "chunked" (the file in chunks of `chunk` bytes, no Content-Length),
    "chunked-cut" (the same, but the connection is closed after `part` bytes: a
    chunk's header promises more than follows, or at a chunk's end no last
    chunk comes), "unsized" (no Content-Length: the body ends when the
    connection is closed) and "unsized-cut" (the same after `part` bytes). A
    HEAD request of these paths is answered normally, Content-Length included.
    `cookie`, when set, goes out as Set-Cookie. `only`, when set, limits the
    behaviour to that method ("GET"); other methods get the file.

    The kinds that serve the file as it is ("file", "cut", "stall") answer as
    nginx does: ETag `"<mtime hex>-<size hex>"` and Last-Modified (each left
    out when `etag` / `last_modified` is false), Accept-Ranges on a 200, and a
    single `Range` (with `If-Range`) as a 206, 416 when unsatisfiable, or a 200
    of the whole file (more than one range: as nginx with `max_ranges 1`).
    `ranges=False` is a server without range support: always the whole file.
    Their offsets are the file's: a cut at `part` cuts every GET there, so a
    GET for the range from `part` on gets its headers and no byte.

    `cut_at` (kind "file"): the i-th GET of the path since `behave` (from 0) is
    cut when its body reaches the file offset cut_at[i]; later GETs are served
    whole. At a cut, `on_cut(i)` runs first (for example to refuse further
    connections), then the file takes the content `replace_after_cut`, once,
    with an mtime 10 s later (so its ETag and Last-Modified change); then the
    connection is closed, with a reset (RST) when `reset` is set.

    `pause_at`: a GET whose body passes this file offset calls `on_pause(i)`
    there and goes on when it returns (a moment to act before a body ends).

    `pace`: the body goes out at this many bytes a second, a tenth of a
    second's worth at a time (a slow line), until it ends or the client goes.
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
    etag: bool = True
    last_modified: bool = True
    ranges: bool = True
    pause_at: int | None = None
    on_pause: Callable[[int | None], None] | None = None
    cut_at: list[int] = dataclasses.field(default_factory=list)
    replace_after_cut: bytes | None = None
    reset: bool = False
    on_cut: Callable[[int], None] | None = None
    pace: int | None = None


@dataclasses.dataclass
class LoggedRequest:
    method: str
    path: str
    headers: list[tuple[str, str]]
    status: int | None = None  # the status sent, once sent
    bytes_sent: int = 0  # body bytes written (of a chunked body: its data only)
    client_gone: bool = False  # a write failed: the client had closed the connection
    client_port: int = 0  # the port the connection came from

    def header(self, name: str) -> str | None:
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


# What a request for a file gets: the whole file, a part of it, or a 416.
WHOLE = None
UNSATISFIABLE = "unsatisfiable"


def etag_of(mtime: int, size: int) -> str:
    return f'"{mtime:x}-{size:x}"'


def http_date(seconds: int) -> str:
    return email.utils.formatdate(seconds, usegmt=True)


def _parse_range(ranges: str, size: int):
    """nginx's ngx_http_range_parse with max_ranges 1, after "bytes=": a single
    (start, end) with end exclusive, WHOLE or UNSATISFIABLE."""
    i, n = 0, len(ranges)

    def skip_spaces(i: int) -> int:
        while i < n and ranges[i] == " ":
            i += 1
        return i

    def digits(i: int) -> tuple[int, int]:
        j = i
        while j < n and ranges[j].isascii() and ranges[j].isdigit():
            j += 1
        return int(ranges[i:j]), j

    def at(i: int) -> str:
        return ranges[i] if i < n else "\0"

    found: list[tuple[int, int]] = []
    while True:
        start = end = 0
        i = skip_spaces(i)
        suffix = at(i) == "-"
        if suffix:
            i += 1
        else:
            if not at(i).isascii() or not at(i).isdigit():
                return UNSATISFIABLE
            start, i = digits(i)
            i = skip_spaces(i)
            if at(i) != "-":
                return UNSATISFIABLE
            i = skip_spaces(i + 1)
        if not suffix and at(i) in ",\0":
            end = size
        else:
            if not at(i).isascii() or not at(i).isdigit():
                return UNSATISFIABLE
            end, i = digits(i)
            i = skip_spaces(i)
            if at(i) not in ",\0":
                return UNSATISFIABLE
            if suffix:
                start, end = (size - end if end < size else 0), size - 1
            end = size if end >= size else end + 1
        if start < end:
            found.append((start, end))
            if len(found) > 1:
                return WHOLE
        elif start == 0:
            return WHOLE
        if at(i) != ",":
            break
        i += 1
    if not found:
        return UNSATISFIABLE
    return found[0]


def select_range(range_value: str | None, if_range: str | None, size: int,
                 etag: str | None, mtime: int | None):
    """What nginx's range filter makes of a 200 of `size` bytes: WHOLE,
    UNSATISFIABLE or (start, end), end exclusive. `etag` / `mtime`: the
    validators the answer carries (None: not sent)."""
    if range_value is None or len(range_value) < 7 or range_value[:6].lower() != "bytes=":
        return WHOLE
    if if_range is not None:
        if len(if_range) >= 2 and if_range.endswith('"'):
            if etag is None or if_range != etag:
                return WHOLE
        else:
            if mtime is None:
                return WHOLE
            try:
                moment = email.utils.parsedate_to_datetime(if_range)
            except (TypeError, ValueError, IndexError):
                return WHOLE
            if moment.tzinfo is None:
                moment = moment.replace(tzinfo=datetime.timezone.utc)
            if moment.timestamp() != mtime:
                return WHOLE
    return _parse_range(range_value[6:], size)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "MoriVaneTestServer/1.0"
    sys_version = ""
    timeout = 60  # an idle keep-alive connection is dropped after this

    server: "_Server"
    _logged: LoggedRequest | None = None

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def handle_one_request(self):
        # An error answer to a bad request line belongs to no logged request.
        self._logged = None
        super().handle_one_request()

    def send_response(self, code, message=None):
        # (the base class adds Server and Date)
        super().send_response(code, message)
        if self._logged:
            self._logged.status = code

    def do_HEAD(self):
        self._answer(head=True)

    def do_GET(self):
        self._answer(head=False)

    def _answer(self, head: bool) -> None:
        owner = self.server.owner
        path = urllib.parse.urlsplit(self.path).path
        rule, index = owner._arrival(path, self.command)
        self._logged = LoggedRequest(self.command, self.path, list(self.headers.items()),
                                     client_port=self.client_address[1])
        owner._log(self._logged)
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
            elif rule.kind in ("chunked", "chunked-cut") and not head:
                self._send_chunked(target, rule)
            elif rule.kind in ("unsized", "unsized-cut") and not head:
                self._send_unsized(target, rule)
            else:
                self._send_file(target, path, rule, head, index)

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

    def _write(self, data, payload: int | None = None) -> None:
        try:
            self.wfile.write(data)
        except OSError:
            self.server.owner._gone(self._logged)
            raise
        self.server.owner._sent(self._logged, len(data) if payload is None else payload)

    def _send(self, status: int, body: bytes, rule: Behaviour, head: bool,
              extra: list[tuple[str, str]] = ()) -> None:
        self._headers(status, len(body), rule, extra)
        if not head and body:
            self._write(body)

    def _send_file(self, target: Path, path: str, rule: Behaviour, head: bool,
                   index: int | None) -> None:
        """Streams the file (or the range asked for) in large blocks: big files
        (the benchmarks') never sit in memory whole, and each block is one TLS
        write of many records."""
        with target.open("rb") as file:
            info = os.fstat(file.fileno())
            size, mtime = info.st_size, int(info.st_mtime)
            etag = etag_of(mtime, size) if rule.etag else None
            validators = ([("ETag", etag)] if etag else []) + \
                ([("Last-Modified", http_date(mtime))] if rule.last_modified else [])
            chosen = WHOLE
            if rule.ranges:
                chosen = select_range(self.headers.get("Range"), self.headers.get("If-Range"),
                                      size, etag, mtime if rule.last_modified else None)
            if chosen == UNSATISFIABLE:
                self._send(416, b"range not satisfiable\n", rule, head,
                           [("Content-Range", f"bytes */{size}")])
                return
            if chosen is WHOLE:
                start, end, status = 0, size, 200
                extra = validators + ([("Accept-Ranges", "bytes")] if rule.ranges else [])
            else:
                (start, end), status = chosen, 206
                extra = validators + [("Content-Range", f"bytes {start}-{end - 1}/{size}")]
            self._headers(status, end - start, rule, extra)
            if head:
                return
            cut = self._cut_offset(rule, index)
            stop = end if cut is None else min(end, max(cut, start))
            file.seek(start)
            buffer = bytearray(_BLOCK)
            view = memoryview(buffer)
            position = start
            pause = rule.pause_at if rule.pause_at is not None and start < rule.pause_at < stop \
                else None
            block = max(1, rule.pace // 10) if rule.pace else _BLOCK
            while position < stop:
                limit = pause if pause is not None and position < pause else stop
                count = file.readinto(view[:min(block, limit - position)])
                if not count:
                    break
                self._write(view[:count])
                position += count
                if position == pause:
                    self.wfile.flush()
                    rule.on_pause(index)
                if rule.pace and self.server.owner.stopping.wait(0.1):
                    break
        if cut is None:
            return
        self.wfile.flush()
        if stop < end:
            self.server.owner._cut(path, rule, index)
        if rule.kind == "stall":
            self.server.owner.stopping.wait(rule.stall_seconds)
        elif stop < end and rule.reset:
            self._reset()
        self.close_connection = True

    def _reset(self) -> None:
        """Closes with a reset (a zero linger time) in place of a FIN, once the
        client has the bytes sent: a reset drops what is still unsent."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            unsent = fcntl.ioctl(self.connection.fileno(), termios.TIOCOUTQ,
                                 struct.pack("i", 0))
            if struct.unpack("i", unsent)[0] == 0:
                break
            time.sleep(0.01)
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                   struct.pack("ii", 1, 0))

    @staticmethod
    def _cut_offset(rule: Behaviour, index: int | None) -> int | None:
        """The file offset at which this GET breaks off, or None."""
        if rule.kind in ("cut", "stall"):
            return rule.part
        if index is not None and index < len(rule.cut_at):
            return rule.cut_at[index]
        return None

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
            self._write(b"%x\r\n" % len(chunk), 0)
            if start + len(chunk) > end:
                # The header promised the whole chunk; only a part of it comes.
                self._write(chunk[:end - start])
                break
            self._write(chunk + b"\r\n", len(chunk))
        else:
            if rule.kind == "chunked":
                self._write(b"0\r\n\r\n", 0)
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
        self._write(body)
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
        self.owner._opened(tls)
        self.owner._serving.connection = tls
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            self.owner._closed(tls)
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
        self._gets: dict[str, int] = {}  # GETs of each path since its rule was set
        self._requests: list[LoggedRequest] = []
        self._tls_failures: list[str] = []
        self._connections: set[ssl.SSLSocket] = set()
        # The connection that a handler thread serves: a hook that refuses
        # connections leaves its own to close when the hook has returned.
        self._serving = threading.local()
        # Starting, stopping, refusing and accepting take turns.
        self._life = threading.Lock()
        self._httpd: _Server | None = self._listen(port)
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
    def _listen(self, port: int) -> _Server:
        httpd = _bind(port)
        httpd.owner = self
        return httpd

    def _serve(self) -> None:
        # A short poll: a stop or a refusal waits for it.
        self._thread = threading.Thread(target=self._httpd.serve_forever, args=(0.05,),
                                        daemon=True, name=f"server-{self.port}")
        self._thread.start()

    def _close_listener(self) -> None:
        if self._httpd is None:
            return
        if self._thread:
            # serve_forever polls for this; shutdown() would wait forever for
            # a loop that never ran.
            self._httpd.shutdown()
            self._thread.join()
        try:
            # A thread blocked in accept wakes on this, not on a close.
            self._httpd.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._httpd.server_close()
        self._httpd = None
        self._thread = None

    def start(self) -> "DownloadServer":
        with self._life:
            if self._httpd is not None and self._thread is None:
                self._serve()
        return self

    def stop(self) -> None:
        self.stopping.set()
        with self._life:
            self._close_listener()

    def refuse_connections(self) -> None:
        """Closes the listening socket, so that the kernel refuses new
        connections, and every open connection (a client's idle keep-alive
        connection could otherwise still be served). Safe from a handler
        thread, an `on_cut` hook for example: that thread's own connection
        closes after the hook, so its client sees the break only once every
        other connection is shut."""
        with self._life:
            self._close_listener()
        mine = getattr(self._serving, "connection", None)
        with self._lock:
            connections = [c for c in self._connections if c is not mine]
        for connection in connections:
            try:
                # The plain socket's shutdown: the TLS object stays to its thread.
                socket.socket.shutdown(connection, socket.SHUT_RDWR)
            except OSError:
                pass

    def accept_connections(self) -> None:
        """Listens on the same port again and serves."""
        with self._life:
            if self._httpd is None and not self.stopping.is_set():
                self._httpd = self._listen(self.port)
                self._serve()

    def __enter__(self) -> "DownloadServer":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    # Configuration
    def url(self, path: str) -> str:
        return f"https://localhost:{self.port}{path}"

    def write(self, path: str, body: bytes, mtime: float | None = None) -> Path:
        """Puts a file under the root at the URL path (with the given mtime)."""
        target = self.root / path.lstrip("/")
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(body)
        if mtime is not None:
            os.utime(target, (mtime, mtime))
        return target

    def behave(self, path: str, kind: str = "file", **options) -> None:
        rule = Behaviour(kind=kind, **options)
        with self._lock:
            self._rules[path] = rule
            self._gets[path] = 0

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

    # Requests
    def _arrival(self, path: str, method: str) -> tuple[Behaviour, int | None]:
        """The path's rule, and for a GET its number since the rule was set."""
        with self._lock:
            rule = self._rules.get(path, Behaviour())
            if method != "GET":
                return rule, None
            index = self._gets.get(path, 0)
            self._gets[path] = index + 1
            return rule, index

    def _cut(self, path: str, rule: Behaviour, index: int | None) -> None:
        """A body breaks off: the hook, then the file's replacement (once)."""
        if rule.on_cut:
            rule.on_cut(index)
        with self._lock:
            current = self._rules.get(path)
            replacement = current.replace_after_cut if current else None
            if replacement is not None:
                self._rules[path] = dataclasses.replace(current, replace_after_cut=None)
        if replacement is None:
            return
        target = self.file_path(path)
        mtime = int(target.stat().st_mtime) + 10
        # Whole at once: a request that still reads the old file keeps it.
        fresh = target.with_name(target.name + ".replacing")
        fresh.write_bytes(replacement)
        os.utime(fresh, (mtime, mtime))
        os.replace(fresh, target)

    def _opened(self, connection: ssl.SSLSocket) -> None:
        with self._lock:
            self._connections.add(connection)

    def _closed(self, connection: ssl.SSLSocket) -> None:
        with self._lock:
            self._connections.discard(connection)

    # The log
    def _log(self, request: LoggedRequest) -> None:
        with self._lock:
            self._requests.append(request)

    def _gone(self, request: LoggedRequest | None) -> None:
        if request is None:
            return
        with self._lock:
            request.client_gone = True

    def _sent(self, request: LoggedRequest | None, count: int) -> None:
        if request is None:
            return
        with self._lock:
            request.bytes_sent += count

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
