"""The file fetch over the real WinHTTP client, against the test download
server: all or nothing, status lines as errors, TLS rules, time-outs, cookies,
no proxy.

`fetch` is the runtime stage's fetch (no file left when it fails), `replace`
the file stage's (the installed file left as it was)."""

import os
import socket
import subprocess

import pytest

from fixtures_server import run_fetch_tool, start_in, trust_test_ca
from harness import tool_path, wait_for
from server import EXPIRED, OTHER_HOST, TLS11, TLS13, TRUSTED, UNTRUSTED, ConnectionCounter

OLD_CONTENT = b"the installed file before the fetch\r\n"


def entries(folder) -> list[str]:
    """What the folder holds: the files the fetch left, temporaries included."""
    return sorted(p.name for p in folder.unix.iterdir())


@pytest.fixture
def existing_destination(fetch_folder):
    """A destination that already holds a file, as when the user agreed to
    replace an installed one."""
    path = fetch_folder.unix / "installed.accdb"
    path.write_bytes(OLD_CONTENT)
    return fetch_folder.file("installed.accdb")


def asked(server) -> list[str]:
    """The requests that reached the server: the method, and the range asked for."""
    return [f"{r.method} {r.header('Range')}" if r.header("Range") else r.method
            for r in server.requests]


def closed_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# (case id, server mode, path behaviour, the error: a status line exactly, otherwise
#  a part of the message; the requests that reach the server, with the range
#  asked for; a part of the handshake failure that the server logs, when the
#  case is about one)
FAILURES = [
    ("404", TRUSTED, dict(kind="status", status=404), "HTTP/1.1 404 Not Found", ["HEAD"], None),
    ("304", TRUSTED, dict(kind="status", status=304), "HTTP/1.1 304 Not Modified", ["HEAD"],
     None),
    ("500", TRUSTED, dict(kind="status", status=500), "HTTP/1.1 500 Internal Server Error",
     ["HEAD"], None),
    ("500-on-get", TRUSTED, dict(kind="status", status=500, only="GET"),
     "HTTP/1.1 500 Internal Server Error", ["HEAD", "GET"], None),
    ("302", TRUSTED, dict(kind="redirect", location="/morivane/elsewhere.bin"), "HTTP/1.1 302 Found",
     ["HEAD"], None),
    # Every GET breaks off at the same offset: the body is asked for from there
    # three more times (the server's ETag allows it), and each of those parts
    # breaks off before its first byte.
    ("cut-short", TRUSTED, dict(kind="cut", part=5000), "200000 バイト中 5000 バイト",
     ["HEAD", "GET", *["GET bytes=5000-"] * 3], None),
    # Wine reports every TLS failure as 12157 (secure channel error).
    ("untrusted-ca", UNTRUSTED, dict(), "(12157)", [], None),
    ("other-host-name", OTHER_HOST, dict(), "(12157)", [], None),
    ("tls-1.1-only", TLS11, dict(), "(12157)", [], None),
    # (Wine's TLS offers no 1.3 at all, so here the version rule cannot be
    # told apart from the system's limit; on Windows it can.)
    ("tls-1.3-only", TLS13, dict(), "(12157)", [], "UNSUPPORTED_PROTOCOL"),
    # The trusted CA and the right host name, but valid only in the past.
    ("expired-certificate", EXPIRED, dict(), "(12157)", [], None),
]


@pytest.mark.parametrize("case,mode,behaviour,expected_error,methods,handshake_failure",
                         FAILURES, ids=[f[0] for f in FAILURES])
@pytest.mark.parametrize("step", ["fetch", "replace"])
def test_a_failed_fetch_leaves_no_file_or_the_old_one(case, mode, behaviour, expected_error,
                                                      methods, handshake_failure, step,
                                                      make_server, fetch_tool, fetch_folder,
                                                      existing_destination):
    server = make_server(mode)
    server.write("/morivane/file.bin", os.urandom(200_000))
    server.write("/morivane/elsewhere.bin", b"the redirect's target")
    if behaviour:
        server.behave("/morivane/file.bin", **behaviour)

    out = fetch_tool(step, server.url("/morivane/file.bin"), existing_destination.windows)

    assert out.step["result"] is False
    if step == "fetch":
        assert entries(fetch_folder) == []
    else:
        assert entries(fetch_folder) == ["installed.accdb"]
        assert existing_destination.unix.read_bytes() == OLD_CONTENT
    if expected_error.startswith("HTTP/"):
        assert out.step["error"] == expected_error
    else:
        assert expected_error in out.step["error"]
    assert asked(server) == methods
    if handshake_failure:
        assert any(handshake_failure in f for f in server.tls_failures), server.tls_failures
    # A redirect is reported, never followed.
    assert server.requests_for("/morivane/elsewhere.bin") == []


