"""The installation log under Wine: MoriVaneInstaller.log in the installer's
own folder in ProgramData, read line by line against what the test server saw
and what the installation did; that the log, whatever state it is in, never
changes the installation; and that a wizard closed before the installation
leaves no folder anywhere."""

import os
import re
import shutil
import stat
import time
from datetime import datetime
from zoneinfo import ZoneInfo

import pytest

from fixtures_install import (APPLICATION, APPLICATION_QUESTION, DATABASE,
                              DATABASE_AGAIN_QUESTION, DATABASE_QUESTION, DONE, FILES,
                              GUARD_UNDER_WINE, ICON, LOG, SKIPPED, UPDATED, file_rows, finish,
                              new_content, remove_entry, run_install, temp_folder)
from harness import INSTALLER_EXE, TIME_ZONE
from pe import RT_VERSION, PeFile, fixed_file_info
from runtime_machine import (ALREADY, PROBE, RUN_FOLDER, RUN_FOLDER_NAME, X64,
                             X86, machine, run_folder_program, stand_ins)
from wizard import CANCEL, IDNO, IDYES, Wizard

__all__ = ["machine", "stand_ins"]  # fixtures

CODE = "LOG001"
INSTALL_ROOT = "C:\\MORIVANE_KENSETU_A\\KOUJI\\"
SHORTCUT = "C:\\users\\Public\\Desktop\\工事台帳作成システム【MORIVane】.lnk"
SERVER_PATHS = {ICON: "/morivane/_Icon/MORIVANE.ico",
                APPLICATION: "/morivane/_Application/MORIVANE_Aprication.accdb",
                DATABASE: f"/morivane/{CODE}/MORIVANE_Database.accdb"}

HEADER = re.compile(r"=== (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) MoriVaneInstaller (\S+), "
                    r"Windows (\d+\.\d+\.\d+) 64-bit \(x64\), program 32-bit, "
                    r"(server|media) mode (.+)")
