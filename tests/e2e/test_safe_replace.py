"""Installed files are replaced all or nothing, through the wizard under Wine:
whatever goes wrong after the user agreed, the installed file stays byte for
byte, and the install folder holds only the three files and the backup folder
afterwards, also after a run that was killed."""

import dataclasses
import os
import re
import time

import pytest

from fixtures_install import (APPLICATION, APPLICATION_QUESTION, BACKUP_FAILED, DATABASE,
                              DATABASE_AGAIN_QUESTION,
                              DATABASE_QUESTION, DONE, FILES, ICON, LOG, OLD, SKIPPED, UPDATED,
                              file_rows, finish, new_content, run_install, temporary_of)
from harness import wait_for
from wizard import IDNO, IDYES, Wizard

CODE = "TEST001"
ICON_PATH = "/morivane/_Icon/MORIVANE.ico"
APPLICATION_PATH = "/morivane/_Application/MORIVANE_Aprication.accdb"
DATABASE_PATH = f"/morivane/{CODE}/MORIVANE_Database.accdb"
COPY_FAILED = "コピーに失敗"
INSTALLED = ["Buakup", *sorted(FILES)]

REPLACE_DATABASE = ((APPLICATION_QUESTION, IDNO), (DATABASE_QUESTION, IDYES),
                    (DATABASE_AGAIN_QUESTION, IDYES))


def windows_path(name: str) -> str:
    return f"C:\\MORIVANE_KENSETU_A\\KOUJI\\{name}"


@pytest.fixture
def wizard(wine, driver, media, processes, install_root):
    """The installer in a folder without `Data`: server download mode."""
    return Wizard.start(wine, driver, media, processes)


@pytest.fixture
def served(wizard_server):
    files = {ICON: new_content(ICON, 5_000), APPLICATION: new_content(APPLICATION, 400_000),
             DATABASE: new_content(DATABASE, 300_000)}
    for path, name in ((ICON_PATH, ICON), (APPLICATION_PATH, APPLICATION),
                       (DATABASE_PATH, DATABASE)):
        wizard_server.write(path, files[name])
    return files


def entries(root) -> list[str]:
    return sorted(p.name for p in root.root.iterdir())


def database_requests(server) -> tuple[str, ...]:
    """The database's requests: the method, and the range asked for."""
    return tuple(f"{r.method} {r.header('Range')}" if r.header("Range") else r.method
                 for r in server.requests_for(DATABASE_PATH))


@dataclasses.dataclass(frozen=True)
class Failure:
    id: str
    path: str  # the server path that fails
    behaviour: dict
    answers: tuple
    rows: tuple  # each: a text exactly, or a callable that checks it
    # The installed database held open by another process: "shared" as Access
    # holds it (others may read and write), "exclusive" with share mode 0.
    hold: str | None = None
    backup: bool = True  # a backup of the database is made first
    read_only: bool = False  # the installed database is read-only
    # (each: the method, and the range asked for)
    database_requests: tuple = ("HEAD", "GET")


def cut_message(row: str) -> bool:
    return "バイト中 150000 バイトを受信" in row


# A body cut short is asked for three more times before the row tells: from
# where it broke off when the answer named a validator (the file's ETag), else
# whole (a chunked body or one without a length names none), into the emptied
# temporary. Each attempt breaks off at the same offset, so the row's count is
# the same.
RESUMED_CUT = ("HEAD", "GET", *["GET bytes=150000-"] * 3)
RESTARTED_CUT = ("HEAD", *["GET"] * 4)


