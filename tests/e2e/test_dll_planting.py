"""DLL planting under Wine: a DLL named like a system DLL that is no known DLL
(winhttp.dll, wintrust.dll, crypt32.dll), put beside the program and in the
current directory, is never loaded by the installer or the launcher.

Wine prefers its built-in DLLs; WINEDLLOVERRIDES=...=n,b makes it follow
Windows' search order, in which the program's folder comes first. The
planted DLL records every process that loads it, and a control program that
imports WINHTTP.dll as programs usually do shows that the test can see a
load. The same holds for the programs that the runtime stage takes from the
media: the probe stand-in imports WINHTTP.dll, takes a DLL planted beside it
in Data when started from there, and none when the stage starts its copy.
"""

import json
import shutil
import subprocess

import pytest

from fixtures_server import start_in
from harness import AUTORUN_EXE, INSTALLER_EXE, PLANTED_DLL, TOOLS, tool_path, wait_for
from runtime_machine import ALREADY, PROBE, machine, run_folder_program, stand_ins
from wizard import CAPTION, ROWS, Wizard

__all__ = ["machine", "stand_ins"]  # fixtures

NAMES = ("winhttp.dll", "wintrust.dll", "crypt32.dll")
# The planted DLL of the stand-ins' bitness (the test tools' build).
TOOLS_PLANTED_DLL = TOOLS / "planted" / "winhttp.dll"
# The harness's overrides, and Windows' search order for the three.
PLANTING = {"WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d;"
                                "winhttp,wintrust,crypt32=n,b"}


def plant(folder):
    folder.mkdir(parents=True, exist_ok=True)
    for name in NAMES:
        shutil.copyfile(PLANTED_DLL, folder / name)


@pytest.fixture
def loads(machine):
    """The loads that the planted DLLs record: [DLL path, program path]."""
    record = machine.markers / "planted-loads.txt"
    record.unlink(missing_ok=True)

    def read():
        if not record.exists():
            return []
        text = record.read_bytes().decode("utf-16-le")
        return [line.split("\t") for line in text.splitlines() if line]

    return read


def test_the_control_program_loads_the_dll_planted_beside_it(wine, machine, loads):
    folder = machine.work / "control"
    plant(folder)
    control = folder / "tool_dll_control.exe"
    shutil.copyfile(tool_path("tool_dll_control"), control)
    process = start_in(wine, control, [], env=PLANTING, cwd=machine.work, stdout=subprocess.PIPE)
    out, _ = process.communicate(timeout=120)
    planted = machine.windows(folder / "winhttp.dll")
    assert json.loads(out.decode("utf-8"))["winhttp"].lower() == planted.lower()
    assert [[dll.lower(), program.lower()] for dll, program in loads()] == [
        [planted.lower(), machine.windows(control).lower()]]


def test_the_installer_never_loads_dlls_planted_beside_it_or_in_the_current_directory(
        wine, driver, processes, machine, loads):
    """A whole server-mode run: downloads (WinHTTP) and the probe's signature
    check (WinTrust, Crypt32) all take place, from System32 only."""
    program_folder = machine.work / "media"
    plant(program_folder)
    plant(machine.work)
    installer = program_folder / INSTALLER_EXE.name
    shutil.copyfile(INSTALLER_EXE, installer)
    shutil.rmtree(wine.drive_c / "MORIVANE_KENSETU_A", ignore_errors=True)
    machine.serve_all()
    machine.access_installed()

    process = start_in(wine, installer, [], env=PLANTING, cwd=machine.work,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes.append(process)
    form = driver.wait_window(CAPTION, timeout=120, last_class="msctls_progress32")
    wizard = Wizard(wine, driver, process, form)
    wizard.start_install("DLL001")
    wizard.wait_finished(timeout=300)
    rows = wizard.status_rows()
    assert [name for name, _ in rows] == ROWS
    # The probe was downloaded, verified and run: every one of the three DLLs was needed.
    assert dict(rows)["Runtime"] == ALREADY
    assert len(machine.probe_runs()) == 1
    assert any(r.method == "GET" for r in machine.server.requests)
    assert loads() == []
    wizard.click("完了")
    assert wizard.wait_exit() == 0
    shutil.rmtree(wine.drive_c / "MORIVANE_KENSETU_A", ignore_errors=True)


def test_the_launcher_never_loads_dlls_planted_beside_it_or_in_the_current_directory(
        wine, driver, processes, machine, loads):
    launcher_folder = machine.work / "launcher"
    plant(launcher_folder)
    plant(machine.work)
    launcher = launcher_folder / "MoriVaneAutoRun.exe"
    shutil.copyfile(AUTORUN_EXE, launcher)
    # The installer it starts: the stand-in, which only records its run.
    shutil.copyfile(machine.stand_ins.path("AccessRuntime_x64_ja-jp.exe"),
                    machine.work / INSTALLER_EXE.name)
    process = start_in(wine, launcher, [], env=PLANTING, cwd=machine.work,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes.append(process)
    wait_for(lambda: process.poll() is not None, timeout=120, message="the launcher to end")
    assert [run[0] for run in machine.installer_runs()] == [
        machine.windows(machine.work / INSTALLER_EXE.name)]
    assert loads() == []


def plant_beside_the_media_probe(machine):
    """The signed probe stand-in (which imports WINHTTP.dll) in the media's
    Data folder, a winhttp.dll planted beside it."""
    machine.media(PROBE)
    data = machine.work / "Data"
    shutil.copyfile(TOOLS_PLANTED_DLL, data / "winhttp.dll")
    return data


def test_the_media_probe_run_from_data_loads_the_dll_planted_beside_it(wine, machine, loads):
    """The control: started from the media, the probe takes the planted DLL."""
    data = plant_beside_the_media_probe(machine)
    process = start_in(wine, data / PROBE, [], env=PLANTING, cwd=machine.work,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    assert process.wait(timeout=120) == 0
    assert [[dll.lower(), program.lower()] for dll, program in loads()] == [
        [machine.windows(data / "winhttp.dll").lower(), machine.windows(data / PROBE).lower()]]


def test_the_stage_runs_the_media_probe_from_its_run_folder_without_the_planted_dll(machine,
                                                                                    loads):
    plant_beside_the_media_probe(machine)
    machine.access_installed()
    machine.env.update(PLANTING)
    assert machine.run("media")[-1] == ALREADY
    assert [run[0] for run in machine.probe_runs()] == [run_folder_program(machine, PROBE)]
    assert loads() == []
