"""The test download server itself, with Python's own HTTPS client (no Wine):
its validators and ranges answer as nginx's do, its cuts fall at file
offsets, and it can refuse connections and take them up again."""

from __future__ import annotations

import dataclasses
import email.utils
import http.client
import os
import socket
import ssl

import pytest

from server import DownloadServer

PATH = "/morivane/file.bin"
SIZE = 10_000
MTIME = 1_700_000_000  # a moment long past: Last-Modified is a usable validator
ETAG = '"6553f100-2710"'  # nginx's: mtime and size in hex
LAST_MODIFIED = "Tue, 14 Nov 2023 22:13:20 GMT"


@dataclasses.dataclass
class Answer:
    status: int
    headers: http.client.HTTPMessage
    body: bytes
    ended: str  # "complete", "closed" (before Content-Length) or "reset"


@pytest.fixture
def client_context(pki) -> ssl.SSLContext:
    return ssl.create_default_context(cafile=str(pki.ca_cert))


@pytest.fixture
def server(tmp_path, pki):
    server = DownloadServer(tmp_path / "root", pki).start()
    yield server
    server.stop()


@pytest.fixture
def body(server) -> bytes:
    content = os.urandom(SIZE)
    server.write(PATH, content, mtime=MTIME)
    return content


def connect(server, context) -> http.client.HTTPSConnection:
    return http.client.HTTPSConnection("localhost", server.port, context=context, timeout=30)


def ask(connection, headers=None, method="GET", path=PATH) -> Answer:
    connection.request(method, path, headers=headers or {})
    response = connection.getresponse()
    try:
        data, ended = response.read(), "complete"
    except http.client.IncompleteRead as error:
        data, ended = error.partial, "closed"
    except ConnectionResetError:
        data, ended = b"", "reset"
    return Answer(response.status, response.headers, data, ended)


def fetch(server, context, headers=None, method="GET", path=PATH) -> Answer:
    connection = connect(server, context)
    try:
        return ask(connection, headers, method, path)
    finally:
        connection.close()


def test_a_file_answer_carries_nginx_validators(server, client_context, body):
    for method in ("GET", "HEAD"):
        answer = fetch(server, client_context, method=method)
        assert answer.status == 200
        assert answer.headers["ETag"] == ETAG
        assert answer.headers["Last-Modified"] == LAST_MODIFIED
        assert answer.headers["Accept-Ranges"] == "bytes"
        assert answer.headers["Content-Length"] == str(SIZE)
        assert email.utils.parsedate_to_datetime(answer.headers["Date"])
        assert answer.body == (body if method == "GET" else b"")


@pytest.mark.parametrize("option,absent", [("etag", "ETag"), ("last_modified", "Last-Modified"),
                                           ("ranges", "Accept-Ranges")])
def test_each_header_can_be_left_out(option, absent, server, client_context, body):
    server.behave(PATH, **{option: False})
    answer = fetch(server, client_context)
    assert answer.status == 200 and answer.body == body
    assert answer.headers[absent] is None
    others = {"ETag", "Last-Modified", "Accept-Ranges"} - {absent}
    assert all(answer.headers[name] for name in others), answer.headers


OLD_DATE = email.utils.formatdate(MTIME - 1, usegmt=True)

