"""An HTTP proxy for the tests, from the Python standard library: it tunnels
CONNECT requests to 127.0.0.1 and logs each one with the port the client
came from and the port the tunnel left from (which the download server then
sees as its client's), optionally behind Basic authentication, or refusing
every CONNECT with a status of the test's choice.

    with ConnectProxy() as proxy:
        ... proxy.port ... proxy.connects ...
"""

from __future__ import annotations

import base64
import dataclasses
import http.server
import select
import socket
import threading


@dataclasses.dataclass
class LoggedConnect:
    target: str  # host:port, as the client asked
    source_port: int  # the client's port
    upstream_port: int = 0  # the tunnel's own port towards the target; 0: none made
    status: int = 0  # what the proxy answered
    authorization: str | None = None  # the Proxy-Authorization sent, if any


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def do_CONNECT(self):
        proxy: ConnectProxy = self.server.owner
        entry = LoggedConnect(self.path, self.client_address[1],
                              authorization=self.headers.get("Proxy-Authorization"))
        with proxy.lock:
            proxy.connects.append(entry)
        if proxy.refuse_status:
            self._answer(entry, proxy.refuse_status, proxy.refuse_reason)
            return
        if proxy.credentials and entry.authorization != proxy.expected_authorization():
            entry.status = 407
            self.send_response(407, "Proxy Authentication Required")
            self.send_header("Proxy-Authenticate", 'Basic realm="test proxy"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        host, _, port = self.path.rpartition(":")
        if host not in ("localhost", "127.0.0.1"):
            self._answer(entry, 403, "Forbidden")
            return
        try:
            upstream = socket.create_connection(("127.0.0.1", int(port)), timeout=30)
        except OSError:
            self._answer(entry, 502, "Bad Gateway")
            return
        entry.upstream_port = upstream.getsockname()[1]
        entry.status = 200
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        self._relay(self.connection, upstream)
        self.close_connection = True

    def _answer(self, entry: LoggedConnect, status: int, reason: str) -> None:
        entry.status = status
        self.send_response(status, reason)
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    @staticmethod
    def _relay(client: socket.socket, upstream: socket.socket) -> None:
        sockets = [client, upstream]
        try:
            while True:
                readable, _, broken = select.select(sockets, [], sockets, 120)
                if broken or not readable:
                    return
                for source in readable:
                    data = source.recv(1 << 16)
                    if not data:
                        return
                    (upstream if source is client else client).sendall(data)
        except OSError:
            return
        finally:
            upstream.close()


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    owner: "ConnectProxy"


class ConnectProxy:
    """A CONNECT proxy on 127.0.0.1:`port` (0: any free port)."""

    def __init__(self, port: int = 0, credentials: tuple[str, str] | None = None):
        self.credentials = credentials
        self.refuse_status = 0
        self.refuse_reason = ""
        self.connects: list[LoggedConnect] = []
        self.lock = threading.Lock()
        self._server = _Server(("127.0.0.1", port), _Handler)
        self._server.owner = self
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    def expected_authorization(self) -> str:
        user, password = self.credentials
        return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()

    def refuse(self, status: int, reason: str) -> None:
        self.refuse_status, self.refuse_reason = status, reason

    def tunnels(self) -> list[LoggedConnect]:
        with self.lock:
            return [c for c in self.connects if c.status == 200]

    def start(self) -> "ConnectProxy":
        self._thread.start()
        return self

    def stop(self) -> None:
        self._server.shutdown()
        self._server.server_close()

    def __enter__(self) -> "ConnectProxy":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()
