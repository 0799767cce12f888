"""The installer run from a script or a distribution tool: its command line
and its exit codes, read as such a tool reads them (GetExitCodeProcess,
through tool_start_wait).

Fixtures for the tests of unattended runs:
- `start_installer(*args, timeout=..., folder=..., watch_windows=...)`: the
  installer of the media folder (or of another folder, copied there), started
  there with the arguments; a WaitedProgram (`pid()`, `exit_code()`,
  `shown_windows()`).
- `untouched`: a check that a run wrote nothing: no installation log, no
  install folder, no file changed in the prefix's drive C: (outside Wine's own
  `windows` folder) or in the media folder.
"""

from __future__ import annotations

import os
import shutil
import threading
import time
from pathlib import Path

import pytest

from fixtures_install import (APPLICATION, APPLICATION_QUESTION, DATABASE,
                              DATABASE_AGAIN_QUESTION, DATABASE_QUESTION, DONE, FILE_ROWS, FILES,
                              ICON, SKIPPED, SecondRun, check_second_run, new_content)
from harness import INSTALLER_EXE, WaitedProgram
from runtime_machine import ALREADY, PROBE, machine, stand_ins
from test_install_log import last_rows, one_run, read_log
from test_shortcut import EXPECTED_LINK, read_link, shortcut_path
from wizard import CAPTION, IDNO, IDOK, IDYES, Wizard

__all__ = ["machine", "stand_ins"]  # fixtures

BAD_COMMAND_LINE = 1639
USAGE = ("\n\n使用できるスイッチ: /quiet /passive /code:<アカウントコード> /accept-license "
         "/replace-application /replace-database /log:<ファイル>")


def error_text(argument: str) -> str:
    return "コマンドラインの指定が正しくありません: " + argument + USAGE


@pytest.fixture
def start_installer(wine, media, processes):
    def start(*args, timeout=120.0, folder: Path | None = None,
              watch_windows=False) -> WaitedProgram:
        folder = folder or media
        program = folder / INSTALLER_EXE.name
        if not program.exists():
            shutil.copy(INSTALLER_EXE, program)
        return WaitedProgram(wine, program, args, cwd=folder, timeout=timeout,
                             processes=processes, watch_windows=watch_windows)
    return start


def files_below(folder: Path, skip=()) -> dict[str, tuple[int, int]]:
    """Every file and folder below, with its size and last write."""
    found = {}
    for parent, folders, files in os.walk(folder):
        folders[:] = [f for f in folders if Path(parent, f) not in skip]
        for name in folders + files:
            path = Path(parent, name)
            info = path.lstat()
            found[str(path.relative_to(folder))] = (info.st_size, info.st_mtime_ns)
    return found


@pytest.fixture
def untouched(wine, media, install_root, data_folder):
    """Call it after the run: asserts that nothing was written."""
    skip = {wine.drive_c / "windows"}
    before = files_below(wine.drive_c, skip), files_below(media)

    def check():
        assert not data_folder.exists(), "an installation log was written"
        assert not install_root.parent.exists(), "an install folder was made"
        after = files_below(wine.drive_c, skip), files_below(media)
        assert after == before
    return check


@pytest.mark.parametrize("args, missing", [
    (("/quiet", "/code:DEMO001"), "/accept-license"),
    (("/quiet", "/accept-license"), "/code"),
], ids=["no-accept-license", "no-code"])
def test_quiet_without_a_required_switch_ends_with_1639_and_writes_nothing(
        start_installer, untouched, args, missing):
    # A box would keep the program from ending: it ends within the time-out.
    assert start_installer(*args, timeout=60).exit_code() == BAD_COMMAND_LINE
    untouched()


def test_a_wrong_argument_without_quiet_says_so_in_a_box_then_ends_with_1639(
        start_installer, driver, untouched):
    run = start_installer("/bogus", timeout=120)
    box = driver.message_box(run.pid(), timeout=60)
    assert (box["caption"], box["text"]) == ("エラー", error_text("/bogus"))
    assert [b["id"] for b in box["buttons"]] == [IDOK]
    assert box["icon"]
    driver.press(box["hwnd"], IDOK)
    assert run.exit_code() == BAD_COMMAND_LINE
    untouched()


# --- whole unattended installations ---------------------------------------------------------------

