"""The Access runtime stage under Wine: the real process starts, shell starts,
signature checks and registry reads, with stand-ins for the probe tool and the
runtime installers, and the test download server.

Each case runs the stage alone through tool_runtime.exe (a run takes seconds);
test_runtime_wizard.py runs the main cases through the whole wizard.
"""

import json
import shutil

import pytest

from codesign import BAD_VARIANTS, UNSIGNED
from runtime_machine import (ALREADY, DONE, DOWNLOAD_FAILED, DOWNLOADING, INSTALLING,
                             NOT_INSTALLED_MEDIA, NOT_INSTALLED_SERVER, PREPARING,
                             PREPARING_DOWNLOAD, PROBE, PROBE_FAILED, RETRY_DOWNLOADING,
                             RETRY_INSTALLING, WAITING, X64, X86, machine, stand_ins,
                             temp_installer)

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
    assert machine.installer_runs() == [[temp_installer(machine, X64), "/quiet"]]
    assert machine.fetched() == [PROBE, X64, PROBE]
    assert not (machine.temp / X64).exists()


def test_first_fails_second_works(machine):
    machine.serve_all()
    machine.installer_works(X86)
    assert machine.run("server") == [WAITING, PREPARING_DOWNLOAD, DOWNLOADING, RETRY_DOWNLOADING,
                                     ALREADY, DONE]
    assert machine.installer_runs() == [[temp_installer(machine, X64), "/quiet"],
                                        [temp_installer(machine, X86), "/quiet"]]
    assert not (machine.temp / X64).exists() and not (machine.temp / X86).exists()


def test_office_32_bit_takes_the_x86_installer_first_and_neither_works(machine):
    machine.serve_all()
    (machine.markers / "OfficeBitness.txt").write_bytes(b"32\r\n")
    assert machine.run("server") == [WAITING, PREPARING_DOWNLOAD, DOWNLOADING, RETRY_DOWNLOADING,
                                     NOT_INSTALLED_SERVER]
    assert [run[0] for run in machine.installer_runs()] == [temp_installer(machine, X86),
                                                            temp_installer(machine, X64)]
    assert (machine.markers / "OfficeBitness.txt").read_bytes() == b"32\r\n"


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
    assert not (machine.temp / X64).exists()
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
    # search would find first; it records its run as an "installer".
    shutil.copyfile(machine.stand_ins.path(X64, UNSIGNED), machine.bin / PROBE)
    assert machine.run("server")[-1] == ALREADY
    probe = machine.windows(machine.work / PROBE)
    assert " " in probe
    assert machine.probe_runs() == [[probe, f'"{probe}" ']]
    assert machine.installer_runs() == []


def test_result_file_of_an_earlier_run_is_honoured_when_the_probe_writes_none(machine):
    machine.serve_all()
    machine.probe_writes_nothing()
    (machine.markers / "AccessProbe.txt").write_bytes(b"true\r\n")
    assert machine.run("server") == [WAITING, PREPARING_DOWNLOAD, ALREADY]
    assert len(machine.probe_runs()) == 1
    assert (machine.markers / "AccessProbe.txt").read_bytes() == b"true\r\n"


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
    assert machine.installer_runs() == [[temp_installer(machine, X86), "/quiet"]]
    assert machine.probe_runs() == []
    assert not (machine.temp / X86).exists()


# --- local media mode --------------------------------------------------------------------------

def test_media_installers_are_started_from_data_quietly_and_kept(machine):
    machine.media(PROBE, X64, X86)
    machine.installer_works(X64)
    assert machine.run("media") == [WAITING, PREPARING, INSTALLING, ALREADY, DONE]
    data = machine.work / "Data"
    assert machine.installer_runs() == [[machine.windows(data / X64), "/quiet"]]
    assert (data / X64).exists() and (data / X86).exists()
    assert [run[0] for run in machine.probe_runs()] == [machine.windows(data / PROBE)] * 2
    assert machine.server.requests == []


def test_media_first_installer_missing_reports_nothing_and_tries_the_second(machine):
    machine.media(PROBE, X86)
    machine.installer_works(X86)
    assert machine.run("media") == [WAITING, PREPARING, INSTALLING, RETRY_INSTALLING, ALREADY,
                                    DONE]
    assert machine.installer_runs() == [[machine.windows(machine.work / "Data" / X86), "/quiet"]]
    assert len(machine.probe_runs()) == 3


def test_media_neither_installer_works(machine):
    machine.media(PROBE, X64, X86)
    assert machine.run("media") == [WAITING, PREPARING, INSTALLING, RETRY_INSTALLING,
                                    NOT_INSTALLED_MEDIA]
    assert len(machine.installer_runs()) == 2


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
    # The loader and the shell open it to read and execute only, which the hold shares.
    assert steps["create process"]["ok"] and steps["shell execute"]["ok"], steps
    assert machine.installer_runs() == [[path, "held-create"], [path, "held-shell"]]
    assert steps["delete released"]["ok"], steps
    assert not program.exists()
    assert not (machine.work / "held.exe.moved").exists()