FAILURES = [
    Failure("database-404", DATABASE_PATH, dict(kind="status", status=404), REPLACE_DATABASE,
            (SKIPPED, SKIPPED, "HTTP/1.1 404 Not Found"), database_requests=("HEAD",)),
    Failure("database-cut", DATABASE_PATH, dict(kind="cut", part=150_000), REPLACE_DATABASE,
            (SKIPPED, SKIPPED, cut_message), database_requests=RESUMED_CUT),
    Failure("database-unsized-cut", DATABASE_PATH, dict(kind="unsized-cut", part=150_000),
            REPLACE_DATABASE, (SKIPPED, SKIPPED, cut_message), database_requests=RESTARTED_CUT),
    Failure("database-chunked-cut", DATABASE_PATH, dict(kind="chunked-cut", part=150_000),
            REPLACE_DATABASE, (SKIPPED, SKIPPED, cut_message), database_requests=RESTARTED_CUT),
    # Open for writing, as Access holds it: the backup reads only a file that
    # nobody writes, so there is none, and no download either.
    Failure("database-held-open-as-access-does", DATABASE_PATH, dict(), REPLACE_DATABASE,
            (SKIPPED, SKIPPED, BACKUP_FAILED), hold="shared", backup=False,
            database_requests=()),
    # Its read-only attribute stays as it was.
    Failure("database-read-only-held-open", DATABASE_PATH, dict(), REPLACE_DATABASE,
            (SKIPPED, SKIPPED, BACKUP_FAILED), hold="shared", read_only=True, backup=False,
            database_requests=()),
    # Not even readable: no backup, so no download either.
    Failure("database-held-exclusively", DATABASE_PATH, dict(), REPLACE_DATABASE,
            (SKIPPED, SKIPPED, BACKUP_FAILED), hold="exclusive", backup=False,
            database_requests=()),
    Failure("application-500", APPLICATION_PATH, dict(kind="status", status=500, only="GET"),
            ((APPLICATION_QUESTION, IDYES), (DATABASE_QUESTION, IDNO)),
            (SKIPPED, COPY_FAILED, SKIPPED), backup=False, database_requests=()),
]


def check_rows(rows, expected) -> None:
    for actual, want in zip(file_rows(rows), expected):
        assert want(actual) if callable(want) else actual == want, (actual, want)


@pytest.mark.parametrize("case", FAILURES, ids=[c.id for c in FAILURES])
def test_a_failed_replacement_keeps_the_installed_file(case, wizard, wizard_server, served,
                                                       install_root, hold_file):
    install_root.install_old_files()
    if case.behaviour:
        wizard_server.behave(case.path, **case.behaviour)

    if case.hold:
        with hold_file(windows_path(DATABASE), share_read_write=case.hold == "shared"):
            if case.read_only:  # after the holder opened it for writing
                (install_root.root / DATABASE).chmod(0o444)
            rows = run_install(wizard, CODE, case.answers, timeout=240)
    else:
        rows = run_install(wizard, CODE, case.answers, timeout=240)

    check_rows(rows, case.rows)
    for name in FILES:
        assert install_root.content(name) == OLD[name], name
    assert writable(install_root.root / DATABASE) == (not case.read_only)
    backups = install_root.backups()
    if case.backup:
        # The backup was made before the download; it stays.
        assert len(backups) == 1 and backups[0].read_bytes() == OLD[DATABASE]
        assert entries(install_root) == INSTALLED
    else:
        assert backups == []
        # (a backup folder made for a backup that failed may stay, empty)
        assert [e for e in entries(install_root) if e != "Buakup"] == sorted(FILES)
    assert database_requests(wizard_server) == case.database_requests
    finish(wizard)


READ_TIMEOUT = 60  # the installer's, in seconds
STALL_AT = 70_000


# A failed GET without a range in the installer's log.
FAILED_GET = re.compile(
    r"GET (?P<url>\S+): error: (?P<error>.*), (?P<bytes>\d+) bytes \(\d+ ms\)")


def log_steps(data_folder) -> list[str]:
    """The installation log's step texts (complete lines only)."""
    lines = (data_folder / LOG).read_bytes().decode("utf-8-sig", "replace").split("\r\n")[:-1]
    return [line[20:] for line in lines if not line.startswith("=== ")]