CODE = "QUIET001"
SERVER_PATHS = {ICON: "/morivane/_Icon/MORIVANE.ico",
                APPLICATION: "/morivane/_Application/MORIVANE_Aprication.accdb",
                DATABASE: f"/morivane/{CODE}/MORIVANE_Database.accdb"}
REQUIRED = (f"/code:{CODE}", "/accept-license")
# Installations under qemu take a while; only a limit on waiting.
RUN_TIMEOUT = 300


@pytest.fixture
def served(machine):
    """The three files on the server for CODE, on a machine with Access."""
    files = {name: new_content(name, size)
             for name, size in ((ICON, 5_000), (APPLICATION, 300_000), (DATABASE, 200_000))}
    for name, path in SERVER_PATHS.items():
        machine.server.write(path, files[name])
    machine.serve_all()
    machine.access_installed()
    return files


def log_lines(path: Path) -> list[str]:
    data = path.read_bytes()
    assert data.startswith(b"\xef\xbb\xbf")
    return data[3:].decode("utf-8").split("\r\n")[:-1]


def file_methods(server) -> dict[str, list[str]]:
    """The requests for each of the three files, by method."""
    return {name: [r.method for r in server.requests_for(path)]
            for name, path in SERVER_PATHS.items()}


def test_a_quiet_first_installation_shows_nothing_and_leaves_everything(
        wine, start_installer, machine, served, install_root, data_folder):
    # A folder and a name of the caller's choosing, with a space and Japanese.
    copies = machine.work.parent / "配布 ログ"
    copies.mkdir()
    copy = copies / "インストール.log"

    before = time.time()
    run = start_installer("/quiet", *REQUIRED, f"/log:{machine.windows(copy)}",
                          folder=machine.work, timeout=RUN_TIMEOUT, watch_windows=True)
    assert run.exit_code() == 0
    after = time.time()

    assert run.shown_windows() == []
    for name in FILES:
        assert install_root.content(name) == served[name], name
    assert install_root.backups() == []
    assert read_link(wine, shortcut_path(wine)) == EXPECTED_LINK

    lines = read_log(data_folder)
    header, steps = one_run(lines, before, after)
    assert header.group(4, 5) == ("server", f"https://localhost:{machine.server.port}")
    assert (f"unattended (quiet): account code {CODE}, licence accepted on the command line, "
            f"log copy to {machine.windows(copy)}") in steps
    assert last_rows(steps) == {"Icon": DONE, "Application": DONE, "Database": DONE,
                                "Runtime": ALREADY}
    assert not [s for s in steps if s.startswith(("question ", "box "))], steps
    assert "job ended" in steps
    assert steps[-3:] == ["exit code 0", f"log copy {machine.windows(copy)}: written",
                          "program ends"]
    # The copy: the run's log as it stood at its end, with its exit code.
    assert log_lines(copy) == lines[:-2]


# Quiet runs over an earlier installation: every question takes the answer of
# the command line, or its default button, No.
QUIET_SECOND_RUNS = [
    (SecondRun("no-switch", ((APPLICATION_QUESTION, IDNO), (DATABASE_QUESTION, IDNO)),
               (SKIPPED, SKIPPED, SKIPPED), frozenset(), False), ()),
    (SecondRun("replace-database", ((APPLICATION_QUESTION, IDNO), (DATABASE_QUESTION, IDYES),
                                    (DATABASE_AGAIN_QUESTION, IDYES)),
               (SKIPPED, SKIPPED, DONE), frozenset({DATABASE}), True), ("/replace-database",)),
]


@pytest.mark.parametrize("case, switches", QUIET_SECOND_RUNS,
                         ids=[c.id for c, _ in QUIET_SECOND_RUNS])
def test_a_quiet_second_run(case, switches, start_installer, machine, served, install_root,
                            data_folder):
    install_root.install_old_files()

    before = time.time()
    run = start_installer("/quiet", *REQUIRED, *switches, folder=machine.work,
                          timeout=RUN_TIMEOUT)
    assert run.exit_code() == 0
    after = time.time()

    _, steps = one_run(read_log(data_folder), before, after)
    rows = last_rows(steps)
    assert rows["Runtime"] == ALREADY
    check_second_run(install_root, case, [[name, rows[name]] for name in FILE_ROWS], served,
                     before, after)
    answer = {IDYES: "Yes", IDNO: "No"}
    assert [s for s in steps if s.startswith("question ")] == [
        f'question "{q.caption}": {answer[button]}' for q, button in case.answers]
    # Only a file that is replaced is asked of the server.
    assert file_methods(machine.server) == {
        name: ["HEAD", "GET"] if name in case.replaced else [] for name in FILES}