# (id, the path's options, request headers, status, Content-Range, the part of
#  the file in the body: a slice, or None for none)
RANGES = [
    ("from", {}, {"Range": "bytes=100-"}, 206, f"bytes 100-9999/{SIZE}", slice(100, None)),
    ("from-to", {}, {"Range": "bytes=100-199"}, 206, "bytes 100-199/10000", slice(100, 200)),
    ("one-byte", {}, {"Range": "bytes=0-0"}, 206, "bytes 0-0/10000", slice(0, 1)),
    ("to-beyond-the-end", {}, {"Range": "bytes=9990-20000"}, 206, "bytes 9990-9999/10000",
     slice(9990, None)),
    ("suffix", {}, {"Range": "bytes=-100"}, 206, "bytes 9900-9999/10000", slice(9900, None)),
    ("spaces", {}, {"Range": "bytes= 100 - 199"}, 206, "bytes 100-199/10000", slice(100, 200)),
    ("from-the-end", {}, {"Range": f"bytes={SIZE}-"}, 416, f"bytes */{SIZE}", None),
    ("backwards", {}, {"Range": "bytes=5-3"}, 416, "bytes */10000", None),
    ("not-a-number", {}, {"Range": "bytes=abc"}, 416, "bytes */10000", None),
    ("two-ranges", {}, {"Range": "bytes=0-9,20-29"}, 200, None, slice(None)),
    ("other-unit", {}, {"Range": "items=0-9"}, 200, None, slice(None)),
    ("if-range-etag", {}, {"Range": "bytes=100-", "If-Range": ETAG}, 206,
     "bytes 100-9999/10000", slice(100, None)),
    ("if-range-other-etag", {}, {"Range": "bytes=100-", "If-Range": '"6553f100-2711"'}, 200,
     None, slice(None)),
    ("if-range-weak-etag", {}, {"Range": "bytes=100-", "If-Range": "W/" + ETAG}, 200, None,
     slice(None)),
    ("if-range-date", {}, {"Range": "bytes=100-", "If-Range": LAST_MODIFIED}, 206,
     "bytes 100-9999/10000", slice(100, None)),
    ("if-range-other-date", {}, {"Range": "bytes=100-", "If-Range": OLD_DATE}, 200, None,
     slice(None)),
    ("if-range-no-date", {}, {"Range": "bytes=100-", "If-Range": "yesterday"}, 200, None,
     slice(None)),
    # If-Range is judged before the range: a changed file comes whole.
    ("if-range-other-and-unsatisfiable", {},
     {"Range": f"bytes={SIZE}-", "If-Range": '"0-0"'}, 200, None, slice(None)),
    ("if-range-etag-not-sent", dict(etag=False), {"Range": "bytes=100-", "If-Range": ETAG},
     200, None, slice(None)),
    ("if-range-date-not-sent", dict(last_modified=False),
     {"Range": "bytes=100-", "If-Range": LAST_MODIFIED}, 200, None, slice(None)),
    ("no-range-support", dict(ranges=False), {"Range": "bytes=100-", "If-Range": ETAG}, 200,
     None, slice(None)),
    ("no-range-support-unsatisfiable", dict(ranges=False), {"Range": f"bytes={SIZE}-"}, 200,
     None, slice(None)),
    # The faults' kinds serve ranges too.
    ("cut-kind", dict(kind="cut", part=SIZE), {"Range": "bytes=100-"}, 206,
     "bytes 100-9999/10000", slice(100, None)),
]


@pytest.mark.parametrize("case,options,headers,status,content_range,part", RANGES,
                         ids=[r[0] for r in RANGES])
def test_ranges_are_answered_as_nginx_does(case, options, headers, status, content_range, part,
                                           server, client_context, body):
    if options:
        server.behave(PATH, **options)
    answer = fetch(server, client_context, headers)
    assert answer.status == status
    assert answer.headers["Content-Range"] == content_range
    expected = b"" if part is None else body[part]
    if status != 416:
        assert answer.body == expected
        assert answer.headers["Content-Length"] == str(len(expected))
    assert answer.ended == "complete"
    (logged,) = server.requests
    assert logged.status == status
    assert logged.bytes_sent == len(answer.body)
    # Accept-Ranges on a 200 of a server that has ranges, as nginx sends it.
    assert (answer.headers["Accept-Ranges"] == "bytes") == \
        (status == 200 and options.get("ranges", True))


def resume(server, context, start: int, validator: str = ETAG) -> Answer:
    return fetch(server, context, {"Range": f"bytes={start}-", "If-Range": validator})


def test_cut_at_breaks_each_get_at_its_file_offset(server, client_context, body):
    server.behave(PATH, cut_at=[3000, 4000, 4000])

    first = fetch(server, client_context)
    second = resume(server, client_context, 3000)
    # Asked from beyond its cut: the headers, then the end.
    third = resume(server, client_context, 5000)
    fourth = resume(server, client_context, 4000)  # beyond the list: served whole

    assert [(a.status, a.ended, len(a.body)) for a in (first, second, third, fourth)] == [
        (200, "closed", 3000), (206, "closed", 1000), (206, "closed", 0),
        (206, "complete", 6000)]
    assert first.body + second.body + fourth.body == body
    assert [(r.status, r.bytes_sent) for r in server.requests] == [
        (200, 3000), (206, 1000), (206, 0), (206, 6000)]
    # HEADs are not counted.
    fetch(server, client_context, method="HEAD")
    assert fetch(server, client_context).ended == "complete"


@pytest.mark.parametrize("options", [dict(kind="cut", part=3000),
                                     dict(kind="stall", part=3000, stall_seconds=0.5)],
                         ids=["cut", "stall"])
def test_the_fault_kinds_break_every_get_at_the_same_file_offset(options, server,
                                                                 client_context, body):
    server.behave(PATH, **options)

    whole = fetch(server, client_context)
    before = resume(server, client_context, 1000)
    at = resume(server, client_context, 3000)

    assert (whole.status, whole.body) == (200, body[:3000])
    assert (before.status, before.body) == (206, body[1000:3000])
    assert (at.status, at.body) == (206, b"")
    assert {a.ended for a in (whole, before, at)} == {"closed"}
    assert [r.bytes_sent for r in server.requests] == [3000, 2000, 0]