def test_a_stalled_download_is_given_up_after_the_read_time_out_and_asked_for_again(
        data_folder, wizard, wizard_server, served, install_root):
    """The database's first GET stalls after 70 000 bytes and stays open,
    silent: the installer gives it up once its read time-out has passed (Wine
    reports WSAETIMEDOUT) and asks for the rest from there. Every later
    attempt breaks off before its first byte (one time-out in the test, not
    four): the row tells the bytes that came, the installed database stays."""
    install_root.install_old_files()
    stall: dict = {}

    def hold_silent(index) -> None:
        if index != 0:
            return
        stall["start"] = time.monotonic()
        wait_for(lambda: len(database_requests(wizard_server)) > 2, 180,
                 message="the GET after the stall")
        stall["held"] = time.monotonic() - stall["start"]

    wizard_server.behave(DATABASE_PATH, cut_at=[STALL_AT] * 4, on_cut=hold_silent)

    rows = run_install(wizard, CODE, REPLACE_DATABASE, timeout=240)

    size = len(served[DATABASE])
    assert file_rows(rows) == [SKIPPED, SKIPPED, "サーバーとの接続が途中で切れました"
                               f"（{size} バイト中 {STALL_AT} バイトを受信）。"]
    for name in FILES:
        assert install_root.content(name) == OLD[name], name
    assert [b.read_bytes() for b in install_root.backups()] == [OLD[DATABASE]]
    assert entries(install_root) == INSTALLED
    # The stalled connection was still open when the next GET came: the
    # installer gave it up itself, not before its read time-out.
    assert stall.get("held", 0) >= READ_TIMEOUT, stall
    assert database_requests(wizard_server) == ("HEAD", "GET",
                                                *[f"GET bytes={STALL_AT}-"] * 3)
    # The installer's log: the first GET ended in the time-out, with the bytes
    # before the stall.
    url = wizard_server.url(DATABASE_PATH)
    (first,) = [m for m in map(FAILED_GET.fullmatch, log_steps(data_folder))
                if m and m["url"] == url]
    assert "(10060)" in first["error"] or "(12002)" in first["error"], first[0]
    assert int(first["bytes"]) == STALL_AT, first[0]
    finish(wizard)


CUTS = [("cut", dict(kind="cut", part=150_000)),
        ("unsized-cut", dict(kind="unsized-cut", part=150_000)),
        ("chunked-cut", dict(kind="chunked-cut", part=150_000))]


@pytest.mark.parametrize("kind,behaviour", CUTS, ids=[c[0] for c in CUTS])
def test_a_cut_body_is_never_installed(kind, behaviour, wizard, wizard_server, served,
                                       install_root):
    wizard_server.behave(DATABASE_PATH, **behaviour)

    rows = run_install(wizard, CODE)

    check_rows(rows, (DONE, DONE, cut_message))
    assert install_root.content(DATABASE) is None
    assert entries(install_root) == sorted([ICON, APPLICATION])
    finish(wizard)


def test_a_run_killed_mid_download_keeps_the_database_and_the_next_run_cleans_up(
        wine, driver, media, processes, wizard_server, served, install_root):
    install_root.install_old_files()
    # Three megabytes, then nothing: the installer sits in the database's GET
    # with its temporary written in part.
    big = os.urandom(8 * 1024 * 1024)
    wizard_server.write(DATABASE_PATH, big)
    wizard_server.behave(DATABASE_PATH, "stall", part=3 * 1024 * 1024, stall_seconds=300)
    wizard = Wizard.start(wine, driver, media, processes)
    wizard.start_install(CODE)
    for question, button in REPLACE_DATABASE:
        box = wizard.box(timeout=120)
        assert (box["caption"], box["text"]) == (question.caption, question.text)
        wizard.answer(box, button)
    wait_for(lambda: (temporary_of(install_root.root, DATABASE).exists() and
                      temporary_of(install_root.root, DATABASE).stat().st_size >= 2 * 1024 * 1024),
             120, message="the database's temporary being written")
    temporary = temporary_of(install_root.root, DATABASE)
    wizard.process.kill()
    wizard.process.wait(timeout=60)

    assert install_root.content(DATABASE) == OLD[DATABASE]
    assert temporary.exists()  # what the next run has to clear away
    assert len(install_root.backups()) == 1

    # The next run keeps everything and leaves nothing but the installation.
    wizard_server.behave(DATABASE_PATH, "file")
    again = Wizard.start(wine, driver, media, processes)
    rows = run_install(again, CODE, ((APPLICATION_QUESTION, IDNO), (DATABASE_QUESTION, IDNO)))
    assert file_rows(rows) == [SKIPPED, SKIPPED, SKIPPED]
    assert install_root.content(DATABASE) == OLD[DATABASE]
    assert entries(install_root) == INSTALLED
    finish(again)


