"""A download that breaks off is asked for again from where it stopped,
through the wizard under Wine: `Range` and `If-Range` on the next GET, a 206
appended, a 200 started over, three further attempts at most after pauses of
1, 2 and 4 s, none after a stop; and a rename that another program's open
handle refuses for a moment is tried again.

Every case replaces an installed database (the user agrees, so a backup is
made first): whatever happens, the installed file is either the whole new one
or the old one, and no temporary stays."""

from __future__ import annotations

import dataclasses
import os
import re
import subprocess
import threading
import time

import pytest

from fixtures_install import (APPLICATION_QUESTION, DATABASE, DATABASE_AGAIN_QUESTION,
                              DATABASE_QUESTION, DONE, FILES, LOG, OLD, SKIPPED, check_question,
                              file_rows, finish, run_install, temporary_of)
from fixtures_server import start_in
from harness import tool_path, wait_for
from server import etag_of, http_date
from wizard import CANCEL, IDNO, IDYES, Wizard

CODE = "TEST001"
DATABASE_PATH = f"/morivane/{CODE}/MORIVANE_Database.accdb"
INSTALLED = ["Buakup", *sorted(FILES)]
REPLACE_DATABASE = ((APPLICATION_QUESTION, IDNO), (DATABASE_QUESTION, IDYES),
                    (DATABASE_AGAIN_QUESTION, IDYES))