def test_the_tls_11_server_is_refused_only_by_the_version_rule(make_server, fetch_tool,
                                                               fetch_folder):
    # The same client with the system's own TLS versions gets through, so the
    # refusal above comes from the client's TLS 1.2 setting.
    server = make_server(TLS11)
    server.write("/a.bin", b"tls 1.1 body")
    dest = fetch_folder.file("a.bin")
    out = fetch_tool("--any-tls-version", "fetch", server.url("/a.bin"), dest.windows)
    assert out.step["result"] is True
    assert dest.unix.read_bytes() == b"tls 1.1 body"


def test_a_server_that_is_not_there(fetch_tool, existing_destination):
    out = fetch_tool("fetch", f"https://localhost:{closed_port()}/morivane/x.bin",
                     existing_destination.windows)
    assert out.step["result"] is False
    assert "12029" in out.step["error"]
    assert not existing_destination.unix.exists()


def test_only_https_urls_are_fetched(make_server, fetch_tool, existing_destination):
    server = make_server(TRUSTED)
    out = fetch_tool("fetch", f"http://localhost:{server.port}/x.bin",
                     existing_destination.windows)
    assert out.step["result"] is False
    assert server.requests == []
    assert not existing_destination.unix.exists()


# A read time-out of 3 s: the bytes before the stall must come within it.
@pytest.mark.alone
def test_a_stalled_download_fails_after_the_read_time_out(make_server, fetch_tool, fetch_folder,
                                                          existing_destination):
    server = make_server(TRUSTED)
    server.write("/morivane/big.bin", os.urandom(300_000))
    # Every GET stalls at the same offset, a part from there before its first byte.
    server.behave("/morivane/big.bin", kind="stall", part=70_000, stall_seconds=300)

    out = fetch_tool("--read-timeout-override", "3000", "replace",
                     server.url("/morivane/big.bin"), existing_destination.windows)

    assert out.step["result"] is False
    assert entries(fetch_folder) == ["installed.accdb"]
    assert existing_destination.unix.read_bytes() == OLD_CONTENT
    head, *gets = out.requests
    assert head["request"] == "HEAD" and len(gets) == 4
    for get in gets:
        assert get["request"] == "GET" and get["winhttp_receive"] == 3000
        assert not get["ok"] and ("10060" in get["error"] or "12002" in get["error"]), get
    # The bytes sent before the stall were received before the time-out, and
    # the body was asked for again from there.
    assert gets[0]["work_last"] == 70_000
    assert asked(server) == ["HEAD", "GET", *["GET bytes=70000-"] * 3]
    assert "10060" in out.step["error"] or "12002" in out.step["error"]