# --- media from a CD: read-only files --------------------------------------------------------

@pytest.fixture
def read_only_data(media):
    """The media's `Data` folder as a CD gives it: every file read-only."""
    folder = media / "Data"
    (folder / CODE).mkdir(parents=True)
    paths = {ICON: folder / ICON, APPLICATION: folder / CODE / APPLICATION,
             DATABASE: folder / CODE / DATABASE}

    def write(contents):
        for name, path in paths.items():
            if path.exists():
                path.chmod(0o644)
            path.write_bytes(contents[name])
            path.chmod(0o444)  # Wine: FILE_ATTRIBUTE_READONLY
        return contents

    return write


def writable(path) -> bool:
    return bool(path.stat().st_mode & 0o200)


def test_copies_from_read_only_media_are_writable_and_replaced_later(
        wine, driver, media, processes, read_only_data, wizard_server, install_root):
    first = read_only_data({name: new_content(name, 50_000) for name in FILES})
    wizard = Wizard.start(wine, driver, media, processes)
    assert file_rows(run_install(wizard, CODE)) == [DONE, DONE, DONE]
    finish(wizard)
    for name in FILES:
        assert install_root.content(name) == first[name], name
        assert writable(install_root.root / name), name

    # A later media: the user agrees to both replacements.
    second = read_only_data({name: new_content(name, 50_000) for name in FILES})
    wizard = Wizard.start(wine, driver, media, processes)
    rows = run_install(wizard, CODE, ((APPLICATION_QUESTION, IDYES), (DATABASE_QUESTION, IDYES),
                                      (DATABASE_AGAIN_QUESTION, IDYES)))
    assert file_rows(rows) == [SKIPPED, UPDATED, DONE]
    finish(wizard)
    assert install_root.content(ICON) == first[ICON]
    assert install_root.content(APPLICATION) == second[APPLICATION]
    assert install_root.content(DATABASE) == second[DATABASE]
    (backup,) = install_root.backups()
    assert backup.read_bytes() == first[DATABASE]
    for path in (install_root.root / APPLICATION, install_root.root / DATABASE, backup):
        assert writable(path), path
    assert entries(install_root) == INSTALLED


def test_read_only_files_of_an_older_installation_are_replaced_once_agreed(
        wine, driver, media, processes, read_only_data, wizard_server, install_root):
    data = read_only_data({name: new_content(name, 50_000) for name in FILES})
    install_root.install_old_files()
    for name in FILES:
        (install_root.root / name).chmod(0o444)

    wizard = Wizard.start(wine, driver, media, processes)
    rows = run_install(wizard, CODE, ((APPLICATION_QUESTION, IDYES), (DATABASE_QUESTION, IDYES),
                                      (DATABASE_AGAIN_QUESTION, IDYES)))
    assert file_rows(rows) == [SKIPPED, UPDATED, DONE]
    finish(wizard)
    assert install_root.content(ICON) == OLD[ICON]
    for name in (APPLICATION, DATABASE):
        assert install_root.content(name) == data[name], name
        assert writable(install_root.root / name), name
    assert entries(install_root) == INSTALLED
