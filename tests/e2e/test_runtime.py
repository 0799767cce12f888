"""The Access runtime stage under Wine: the real process starts, signature checks and registry reads, with stand-ins for the probe tool and the
runtime installers, and the test download server.

Each case runs the stage alone through tool_runtime.exe (a run takes seconds);
test_runtime_wizard.py runs the main cases through the whole wizard.
"""

import json
import os
import re
import shutil
import time

import pytest

from codesign import BAD_VARIANTS, UNSIGNED
from runtime_machine import (ALREADY, DONE, DOWNLOAD_FAILED, DOWNLOADING, INSTALLING,
                             NOT_INSTALLED_MEDIA, NOT_INSTALLED_SERVER, PREPARING,
                             NOT_VERIFIED, PREPARING_DOWNLOAD, PROBE, PROBE_FAILED,
                             RETRY_DOWNLOADING, RETRY_INSTALLING, RUN_FOLDER, WAITING, X64, X86,
                             machine, run_folder_program, stand_ins)

__all__ = ["machine", "stand_ins"]  # fixtures


# --- server download mode, 64-bit Windows: the probe route ------------------------------------

def test_present_access_ends_at_once_and_nothing_else_is_fetched(machine):
    machine.serve_all()
    machine.access_installed()
    assert machine.run("server") == [WAITING, PREPARING_DOWNLOAD, ALREADY]
    assert machine.fetched() == [PROBE]
    assert machine.installer_runs() == []


def test_first_installer_works(machine):
    machine.serve_all()
    machine.installer_works(X64)
    assert machine.run("server") == [WAITING, PREPARING_DOWNLOAD, DOWNLOADING, ALREADY, DONE]
    assert machine.installer_runs() == [[run_folder_program(machine, X64), "/quiet"]]
    assert machine.fetched() == [PROBE, X64, PROBE]
    assert machine.run_folders() == []


def test_first_fails_second_works(machine):
    machine.serve_all()
    machine.installer_works(X86)
    assert machine.run("server") == [WAITING, PREPARING_DOWNLOAD, DOWNLOADING, RETRY_DOWNLOADING,
                                     ALREADY, DONE]
    assert machine.installer_runs() == [[run_folder_program(machine, X64), "/quiet"],
                                        [run_folder_program(machine, X86), "/quiet"]]
    assert machine.run_folders() == []


def test_office_32_bit_takes_the_x86_installer_first_and_neither_works(machine):
    machine.serve_all()
    (machine.answers / "OfficeBitness.txt").write_bytes(b"32\r\n")
    assert machine.run("server") == [WAITING, PREPARING_DOWNLOAD, DOWNLOADING, RETRY_DOWNLOADING,
                                     NOT_INSTALLED_SERVER]
    assert [run[0] for run in machine.installer_runs()] == [run_folder_program(machine, X86),
                                                            run_folder_program(machine, X64)]
    assert (machine.answers / "OfficeBitness.txt").read_bytes() == b"32\r\n"


def test_bitness_that_the_probe_left_in_the_run_temp_folder_comes_first(machine):
    """The probe's own bitness file, in the temp folder it was given, decides
    over the user's."""
    machine.serve_all()
    machine.probe_reports_office_32_bit()
    (machine.answers / "OfficeBitness.txt").write_bytes(b"64\r\n")
    machine.installer_works(X86)
    assert machine.run("server") == [WAITING, PREPARING_DOWNLOAD, DOWNLOADING, ALREADY, DONE]
    assert machine.installer_runs() == [[run_folder_program(machine, X86), "/quiet"]]
    assert (machine.answers / "OfficeBitness.txt").read_bytes() == b"64\r\n"


def test_first_installer_missing_on_the_server_ends_without_a_second_attempt(machine):
    machine.serve(PROBE)
    machine.serve(X86)
    machine.installer_works(X86)
    assert machine.run("server") == [WAITING, PREPARING_DOWNLOAD, DOWNLOADING,
                                     X64 + DOWNLOAD_FAILED]
    assert machine.fetched() == [PROBE, X64]
    assert machine.installer_runs() == []