SIZE = 3 * 1024 * 1024 + 17  # large enough to take a moment
HALF = SIZE // 2
# Cuts that each let a little more through.
CUTS = [SIZE // 4, SIZE // 2, SIZE * 3 // 4, SIZE * 7 // 8]

DOWNLOADING = "ダウンロード中"
ACCESS_DENIED = "アクセスが拒否されました。"  # the system's text, on a Japanese Windows
CLOSE_TEXT = "MORIVaneのインストール処理を終了してもよろしいですか？"


def cut_text(received: int) -> str:
    return f"サーバーとの接続が途中で切れました（{SIZE} バイト中 {received} バイトを受信）。"


def windows_path(name: str) -> str:
    return f"C:\\MORIVANE_KENSETU_A\\KOUJI\\{name}"


@pytest.fixture
def wizard(wine, driver, media, processes, install_root, data_folder):
    """The installer in server download mode over an earlier installation."""
    install_root.install_old_files()
    return Wizard.start(wine, driver, media, processes)


@pytest.fixture
def database(wizard_server) -> bytes:
    body = os.urandom(SIZE)
    wizard_server.write(DATABASE_PATH, body)
    return body


# --- what the server and the installer's log saw -------------------------------------------------

def gets(server) -> list:
    return [r for r in server.requests_for(DATABASE_PATH) if r.method == "GET"]


def log_steps(data_folder) -> list[str]:
    """The installation log's step texts so far (complete lines only)."""
    path = data_folder / LOG
    if not path.exists():
        return []
    lines = path.read_bytes().decode("utf-8-sig", "replace").split("\r\n")[:-1]
    return [line[20:] for line in lines if not line.startswith("=== ")]


# A resumed attempt: "GET <url> (Range: bytes=N-, If-Range: <validator>): <result> (<ms> ms)".
ATTEMPT = re.compile(r"GET (?P<url>https://\S+) \(Range: bytes=(?P<start>\d+)-, "
                     r"If-Range: (?P<validator>[^)]*)\): (?P<result>.+) \(\d+ ms\)")


def attempts(data_folder, server) -> list[re.Match]:
    url = server.url(DATABASE_PATH)
    return [m for m in map(ATTEMPT.fullmatch, log_steps(data_folder))
            if m and m["url"] == url]


def answer_questions(wizard, answers) -> None:
    for question, button in answers:
        box = wizard.box(timeout=120)
        check_question(wizard, box, question)
        wizard.answer(box, button)


def entries(install_root) -> list[str]:
    return sorted(p.name for p in install_root.root.iterdir())


def check_old_database_kept(install_root) -> None:
    for name in FILES:
        assert install_root.content(name) == OLD[name], name
    assert [b.read_bytes() for b in install_root.backups()] == [OLD[DATABASE]]
    assert entries(install_root) == INSTALLED


# --- resumed, restarted, given up ---------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Broken:
    id: str
    options: dict  # the database path's behaviour
    # Each GET of the database: the start of its Range (None: no Range; a
    # callable: checks it) and the status the server sent.
    gets: tuple
    validator: str = "etag"  # what If-Range carries: "etag" or "date"
    row: str = DONE
    installed: str = "served"  # "served", "replacement" or "old"
    resumed: bool = True  # fewer than 1.1 x the file's bytes sent in all
    mtime_ago: float = 0  # the served file's age


REPLACEMENT = os.urandom(SIZE)  # what the server's file becomes at the first cut

BROKEN = [
    Broken("cut-once", dict(cut_at=[HALF]), ((None, 200), (HALF, 206))),
    Broken("cut-twice", dict(cut_at=[HALF, CUTS[2]]),
           ((None, 200), (HALF, 206), (CUTS[2], 206))),
    # A reset in place of a close: the bytes before it still count.
    Broken("reset", dict(cut_at=[HALF], reset=True),
           ((None, 200), (lambda start: 0 < start <= HALF, 206))),
    # Without an ETag, a Last-Modified older than the answer's Date.
    Broken("last-modified", dict(cut_at=[HALF], etag=False), ((None, 200), (HALF, 206)),
           validator="date", mtime_ago=3600),
    # No validator at all: the next GET starts over, without Range.
    Broken("no-validator", dict(cut_at=[HALF], etag=False, last_modified=False),
           ((None, 200), (None, 200)), resumed=False),
    # If-Range no longer matches: the server sends the new file whole.
    Broken("file-changed", dict(cut_at=[HALF], replace_after_cut=REPLACEMENT),
           ((None, 200), (HALF, 200)), installed="replacement", resumed=False),
    Broken("server-ignores-range", dict(cut_at=[HALF], ranges=False),
           ((None, 200), (HALF, 200)), resumed=False),
    # The first GET and three further attempts all break off: the row tells
    # how far it came, the old database stays.
    Broken("cut-four-times", dict(cut_at=CUTS),
           ((None, 200), (CUTS[0], 206), (CUTS[1], 206), (CUTS[2], 206)),
           row=cut_text(CUTS[3]), installed="old"),
]


@pytest.mark.parametrize("case", BROKEN, ids=[c.id for c in BROKEN])
def test_a_broken_download_is_resumed(case, wizard, wizard_server, install_root, data_folder):
    body = os.urandom(SIZE)
    mtime = int(time.time() - case.mtime_ago)
    wizard_server.write(DATABASE_PATH, body, mtime=mtime)
    wizard_server.behave(DATABASE_PATH, **case.options)
    validator = etag_of(mtime, SIZE) if case.validator == "etag" else http_date(mtime)

    rows = run_install(wizard, CODE, REPLACE_DATABASE, timeout=240)

    assert file_rows(rows) == [SKIPPED, SKIPPED, case.row]
    if case.installed == "old":
        check_old_database_kept(install_root)
    else:
        expected = REPLACEMENT if case.installed == "replacement" else body
        assert install_root.content(DATABASE) == expected
        assert [b.read_bytes() for b in install_root.backups()] == [OLD[DATABASE]]
        assert entries(install_root) == INSTALLED

    requests = gets(wizard_server)
    assert len(requests) == len(case.gets), [(r.header("Range"), r.status) for r in requests]
    for request, (start, status) in zip(requests, case.gets):
        asked = request.header("Range")
        assert request.status == status, (asked, request.status)
        if start is None:
            assert asked is None and request.header("If-Range") is None
            continue
        match = re.fullmatch(r"bytes=(\d+)-", asked or "")
        assert match, asked
        assert start(int(match[1])) if callable(start) else int(match[1]) == start, asked
        # The validator of the 200 being resumed, as the server sent it.
        assert request.header("If-Range") == validator
    if case.resumed:
        assert sum(r.bytes_sent for r in requests) < 1.1 * SIZE

    # Every attempt from a resume on is a line of the log, as it was asked.
    logged = attempts(data_folder, wizard_server)
    assert [(int(m["start"]), m["validator"]) for m in logged] == [
        (int(r.header("Range")[6:-1]), r.header("If-Range")) for r in requests
        if r.header("Range")]
    if case.installed == "served" and logged:
        last = requests[-1]
        assert logged[-1]["result"] == f"{last.status}, {last.bytes_sent} bytes"
    finish(wizard)


def test_a_refused_resume_uses_one_attempt_and_the_next_one_completes(
        wizard, wizard_server, database, install_root, data_folder):
    # The server goes away at the cut and comes back once the installer has
    # found it away.
    wizard_server.behave(DATABASE_PATH, cut_at=[HALF],
                         on_cut=lambda index: wizard_server.refuse_connections())
    wizard.start_install(CODE)
    answer_questions(wizard, REPLACE_DATABASE)

    (refused, *_) = wait_for(lambda: attempts(data_folder, wizard_server), 120,
                             message="a resume attempt in the installer's log")
    assert int(refused["start"]) == HALF
    assert refused["result"].startswith("error: ") and "(12029)" in refused["result"], \
        refused[0]
    # In the pause: the row still downloads and the bar stays where it was.
    assert wizard.status_rows()[2] == ["Database", DOWNLOADING]
    bar = wizard.driver.progress(wizard.named("ProgressBar1")["hwnd"])
    assert (bar["max"], bar["pos"]) == (SIZE // 1000, HALF // 1000), bar
    wizard_server.accept_connections()

    wizard.wait_finished(120)
    assert file_rows(wizard.status_rows()) == [SKIPPED, SKIPPED, DONE]
    assert install_root.content(DATABASE) == database
    assert entries(install_root) == INSTALLED
    # The refused attempts never reached the server.
    requests = gets(wizard_server)
    assert [(r.header("Range"), r.status) for r in requests] == [(None, 200),
                                                                  (f"bytes={HALF}-", 206)]
    assert sum(r.bytes_sent for r in requests) < 1.1 * SIZE
    logged = attempts(data_folder, wizard_server)
    assert logged[-1]["result"] == f"206, {SIZE - HALF} bytes"
    assert all(m["result"].startswith("error: ") for m in logged[:-1])
    finish(wizard)


def test_a_stop_during_a_pause_asks_nothing_more(wizard, wizard_server, database, install_root,
                                                data_folder):
    wizard_server.behave(DATABASE_PATH, cut_at=CUTS)
    wizard.start_install(CODE)
    answer_questions(wizard, REPLACE_DATABASE)

    # The first resume broke off (a pause of 2 s follows): the user closes the
    # wizard, and confirms once the second one broke off too (4 s).
    wait_for(lambda: attempts(data_folder, wizard_server), 120, message="the first resume")
    wizard.click(CANCEL)
    box = wizard.box()
    assert box["text"] == CLOSE_TEXT
    wait_for(lambda: len(attempts(data_folder, wizard_server)) >= 2, 60,
             message="the second resume")
    asked = len(gets(wizard_server))
    assert asked == 3  # the stop falls into the pause before the last attempt
    wizard.answer(box, IDYES)
    assert wizard.wait_exit(timeout=60) == 0

    assert len(gets(wizard_server)) == asked
    steps = log_steps(data_folder)
    stop = steps.index('question "確認": Yes')
    assert not [s for s in steps[stop:] if s.startswith(("GET ", "HEAD "))], steps[stop:]
    assert "job ended: stopped" in steps[stop:]
    check_old_database_kept(install_root)


def test_a_close_during_a_slow_download_ends_it_at_once(wizard, wizard_server, database,
                                                         install_root, data_folder):
    """A slow line: the whole body would take minutes. The close confirmed with
    Yes ends the download as its next bytes arrive, the request is closed, the
    temporary removed and the installed database kept."""
    pace = 32 * 1024
    wizard_server.behave(DATABASE_PATH, pace=pace)
    wizard.start_install(CODE)
    answer_questions(wizard, REPLACE_DATABASE)
    wait_for(lambda: gets(wizard_server) and gets(wizard_server)[0].bytes_sent >= 2 * pace, 120,
             message="the database's body flowing")

    wizard.click(CANCEL)
    box = wizard.box()
    assert box["text"] == CLOSE_TEXT
    wizard.answer(box, IDYES)
    # The rest of the body would take over a minute and a half at this pace.
    assert wizard.wait_exit(timeout=30) == 0

    get = wait_for(lambda: (lambda g: g if g.client_gone else None)(gets(wizard_server)[0]), 30,
                   message="the server to find the request closed")
    assert get.bytes_sent < SIZE // 2
    assert len(gets(wizard_server)) == 1
    steps = log_steps(data_folder)
    stop = steps.index('question "確認": Yes')
    assert "row Database: キャンセル" in steps[stop:]
    assert "job ended: stopped" in steps[stop:]
    check_old_database_kept(install_root)


# --- another program holds the installed database ---------------------------------------------

@pytest.mark.parametrize("held", ["for-a-second", "for-the-whole-run"])
def test_a_database_held_by_another_program(held, wine, wizard, wizard_server, database,
                                            install_root, processes):
    """Another program opens the installed database (sharing reading and
    writing, as Access or a scanner does) once its backup is made, just before
    the new one has arrived: renaming over a file held open is refused (Wine
    8 and Windows: ERROR_ACCESS_DENIED, whatever the holder shares). Held for
    a second, the rename is tried again and succeeds; held throughout, the
    row shows the system's text and the old file stays."""
    holder: dict = {}
    def release() -> None:
        # While it was held, the new database waited whole in its temporary.
        temporary = temporary_of(install_root.root, DATABASE)
        holder["while held"] = (install_root.content(DATABASE),
                                temporary.stat().st_size if temporary.exists() else None)
        holder["process"].stdin.close()
        holder["process"].wait(timeout=60)

    def hold(index) -> None:
        process = start_in(wine, tool_path("tool_hold_file"),
                           ["--share-read-write", windows_path(DATABASE)],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        processes.append(process)
        holder["process"] = process
        holder["answer"] = process.stdout.readline().strip()
        if held == "for-a-second":
            # The scanner's moment: from just before the body's end.
            holder["timer"] = threading.Timer(1.0, release)
            holder["timer"].start()

    # The last byte waits until the holder has the file open.
    wizard_server.behave(DATABASE_PATH, pause_at=SIZE - 1, on_pause=hold)

    rows = run_install(wizard, CODE, REPLACE_DATABASE, timeout=240)

    assert holder.get("answer") == b"held", holder
    if held == "for-a-second":
        holder["timer"].join()
        assert holder["while held"] == (OLD[DATABASE], SIZE)
        assert file_rows(rows) == [SKIPPED, SKIPPED, DONE]
        assert install_root.content(DATABASE) == database
        assert [b.read_bytes() for b in install_root.backups()] == [OLD[DATABASE]]
        assert entries(install_root) == INSTALLED
    else:
        release()
        assert file_rows(rows) == [SKIPPED, SKIPPED, ACCESS_DENIED]
        check_old_database_kept(install_root)
    # One whole download: the rename is tried again, not the fetch.
    assert [(r.status, r.bytes_sent) for r in gets(wizard_server)] == [(200, SIZE)]
    finish(wizard)