def test_a_quiet_installation_from_media(start_installer, machine, install_root, data_folder):
    data = machine.work / "Data"
    (data / CODE).mkdir(parents=True)
    media = {name: new_content(name, 2_000) for name in FILES}
    (data / ICON).write_bytes(media[ICON])
    for name in (APPLICATION, DATABASE):
        (data / CODE / name).write_bytes(media[name])
    machine.media(PROBE)
    machine.access_installed()

    before = time.time()
    run = start_installer("/quiet", *REQUIRED, folder=machine.work, timeout=RUN_TIMEOUT)
    assert run.exit_code() == 0
    after = time.time()

    for name in FILES:
        assert install_root.content(name) == media[name], name
    assert last_rows(one_run(read_log(data_folder), before, after)[1]) == {
        "Icon": DONE, "Application": DONE, "Database": DONE, "Runtime": ALREADY}
    assert machine.server.requests == []


def test_an_account_the_server_does_not_have_ends_with_1603_keeping_the_other_files(
        start_installer, machine, served, install_root, data_folder):
    before = time.time()
    run = start_installer("/quiet", "/code:NOSUCHCODE", "/accept-license", folder=machine.work,
                          timeout=RUN_TIMEOUT)
    assert run.exit_code() == 1603
    after = time.time()

    assert install_root.content(ICON) == served[ICON]
    assert install_root.content(APPLICATION) == served[APPLICATION]
    assert install_root.content(DATABASE) is None
    _, steps = one_run(read_log(data_folder), before, after)
    assert last_rows(steps)["Database"] == "HTTP/1.1 404 Not Found"
    assert [s for s in steps if s.startswith("not ended well: ")] == [
        "not ended well: Database=HTTP/1.1 404 Not Found"]
    assert steps[-2:] == ["exit code 1603", "program ends"]


def test_a_passive_run_shows_the_installation_page_asks_nothing_and_closes_itself(
        wine, driver, start_installer, machine, served, install_root, data_folder, display,
        screenshots):
    # The database's body waits half-way until the page has been read: the
    # run cannot end (and close its window) before that.
    page_read = threading.Event()
    machine.server.behave(SERVER_PATHS[DATABASE], pause_at=100_000,
                          on_pause=lambda _: page_read.wait(RUN_TIMEOUT))
    before = time.time()
    try:
        run = start_installer("/passive", *REQUIRED, folder=machine.work, timeout=RUN_TIMEOUT,
                              watch_windows=True)
        form = driver.wait_window(CAPTION, timeout=RUN_TIMEOUT, last_class="msctls_progress32")
        assert form["pid"] == run.pid()
        wizard = Wizard(wine, driver, None, form)
        wizard.wait_page(3, timeout=RUN_TIMEOUT)
        rows = wizard.wait_rows(lambda rows: [s for _, s in rows[:2]] == [DONE, DONE],
                                timeout=RUN_TIMEOUT, message="icon and application done")
        assert [name for name, _ in rows] == ["Icon", "Application", "Database", "Runtime"]
        assert wizard.control("msctls_progress32")["visible"]
        assert driver.message_box_now(run.pid()) is None
        display.screenshot(screenshots / "passive-installing.png")
    finally:
        page_read.set()

    # Nobody presses Finish: the window goes by itself.
    assert run.exit_code() == 0
    after = time.time()
    # The wizard's window and nothing else: no box, no dialog (a tooltip would
    # come only of where the pointer happens to be).
    shown = [w for w in run.shown_windows() if w["class"] != "tooltips_class32"]
    assert shown == [{"class": "MoriVaneForm", "caption": CAPTION}]
    for name in FILES:
        assert install_root.content(name) == served[name], name
    _, steps = one_run(read_log(data_folder), before, after)
    assert last_rows(steps) == {"Icon": DONE, "Application": DONE, "Database": DONE,
                                "Runtime": ALREADY}
    assert steps[-2:] == ["exit code 0", "program ends"]