@pytest.mark.parametrize("variant", BAD_VARIANTS)
def test_installer_that_does_not_verify_is_never_started(machine, variant):
    machine.serve(PROBE)
    machine.serve(X64, variant)
    machine.serve(X86)
    machine.installer_works(X64)
    machine.installer_works(X86)
    assert machine.run("server") == [WAITING, PREPARING_DOWNLOAD, DOWNLOADING,
                                     X64 + DOWNLOAD_FAILED]
    assert machine.installer_runs() == []
    assert machine.run_folders() == []
    assert machine.fetched() == [PROBE, X64]


@pytest.mark.parametrize("variant", BAD_VARIANTS)
def test_probe_that_does_not_verify_is_never_started(machine, variant):
    machine.serve(PROBE, variant)
    machine.serve(X64)
    machine.serve(X86)
    machine.access_installed()
    texts = machine.run("server")
    assert machine.probe_runs() == []
    assert not (machine.work / PROBE).exists()
    # As after a failed download: the start fails (the system's text), no
    # answer, the installers run, and no check can find Access afterwards.
    assert texts[:2] == [WAITING, PREPARING_DOWNLOAD]
    assert texts[2] not in (PROBE_FAILED, DOWNLOADING) and texts[2].strip()
    assert texts[3:5] == [PROBE_FAILED, DOWNLOADING]
    assert texts[-1] == NOT_INSTALLED_SERVER
    assert ALREADY not in texts


def test_probe_is_started_by_its_full_path_never_by_the_program_search(machine):
    machine.serve_all()
    machine.access_installed()
    # A program of that name beside the running program is what the system's
    # search would find first, and one in the current directory is where the
    # probe was once downloaded to; either records its run as an "installer".
    shutil.copyfile(machine.stand_ins.path(X64, UNSIGNED), machine.bin / PROBE)
    shutil.copyfile(machine.stand_ins.path(X64, UNSIGNED), machine.work / PROBE)
    assert machine.run("server")[-1] == ALREADY
    probe = run_folder_program(machine, PROBE)
    assert machine.probe_runs() == [[probe, probe + " "]]
    assert machine.installer_runs() == []
    assert machine.run_folders() == []


def stale(path, content: bytes, age: float = 3600) -> tuple[bytes, int]:
    """Writes an answer last written `age` seconds ago; its bytes and mtime."""
    path.write_bytes(content)
    when = time.time() - age
    os.utime(path, (when, when))
    return path.read_bytes(), path.stat().st_mtime_ns


def test_an_answer_in_the_users_temp_folder_is_not_credited_nor_touched_when_the_probe_ran(
        machine):
    """Only the answer of the verified probe in its own temp folder counts; one
    that an earlier run left in the user's is never deleted."""
    machine.serve_all()
    machine.probe_writes_nothing()
    before = stale(machine.answers / "AccessProbe.txt", b"true\r\n")
    texts = machine.run("server")
    assert texts[:4] == [WAITING, PREPARING_DOWNLOAD, PROBE_FAILED, DOWNLOADING]
    assert ALREADY not in texts
    assert len(machine.probe_runs()) == 3
    assert [run[0] for run in machine.installer_runs()] == [run_folder_program(machine, X64),
                                                            run_folder_program(machine, X86)]
    answer = machine.answers / "AccessProbe.txt"
    assert (answer.read_bytes(), answer.stat().st_mtime_ns) == before


def snapshot(folder):
    """{name: (bytes, mtime)} of what the folder holds."""
    return {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in folder.iterdir()}