def test_a_server_without_ranges_cuts_the_whole_file_again(server, client_context, body):
    server.behave(PATH, ranges=False, cut_at=[3000, 6000])
    answers = [resume(server, client_context, start) for start in (0, 3000, 6000)]
    assert [(a.status, len(a.body)) for a in answers] == [(200, 3000), (200, 6000),
                                                           (200, SIZE)]
    assert answers[2].body == body


@pytest.mark.parametrize("reset", [False, True], ids=["closed", "reset"])
def test_a_cut_ends_with_a_close_or_a_reset_after_its_bytes(reset, server, client_context,
                                                            body):
    server.behave(PATH, cut_at=[3000], reset=reset)
    connection = client_context.wrap_socket(socket.create_connection(("127.0.0.1", server.port)),
                                            server_hostname="localhost",
                                            suppress_ragged_eofs=False)
    connection.sendall(f"GET {PATH} HTTP/1.1\r\nHost: localhost\r\n\r\n".encode())
    received, error = b"", None
    with connection:
        try:
            while data := connection.recv(65536):
                received += data
        except OSError as failure:  # ssl.SSLError included
            error = failure
    # Every byte sent arrives before the end, a reset included.
    assert received.endswith(b"\r\n\r\n" + body[:3000])
    assert (error is not None) == reset, error
    assert server.requests[0].bytes_sent == 3000


def test_the_file_replaced_at_the_first_cut_has_new_validators(server, client_context, body):
    new = os.urandom(SIZE + 500)
    server.behave(PATH, cut_at=[3000, 2000], replace_after_cut=new)

    first = fetch(server, client_context)
    assert (first.ended, first.body) == ("closed", body[:3000])
    assert server.file_bytes(PATH) == new
    head = fetch(server, client_context, method="HEAD")
    changed_etag = f'"{MTIME + 10:x}-{len(new):x}"'
    assert head.headers["ETag"] == changed_etag
    assert head.headers["Last-Modified"] == email.utils.formatdate(MTIME + 10, usegmt=True)

    # The old validators no longer hold: the new file, whole (and cut again,
    # without a second replacement).
    for validator in (ETAG, LAST_MODIFIED):
        assert resume(server, client_context, 3000, validator).status == 200
    again = fetch(server, client_context)
    assert again.status == 200 and again.ended == "complete" and again.body == new
    assert [r.bytes_sent for r in server.requests if r.method == "GET"] == [3000, 2000, SIZE + 500,
                                                                             SIZE + 500]
    assert resume(server, client_context, 3000, changed_etag).body == new[3000:]


def test_refused_connections_and_accepted_again(server, client_context, body):
    # The cut's hook refuses: a client's next connection is refused, and its
    # idle keep-alive connection is closed too.
    idle = connect(server, client_context)
    assert ask(idle, method="HEAD").status == 200
    server.behave(PATH, cut_at=[3000], on_cut=lambda index: server.refuse_connections())
    port = server.port

    assert fetch(server, client_context).ended == "closed"
    with pytest.raises(ConnectionRefusedError):
        fetch(server, client_context)
    with pytest.raises((http.client.RemoteDisconnected, ConnectionError, ssl.SSLError)):
        ask(idle)
    idle.close()
    assert [r.method for r in server.requests] == ["HEAD", "GET"]

    server.accept_connections()
    assert server.port == port
    answer = resume(server, client_context, 3000)
    assert (answer.status, answer.body) == (206, body[3000:])
    # Again, from the test's thread, twice over.
    for _ in range(2):
        server.refuse_connections()
        server.refuse_connections()
        with pytest.raises(ConnectionRefusedError):
            fetch(server, client_context)
        server.accept_connections()
        server.accept_connections()
        assert fetch(server, client_context).body == body


def test_a_refusing_server_stops(tmp_path, pki):
    server = DownloadServer(tmp_path / "root", pki).start()
    server.refuse_connections()
    server.stop()
    server.accept_connections()  # after the stop: stays closed
    with pytest.raises(ConnectionRefusedError):
        fetch(server, ssl.create_default_context(cafile=str(pki.ca_cert)), path="/x")


def test_a_pause_lets_a_test_act_before_the_body_ends(server, client_context, body):
    seen = []
    server.behave(PATH, pause_at=SIZE - 1,
                  on_pause=lambda index: seen.append((index, server.requests[-1].bytes_sent)))

    assert fetch(server, client_context).body == body
    assert seen == [(0, SIZE - 1)]
    # A range that starts at the pause's offset has nothing before it.
    assert resume(server, client_context, SIZE - 1).body == body[-1:]
    assert resume(server, client_context, 100).body == body[100:]
    assert seen == [(0, SIZE - 1), (2, SIZE - 101)]