def test_no_other_program_can_open_the_file_being_fetched(wine, make_server, fetch_folder):
    server = make_server(TRUSTED)
    server.write("/morivane/big.bin", os.urandom(300_000))
    server.behave("/morivane/big.bin", kind="stall", part=70_000, stall_seconds=300)
    destination = fetch_folder.file("big.bin")

    fetch = start_in(wine, tool_path("tool_fetch"), ["fetch", server.url("/morivane/big.bin"),
                                                     destination.windows],
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # The file is open for writing before the GET goes out.
        wait_for(lambda: [r for r in server.requests if r.method == "GET"], 120,
                 message="the GET")
        written = sorted(p.name for p in fetch_folder.unix.iterdir())
        assert written, "no file is being written"
        for name in written:
            result = wine.run(tool_path("tool_hold_file"),
                              ["--try-read", fetch_folder.file(name).windows], check=False)
            assert result.stdout.strip() == "open failed: 32", (name, result.stdout)
    finally:
        fetch.kill()
        fetch.wait(timeout=60)


def test_an_error_body_never_reaches_the_caller(make_server, fetch_tool):
    server = make_server(TRUSTED)
    server.write("/a.bin", b"x")
    server.behave("/a.bin", kind="status", status=500)
    out = fetch_tool("get", server.url("/a.bin"))
    assert out.step == {"step": "get", "result": False,
                        "error": "HTTP/1.1 500 Internal Server Error", "bytes": 0}
    assert out.requests[0]["work_begin"] == -1


def test_an_empty_body_gives_an_empty_file(make_server, fetch_tool, existing_destination):
    server = make_server(TRUSTED)
    server.behave("/morivane/empty.bin", kind="empty")
    out = fetch_tool("fetch", server.url("/morivane/empty.bin"), existing_destination.windows)
    assert out.step == {"step": "fetch", "result": True, "error": ""}
    assert existing_destination.unix.read_bytes() == b""


def test_the_body_arrives_unchanged_with_progress(make_server, fetch_tool,
                                                  existing_destination):
    body = os.urandom(3 * 1024 * 1024 + 17)
    server = make_server(TRUSTED)
    server.write("/morivane/_Application/app.accdb", body)

    out = fetch_tool("fetch", server.url("/morivane/_Application/app.accdb"),
                     existing_destination.windows)

    assert out.step["result"] is True
    assert existing_destination.unix.read_bytes() == body
    get = out.requests[-1]
    # Progress is paced by time, not per read: at least the end shows.
    assert (get["work_begin"], get["work_last"]) == (len(body), len(body))
    assert get["work_events"] >= 1
    assert [r.method for r in server.requests] == ["HEAD", "GET"]
    for request in server.requests:
        assert request.header("Accept") == \
            "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"
        assert request.header("User-Agent") == "Mozilla/3.0 (compatible; Indy Library)"


def test_the_second_fetch_runs_under_the_fetch_time_outs(make_server, fetch_tool, fetch_folder):
    server = make_server(TRUSTED)
    server.write("/a.bin", b"first")
    server.write("/b.bin", b"second")
    out = fetch_tool("fetch", server.url("/a.bin"), fetch_folder.file("a.bin").windows,
                     "fetch", server.url("/b.bin"), fetch_folder.file("b.bin").windows)

    assert [s["result"] for s in out.steps] == [True, True]
    head1, get1, head2, get2 = out.requests
    assert (head1["request"], head2["request"]) == ("HEAD", "HEAD")
    # Before any fetch has set them, the client's own (unset) time-outs.
    assert (head1["connect_timeout"], head1["read_timeout"]) == (0, 0)
    for request in (get1, head2, get2):
        assert (request["connect_timeout"], request["read_timeout"]) == (10000, 60000)
        assert (request["winhttp_connect"], request["winhttp_receive"]) == (10000, 60000)
    # Name resolution waits no longer than a connection (WinHTTP's own: without end).
    for request in out.requests:
        assert request["winhttp_resolve"] == request["winhttp_connect"] > 0


def test_cookies_come_back_on_later_requests(make_server, fetch_tool, fetch_folder):
    server = make_server(TRUSTED)
    server.write("/morivane/a.bin", b"a")
    server.write("/morivane/b.bin", b"b")
    server.behave("/morivane/a.bin", cookie="session=4711; Path=/")

    out = fetch_tool("fetch", server.url("/morivane/a.bin"), fetch_folder.file("a.bin").windows,
                     "get", server.url("/morivane/b.bin"))

    assert [s["result"] for s in out.steps] == [True, True]
    cookies = [(r.method, r.path, r.header("Cookie")) for r in server.requests]
    assert cookies == [("HEAD", "/morivane/a.bin", None),
                       ("GET", "/morivane/a.bin", "session=4711"),
                       ("GET", "/morivane/b.bin", "session=4711")]


def test_no_request_goes_to_a_proxy_from_the_environment(make_server, fetch_tool, fetch_folder):
    server = make_server(TRUSTED)
    server.write("/a.bin", b"direct")
    proxy = ConnectionCounter()
    try:
        address = f"http://127.0.0.1:{proxy.port}"
        # Not http_proxy: Wine 8 hands it out as the machine's WinHTTP proxy
        # setting (WinHttpGetDefaultProxyConfiguration), which Windows reads
        # from the registry only, and which the client rightly follows
        # (measured: the request went to it).
        out = fetch_tool("fetch", server.url("/a.bin"), fetch_folder.file("a.bin").windows,
                         env={name: address for name in
                              ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY")})
        assert out.step["result"] is True
        assert [r.method for r in server.requests] == ["HEAD", "GET"]
        assert proxy.connections == 0
    finally:
        proxy.close()


@pytest.mark.parametrize("step", ["fetch", "replace"])
def test_a_destination_held_open_keeps_its_content(step, make_server, fetch_tool, hold_file,
                                                   fetch_folder, existing_destination):
    server = make_server(TRUSTED)
    server.write("/a.bin", b"new content")
    with hold_file(existing_destination.windows):
        out = fetch_tool(step, server.url("/a.bin"), existing_destination.windows)
    assert out.step["result"] is False
    # The body came; the rename over the held file was refused: Wine gives
    # ERROR_ACCESS_DENIED, the system's text without its line break.
    assert [r.method for r in server.requests] == ["HEAD", "GET"]
    assert out.step["error"] in ("Access denied.", "アクセスが拒否されました。"), out.step
    assert existing_destination.unix.read_bytes() == OLD_CONTENT
    assert entries(fetch_folder) == ["installed.accdb"]


# Bodies whose end is the end of the connection: WinHTTP (Wine 8, measured)
# reports a chunked body without its last chunk and a body without
# Content-Length cut short as complete; the HEAD's Content-Length tells. A body
# found short is asked for again three times, whole (these answers name no
# validator to resume by), each time into the emptied temporary: the error
# counts the last attempt's bytes.
FRAMING = [
    ("chunked", dict(kind="chunked"), None),
    ("chunked-cut-inside-a-chunk", dict(kind="chunked-cut", part=100_000),
     "300000 バイト中 100000 バイト"),
    ("chunked-cut-between-chunks", dict(kind="chunked-cut", part=131_072),
     "300000 バイト中 131072 バイト"),
    ("chunked-without-last-chunk", dict(kind="chunked-cut", part=300_000), None),
    ("unsized", dict(kind="unsized"), None),
    ("unsized-cut", dict(kind="unsized-cut", part=100_000), "300000 バイト中 100000 バイト"),
]


@pytest.mark.parametrize("case,behaviour,expected_error", FRAMING, ids=[f[0] for f in FRAMING])
def test_a_body_without_a_length_is_held_against_the_heads(case, behaviour, expected_error,
                                                          make_server, fetch_tool, fetch_folder,
                                                          existing_destination):
    body = os.urandom(300_000)
    server = make_server(TRUSTED)
    server.write("/morivane/file.bin", body)
    server.behave("/morivane/file.bin", **behaviour)

    out = fetch_tool("replace", server.url("/morivane/file.bin"), existing_destination.windows)

    further = 0 if expected_error is None else 3
    assert asked(server) == ["HEAD", "GET", *["GET"] * further]
    assert entries(fetch_folder) == ["installed.accdb"]
    if expected_error is None:
        # (a chunked body that lacks only its last chunk is all there)
        assert out.step["result"] is True, out.step
        assert existing_destination.unix.read_bytes() == body
    else:
        assert out.step["result"] is False
        assert expected_error in out.step["error"], out.step
        assert existing_destination.unix.read_bytes() == OLD_CONTENT


def test_a_read_only_file_is_replaced_by_a_writable_one(make_server, fetch_tool, fetch_folder,
                                                        existing_destination):
    server = make_server(TRUSTED)
    server.write("/a.bin", b"new content")
    existing_destination.unix.chmod(0o444)  # Wine: FILE_ATTRIBUTE_READONLY

    out = fetch_tool("replace", server.url("/a.bin"), existing_destination.windows)

    assert out.step["result"] is True, out.step
    assert existing_destination.unix.read_bytes() == b"new content"
    assert existing_destination.unix.stat().st_mode & 0o200
    assert entries(fetch_folder) == ["installed.accdb"]


def test_the_test_ca_is_trusted_only_where_it_was_added(clean_wine, pki, make_server):
    server = make_server(TRUSTED)
    server.write("/a.bin", b"a")
    dest = "C:\\a.bin"

    def fetch():
        return run_fetch_tool(clean_wine, "fetch", server.url("/a.bin"), dest).step

    assert "(12157)" in fetch()["error"]
    trust_test_ca(clean_wine, pki)
    assert fetch()["result"] is True
    clean_wine.run(tool_path("tool_trust_ca"), ["remove", clean_wine.windows_path(pki.ca_der)])
    assert "(12157)" in fetch()["error"]