def test_a_link_at_the_answer_folder_is_never_followed(machine):
    """%TEMP%\\MoriVane is a link that a user made to a folder holding a stale
    "true" and a bitness of 32: nothing there appears, changes or disappears,
    neither is read (the probe answers in the run's temp folder), and the
    runtime is installed (the x64 one first)."""
    target = machine.work / "elsewhere"
    target.mkdir()
    stale(target / "AccessProbe.txt", b"true\r\n")
    stale(target / "OfficeBitness.txt", b"32\r\n")
    link = machine.temp / "MoriVane"
    shutil.rmtree(link)
    link.symlink_to(target, target_is_directory=True)
    before = snapshot(target)
    machine.serve_all()
    machine.installer_works(X86)
    texts = machine.run("server")
    assert texts == [WAITING, PREPARING_DOWNLOAD, DOWNLOADING, RETRY_DOWNLOADING, ALREADY, DONE]
    assert len(machine.probe_runs()) == 3
    assert [run[0] for run in machine.installer_runs()] == [run_folder_program(machine, X64),
                                                            run_folder_program(machine, X86)]
    assert link.is_symlink()
    assert snapshot(target) == before


def test_result_of_an_earlier_run_stands_when_no_probe_could_be_started(machine):
    machine.serve(X64)
    machine.serve(X86)
    (machine.answers / "AccessProbe.txt").write_bytes(b"true\r\n")
    texts = machine.run("server")
    assert texts[-1] == ALREADY
    assert machine.probe_runs() == [] and machine.installer_runs() == []
    assert (machine.answers / "AccessProbe.txt").read_bytes() == b"true\r\n"


# The folder of the run's downloads, as the installer stand-in read it while it
# ran from there: the owner and DACL set at creation (on Windows: owner
# Administrators, protected, Administrators and SYSTEM full control, users
# read and execute). Wine 8 keeps no security descriptor of a file: it derives
# one from the Unix owner and mode, which here is the (administrator) user's.
WINE_USER = "S-1-5-21-0-0-0-1000"
FULL_CONTROL = {"SY", "BA", WINE_USER}


def aces(sddl):
    """{trustee: rights} of the DACL's allow entries."""
    dacl = sddl[sddl.index("D:"):]
    return {entry.split(";")[5]: entry.split(";")[2] for entry in
            re.findall(r"\(([^)]*)\)", dacl) if entry.startswith("A;")}


def test_downloaded_programs_run_from_a_folder_in_program_data_only_administrators_can_write(
        machine):
    machine.serve_all()
    machine.installer_works(X64)
    assert machine.run("server")[-1] == DONE
    folder_pattern = re.escape(machine.windows(machine.program_data)) + r"\\MoriVane-[0-9A-F]{32}"
    [(folder, sddl, rename_error)] = machine.installer_folders()
    assert re.fullmatch(folder_pattern, folder), folder
    # The probe ran from such a folder too, by the path read back from its handle.
    assert [run[0] for run in machine.probe_runs()] == [run_folder_program(machine, PROBE)] * 2
    owner = re.match(r"O:([^D]*)D:", sddl).group(1)
    assert owner in FULL_CONTROL, sddl
    for trustee, rights in aces(sddl).items():
        # Anyone else may at most read and execute (0x1200a9).
        assert trustee in FULL_CONTROL or rights in ("0x1200a9", "FRFX"), sddl
    # Held without delete sharing while in use: it cannot be moved away.
    assert rename_error != "0"
    # Gone after the run, with what was in it; nothing of it in the temp folder.
    assert machine.run_folders() == []
    assert not any(p.name.startswith("MoriVane-") for p in machine.temp.iterdir())


# The user's own association of ".exe" programs, which a start through the
# shell would merge in on Windows, pointed at a program of the user. Wine's
# shell starts a program directly whatever the association says (measured),
# so here the plant shows only that the verified path is what starts (the
# installer's system layer offers no shell start at all).
USER_EXE_CLASS = r"HKCU\Software\Classes\exefile"