STEP = re.compile(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (.+)")
REQUEST = re.compile(r"(HEAD|GET) (https://\S+): (.+?)(?:, (\d+) bytes)? \((\d+) ms\)")


def stamp(moment: float) -> str:
    """A moment as the log writes it: the prefix's local time."""
    return datetime.fromtimestamp(moment, ZoneInfo(TIME_ZONE)).strftime("%Y-%m-%d %H:%M:%S")


def read_log(data_folder) -> list[str]:
    """The log's lines: UTF-8 with a byte-order mark, CR LF after every line."""
    data = (data_folder / LOG).read_bytes()
    assert data.startswith(b"\xef\xbb\xbf")
    text = data[3:].decode("utf-8")
    assert text.endswith("\r\n") and "\n" not in text.replace("\r\n", "")
    return text.split("\r\n")[:-1]


def one_run(lines: list[str], before: float, after: float) -> tuple[re.Match, list[str]]:
    """The header and the step texts of the log's one run, every stamp inside
    the run's time."""
    header = HEADER.fullmatch(lines[0])
    assert header, lines[0]
    first, last = stamp(before), stamp(after)
    assert first <= header.group(1) <= last
    version = ".".join(map(str, fixed_file_info(PeFile(INSTALLER_EXE).resources(RT_VERSION)[1])[0]))
    assert header.group(2) == version
    steps = []
    for line in lines[1:]:
        step = STEP.fullmatch(line)
        assert step, line
        assert first <= step.group(1) <= last, line
        steps.append(RUN_FOLDER_NAME.sub(RUN_FOLDER, step.group(2)))
    return header, steps


def requests(steps: list[str]) -> list[re.Match]:
    return [m for m in map(REQUEST.fullmatch, steps) if m]


def last_rows(steps: list[str]) -> dict[str, str]:
    rows = {}
    for step in steps:
        if step.startswith("row "):
            name, _, status = step[4:].partition(": ")
            rows[name] = status
    return rows


def question(q, answer: str) -> str:
    return f'question "{q.caption}": {answer}'


@pytest.fixture
def served(machine):
    files = {name: new_content(name, size)
             for name, size in ((ICON, 5_000), (APPLICATION, 300_000), (DATABASE, 200_000))}
    for name, path in SERVER_PATHS.items():
        machine.server.write(path, files[name])
    return files


def test_a_server_installation_logs_every_step(wine, driver, processes, machine, served,
                                               install_root, data_folder):
    machine.serve_all()
    machine.installer_works(X86)  # the 64-bit installer fails, the retry works

    before = time.time()
    wizard = Wizard.start(wine, driver, machine.work, processes)
    rows = run_install(wizard, CODE, timeout=300)
    finish(wizard)
    after = time.time()

    header, steps = one_run(read_log(data_folder), before, after)
    port = machine.server.port
    assert header.group(4, 5) == ("server", f"https://localhost:{port}")

    # Every request the server saw, and only those, in order, with its status
    # and the bytes of each body.
    logged = requests(steps)
    base = f"https://localhost:{port}"
    assert [(m.group(1), m.group(2)) for m in logged] == [
        (r.method, base + r.path) for r in machine.server.requests]
    for m in logged:
        path = m.group(2)[len(base):]
        assert m.group(3) == "200", m.group(0)
        if m.group(1) == "GET":
            assert int(m.group(4)) == len(machine.server.file_bytes(path)), m.group(0)

    assert file_rows(rows) == [DONE, DONE, DONE]
    assert last_rows(steps) == dict(rows)
    assert steps[0] == GUARD_UNDER_WINE
    assert steps[1] == 'question "MORIVaneのインストール": Yes'
    # The log's own folder, made as it starts, before the job's first step.
    assert steps[2] == f"folder {machine.windows(data_folder)}: created"
    assert steps[3] == f"job: server mode, account code {CODE}"
    for expected in (
            f"folder {INSTALL_ROOT[:-1]}: created",
            f'signature {run_folder_program(machine, PROBE)}: verified, signer "codesign", '
            "revocation not checked",
            f'signature {run_folder_program(machine, X64)}: verified, signer "codesign", '
            "revocation not checked",
            f"run {run_folder_program(machine, X64)} /quiet: exit code 1603",
            f'signature {run_folder_program(machine, X86)}: verified, signer "codesign", '
            "revocation not checked",
            f"run {run_folder_program(machine, X86)} /quiet: exit code 0",
            'probe result: 1 line(s), first "true"',
            "job ended",
            f"shortcut {SHORTCUT}: created"):
        assert expected in steps, expected
    probes = [s for s in steps if s.startswith("start ") and PROBE in s]
    assert len(probes) == 3 and all(s.endswith(": exit code 0") for s in probes), probes
    assert steps[-1] == "program ends"


def test_a_media_installation_logs_copies_questions_and_the_backup(wine, driver, processes,
                                                                    machine, install_root,
                                                                    data_folder):
    data = machine.work / "Data"
    (data / CODE).mkdir(parents=True)
    media = {name: new_content(name, 2_000) for name in FILES}
    (data / ICON).write_bytes(media[ICON])
    for name in (APPLICATION, DATABASE):
        (data / CODE / name).write_bytes(media[name])
    machine.media(PROBE, X64, X86)
    machine.installer_works(X64)
    install_root.install_old_files()

    before = time.time()
    wizard = Wizard.start(wine, driver, machine.work, processes)
    rows = run_install(wizard, CODE, [(APPLICATION_QUESTION, IDYES), (DATABASE_QUESTION, IDYES),
                                      (DATABASE_AGAIN_QUESTION, IDYES)], timeout=300)
    finish(wizard)
    after = time.time()

    header, steps = one_run(read_log(data_folder), before, after)
    assert header.group(4, 5) == ("media", machine.windows(data))
    assert file_rows(rows) == [SKIPPED, UPDATED, DONE]
    assert last_rows(steps) == dict(rows)
    backups = install_root.backups()
    assert len(backups) == 1
    source = f"Data\\{CODE}\\"
    assert [s for s in steps if s.startswith(("copy ", "backup ", "question "))] == [
        'question "MORIVaneのインストール": Yes',
        question(APPLICATION_QUESTION, "Yes"),
        f"copy {source}{APPLICATION} -> {INSTALL_ROOT}{APPLICATION}: done",
        question(DATABASE_QUESTION, "Yes"),
        question(DATABASE_AGAIN_QUESTION, "Yes"),
        f"backup {INSTALL_ROOT}Buakup\\{backups[0].name}: done",
        f"copy {source}{DATABASE} -> {INSTALL_ROOT}{DATABASE}: done",
    ]
    assert f"run {run_folder_program(machine, X64)} /quiet: exit code 0" in steps
    assert requests(steps) == [] and machine.server.requests == []


def expected_plain_run(wizard, machine, served, install_root, runtime=ALREADY):
    """A server installation on a machine with Access: its rows and files."""
    rows = run_install(wizard, CODE, timeout=300)
    assert file_rows(rows) == [DONE, DONE, DONE]
    assert dict(rows)["Runtime"] == runtime
    for name in FILES:
        assert install_root.content(name) == served[name], name
    finish(wizard)


def test_a_read_only_log_changes_nothing(wine, driver, processes, machine, served, install_root,
                                         data_folder):
    machine.serve_all()
    machine.access_installed()
    data_folder.mkdir()
    log = data_folder / LOG
    earlier = b"\xef\xbb\xbfan earlier run's log\r\n"
    log.write_bytes(earlier)
    log.chmod(stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)

    wizard = Wizard.start(wine, driver, machine.work, processes)
    expected_plain_run(wizard, machine, served, install_root)
    assert log.read_bytes() == earlier


# (A symbolic link to a file cannot be planted here: Wine follows it and shows
# no sign of it to programs. On Windows the log opens the link itself and
# refuses it.)
def test_a_second_name_of_the_log_never_leads_it_elsewhere(wine, driver, processes, machine,
                                                           served, install_root, data_folder):
    machine.serve_all()
    machine.access_installed()
    elsewhere = wine.drive_c / "elsewhere"
    elsewhere.mkdir(exist_ok=True)
    target = elsewhere / "system-file.txt"
    target.write_bytes(b"not the installer's\r\n")
    data_folder.mkdir()
    os.link(target, data_folder / LOG)

    wizard = Wizard.start(wine, driver, machine.work, processes)
    expected_plain_run(wizard, machine, served, install_root)
    assert target.read_bytes() == b"not the installer's\r\n"
    assert not (elsewhere / LOG).exists()


# Wine opens what a Unix link leads to even when asked for the link itself, so
# the link cannot be removed as a link (Windows removes it): the folder is made
# beside it, and the log and the runtime stage go on there.
def test_a_link_planted_at_the_data_folder_stops_neither_the_log_nor_the_runtime_stage(
        wine, driver, processes, machine, served, install_root, data_folder):
    machine.serve_all()
    elsewhere = wine.drive_c / "elsewhere"
    shutil.rmtree(elsewhere, ignore_errors=True)
    elsewhere.mkdir()
    (elsewhere / "system-file.txt").write_bytes(b"not the installer's\r\n")
    data_folder.symlink_to(elsewhere, target_is_directory=True)
    beside = data_folder.parent / "MoriVane.1"

    # Access is missing: the probe and the runtime installer are fetched and run.
    machine.installer_works(X64)
    before = time.time()
    wizard = Wizard.start(wine, driver, machine.work, processes)
    rows = run_install(wizard, CODE, timeout=300)
    finish(wizard)
    after = time.time()

    assert file_rows(rows) == [DONE, DONE, DONE]
    assert dict(rows)["Runtime"] == DONE
    assert data_folder.is_symlink()
    assert sorted(p.name for p in elsewhere.iterdir()) == ["system-file.txt"]
    assert (elsewhere / "system-file.txt").read_bytes() == b"not the installer's\r\n"
    _, steps = one_run(read_log(beside), before, after)
    # (Not through windows_path, which would follow the link.)
    windows = machine.windows(data_folder.parent) + "\\MoriVane"
    assert steps[2:5] == [f"data folder {windows}: a link that cannot be removed, not used",
                          f"folder {windows}.1: created",
                          f"data folder: {windows}.1"]
    assert f"run {windows}.1\\{RUN_FOLDER}\\{X64} /quiet: exit code 0" in steps
    # The run's folder went with the run.
    assert [p.name for p in beside.iterdir()] == [LOG]


@pytest.mark.parametrize("page", [1, 2])
def test_a_wizard_closed_before_the_installation_leaves_no_folder(wine, driver, media, processes,
                                                                  install_root, data_folder, page):
    markers = temp_folder(wine) / "MoriVane"
    remove_entry(markers)
    wizard = Wizard.start(wine, driver, media, processes)
    if page == 2:
        wizard.accept_licence()
        wizard.next()
        wizard.wait_page(2)
        wizard.enter_account_code(CODE)
        wizard.next()
        box = wizard.box()
        assert box["caption"] == "MORIVaneのインストール"
        wizard.answer(box, IDNO)
    assert wizard.page() == page

    wizard.click(CANCEL)
    box = wizard.box()
    assert box["caption"] == "確認"
    wizard.answer(box, IDYES)
    assert wizard.wait_exit(timeout=60) == 0
    for folder in (install_root.parent, data_folder, markers):
        assert not os.path.lexists(folder), folder