def test_programs_start_in_the_run_folder_with_an_environment_of_their_own(machine):
    """Each program gets its path as the command line names it, the run folder
    as its current directory, a temp folder inside it as TEMP and TMP, the
    system folders as Path, and nothing of the installer's own environment;
    the user's association of ".exe" programs leads nowhere. The take-over
    privileges, enabled around the data folder's security calls, are enabled
    in no program's token."""
    machine.serve_all()
    machine.installer_works(X86)
    machine.env["MORIVANE_TEST_PLANTED"] = "from the user"
    machine.env["TEMP"] = machine.env["TMP"] = r"C:\users\Public"
    hijack = machine.bin / "hijack.exe"
    shutil.copyfile(machine.stand_ins.path(X64, UNSIGNED), hijack)
    try:
        for verb in ("open", "runas"):
            machine.wine.run("reg", ["add", USER_EXE_CLASS + f"\\shell\\{verb}\\command", "/ve", "/d",
                                     f'"{machine.windows(hijack)}" "%1" %*', "/f"])
        assert machine.run("server")[-1] == DONE
    finally:
        machine.wine.run("reg", ["delete", USER_EXE_CLASS, "/f"], check=False)
    folder = machine.windows(machine.program_data) + "\\" + RUN_FOLDER
    system = machine.wine.windows_path(machine.wine.drive_c / "windows" / "system32")
    windows = system.rsplit("\\", 1)[0]
    probe = run_folder_program(machine, PROBE)
    expected = []
    for program, command in ((probe, probe + " "),
                             (run_folder_program(machine, X64), None),
                             (probe, probe + " "),
                             (run_folder_program(machine, X86), None),
                             (probe, probe + " ")):
        expected.append({"program": program,
                         "command": command or f'"{program}" /quiet',
                         "directory": folder,
                         "TEMP": folder + "\\" + RUN_FOLDER, "TMP": folder + "\\" + RUN_FOLDER,
                         "Path": f"{system};{windows};{system}\\Wbem;"
                                 f"{system}\\WindowsPowerShell\\v1.0",
                         "planted": "-", "privileges": "-"})
    assert machine.starts() == expected
    assert machine.run_folders() == []


def test_probe_tool_missing_on_the_server_shows_the_system_text(machine):
    machine.serve(X64)
    machine.serve(X86)
    texts = machine.run("server")
    assert texts[2] not in (PROBE_FAILED, DOWNLOADING) and texts[2].strip()
    assert texts[3:5] == [PROBE_FAILED, DOWNLOADING]


# --- 32-bit Windows (x86, ARM64): the registry route ------------------------------------------

def test_registry_key_of_office_16_means_present_and_nothing_is_fetched(machine):
    machine.serve_all()
    machine.add_access_key()
    assert machine.run("server", architecture=12) == [WAITING, PREPARING_DOWNLOAD, ALREADY]
    assert machine.fetched() == []
    assert machine.probe_runs() == []


def test_office_12_only_installs_the_x86_runtime_once(machine):
    machine.serve_all()
    machine.add_access_key(r"HKLM\Software\Microsoft\Office\12.0\Access")
    machine.installer_works(X86)
    try:
        assert machine.run("server", architecture=0) == [WAITING, PREPARING_DOWNLOAD, DONE]
    finally:
        for view in ("/reg:64", "/reg:32"):
            machine.wine.run("reg", ["delete", r"HKLM\Software\Microsoft\Office\12.0", view,
                                     "/f"], check=False)
    assert machine.fetched() == [X86]
    assert machine.installer_runs() == [[run_folder_program(machine, X86), "/quiet"]]
    assert machine.probe_runs() == []
    assert machine.run_folders() == []


# --- local media mode --------------------------------------------------------------------------

def test_media_programs_are_copied_into_the_run_folder_verified_and_started_from_there(machine):
    machine.media(PROBE, X64, X86)
    machine.installer_works(X64)
    data = machine.work / "Data"
    before = snapshot(data)
    assert machine.run("media") == [WAITING, PREPARING, INSTALLING, ALREADY, DONE]
    assert machine.installer_runs() == [[run_folder_program(machine, X64), "/quiet"]]
    assert [run[0] for run in machine.probe_runs()] == [run_folder_program(machine, PROBE)] * 2
    # The media is never changed.
    assert snapshot(data) == before
    assert machine.server.requests == []
    assert machine.run_folders() == []


def test_media_first_installer_missing_reports_nothing_and_tries_the_second(machine):
    machine.media(PROBE, X86)
    machine.installer_works(X86)
    assert machine.run("media") == [WAITING, PREPARING, INSTALLING, RETRY_INSTALLING, ALREADY,
                                    DONE]
    assert machine.installer_runs() == [[run_folder_program(machine, X86), "/quiet"]]
    assert len(machine.probe_runs()) == 3


def test_media_neither_installer_works(machine):
    machine.media(PROBE, X64, X86)
    assert machine.run("media") == [WAITING, PREPARING, INSTALLING, RETRY_INSTALLING,
                                    NOT_INSTALLED_MEDIA]
    assert len(machine.installer_runs()) == 2


@pytest.mark.parametrize("variant", BAD_VARIANTS)
def test_media_installer_that_does_not_verify_is_not_run_and_the_flow_goes_on(machine, variant):
    machine.media(PROBE, X86)
    machine.media(X64, variant=variant)
    machine.installer_works(X64)
    machine.installer_works(X86)
    data = machine.work / "Data"
    before = snapshot(data)
    assert machine.run("media") == [WAITING, PREPARING, INSTALLING, X64 + NOT_VERIFIED,
                                    RETRY_INSTALLING, ALREADY, DONE]
    assert machine.installer_runs() == [[run_folder_program(machine, X86), "/quiet"]]
    assert snapshot(data) == before
    assert machine.run_folders() == []


def test_unsigned_probe_on_the_media_is_not_run(machine):
    machine.media(PROBE, variant=UNSIGNED)
    machine.media(X64, X86)
    machine.access_installed()
    texts = machine.run("media")
    assert texts[:4] == [WAITING, PREPARING, PROBE + NOT_VERIFIED, PROBE_FAILED]
    assert ALREADY not in texts and texts[-1] == NOT_INSTALLED_MEDIA
    assert machine.probe_runs() == []
    assert len(machine.installer_runs()) == 2
    assert (machine.work / "Data" / PROBE).read_bytes() == machine.stand_ins.bytes(PROBE,
                                                                                   UNSIGNED)


# --- the hold on a verified program --------------------------------------------------------------

SHARING_VIOLATION = 32
ACCESS_DENIED = 5  # what Wine answers to a rename over the held file


def test_verified_program_is_held_against_change_yet_starts_and_is_deleted_once_let_go(machine):
    program = machine.work / "held.exe"
    shutil.copyfile(machine.stand_ins.path(X64), program)
    path = machine.windows(program)
    result = machine.wine.run(machine.tool, ["hold", path], cwd=machine.work)
    steps = {line["step"]: line for line in map(json.loads, result.stdout.splitlines())}
    assert steps["hold"]["ok"], steps
    # What another process of the user could try while the stage relies on the check.
    assert steps["other"]["ok"], steps
    for attempt in ("write", "delete", "rename", "replace", "copy over"):
        assert not steps[attempt]["ok"], steps[attempt]
        assert steps[attempt]["error"] in (SHARING_VIOLATION, ACCESS_DENIED), steps[attempt]
    # The loader opens it to read and execute only, which the hold shares.
    assert steps["create process"]["ok"], steps
    assert machine.installer_runs() == [[path, "held-create"]]
    assert steps["delete released"]["ok"], steps
    assert not program.exists()
    assert not (machine.work / "held.exe.moved").exists()
