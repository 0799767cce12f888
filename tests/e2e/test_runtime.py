"""The Access runtime stage under Wine: the real process starts, shell starts,
signature checks and registry reads, with stand-ins for the probe tool and the
runtime installers, and the test download server.

Most cases run the stage alone through tool_runtime.exe (a run takes seconds);
the wizard's own runs are in test_runtime_wizard.py.
"""

from __future__ import annotations

import json
import shutil
from pathlib import Path

import pytest

from codesign import BAD_VARIANTS, SIGNED, UNSIGNED, CodeSigning
from harness import BUILD, TOOLS

PROBE = "AccessProbe.exe"
X64 = "AccessRuntime_x64_ja-jp.exe"
X86 = "AccessRuntime_x86_ja-jp.exe"
RUNTIME_PATH = "/morivane/_Runtime/"
ACCESS_KEY = r"HKLM\Software\Microsoft\Office\16.0\Access"

WAITING = "待機"
PREPARING_DOWNLOAD = "ダウンロード準備中"
PREPARING = "準備中"
DOWNLOADING = "ダウンロード中..."
INSTALLING = "インストール中"
RETRY_DOWNLOADING = "失敗の為、リトライ　ダウンロード中..."
RETRY_INSTALLING = "失敗の為、リトライ　インストール中..."
DONE = "完了"
NOT_INSTALLED_SERVER = "インストールされませんでした。"
NOT_INSTALLED_MEDIA = "インストールされませんでした"
ALREADY = "既にインストールされている。"
PROBE_FAILED = "Accessのインストール情報の取得に失敗"
DOWNLOAD_FAILED = " ダウンロード失敗"


# --- the stand-ins ------------------------------------------------------------------------------

class StandIns:
    """The probe tool and the installers under their real names, in every variant."""

    def __init__(self, folder: Path, signing: CodeSigning):
        self.folder = folder
        sources = {PROBE: TOOLS / "tool_probe.exe", X64: TOOLS / "tool_runtime_installer.exe",
                   X86: TOOLS / "tool_runtime_installer.exe"}
        for variant in (SIGNED, *BAD_VARIANTS):
            for name, source in sources.items():
                signing.make(source, self.path(name, variant), variant)

    def path(self, name: str, variant: str = SIGNED) -> Path:
        return self.folder / variant / name

    def bytes(self, name: str, variant: str = SIGNED) -> bytes:
        return self.path(name, variant).read_bytes()


@pytest.fixture(scope="session")
def stand_ins(pki, trusted_test_ca) -> StandIns:
    folder = BUILD / "runtime-stand-ins"
    shutil.rmtree(folder, ignore_errors=True)
    return StandIns(folder, CodeSigning(pki.folder, BUILD / "codesign"))


# --- the machine --------------------------------------------------------------------------------

class Machine:
    """One run's world: a working folder (with a space in its path) that is the
    current directory, the temp folder's "MoriVane" markers, the registry key
    of Access, and the download server's runtime folder."""

    def __init__(self, wine, server, stand_ins: StandIns, name: str):
        self.wine = wine
        self.server = server
        self.stand_ins = stand_ins
        root = wine.drive_c / "runtime tests" / name
        shutil.rmtree(root, ignore_errors=True)
        self.work = root / "work"
        self.work.mkdir(parents=True)
        self.bin = root / "bin"
        self.bin.mkdir()
        # The stage runs from a folder of its own, apart from the current directory.
        self.tool = self.bin / "tool_runtime.exe"
        shutil.copyfile(TOOLS / "tool_runtime.exe", self.tool)
        self.temp = self._temp_folder()
        self.markers = self.temp / "MoriVane"
        shutil.rmtree(self.markers, ignore_errors=True)
        self.markers.mkdir(parents=True)
        self.remove_access_key()
        for name_ in (PROBE, X64, X86):
            (self.temp / name_).unlink(missing_ok=True)
        server.clear_log()

    def _temp_folder(self) -> Path:
        users = [u for u in (self.wine.drive_c / "users").iterdir()
                 if u.name != "Public" and (u / "Temp").is_dir()]
        assert len(users) == 1, users
        return users[0] / "Temp"

    # What the server and the media hold.
    def serve(self, name: str, variant: str = SIGNED) -> None:
        self.server.write(RUNTIME_PATH + name, self.stand_ins.bytes(name, variant))

    def serve_all(self) -> None:
        for name in (PROBE, X64, X86):
            self.serve(name)

    def media(self, *names: str, variant: str = UNSIGNED) -> None:
        data = self.work / "Data"
        data.mkdir(exist_ok=True)
        for name in names:
            shutil.copyfile(self.stand_ins.path(name, variant), data / name)

    # The machine's state.
    def installer_works(self, name: str) -> None:
        (self.markers / f"works-{name}").write_bytes(b"")

    def access_installed(self) -> None:
        (self.markers / "installed-earlier").write_bytes(b"")

    def probe_writes_nothing(self) -> None:
        (self.markers / "probe-silent").write_bytes(b"")

    def add_access_key(self, key: str = ACCESS_KEY) -> None:
        self.wine.run("reg", ["add", key, "/f"])

    def remove_access_key(self) -> None:
        self.wine.run("reg", ["delete", ACCESS_KEY, "/f"], check=False)

    # The run.
    def run(self, mode: str, architecture: int | None = None) -> list[str]:
        """Runs the stage; the texts that the row "Runtime" showed, in order."""
        args = [mode] + ([] if architecture is None else ["--architecture", str(architecture)])
        result = self.wine.run(self.tool, args, cwd=self.work, timeout=300)
        lines = [json.loads(line) for line in result.stdout.splitlines() if line.strip()]
        assert lines and lines[-1] == {"done": True}, lines
        return [line["status"] for line in lines[:-1]]

    # What happened.
    def _lines(self, name: str) -> list[list[str]]:
        path = self.markers / name
        if not path.exists():
            return []
        return [line.split("\t") for line in path.read_text("utf-8").splitlines()]

    def probe_runs(self) -> list[list[str]]:
        """[program path, command line] of each probe run."""
        return self._lines("probe-runs.txt")

    def installer_runs(self) -> list[list[str]]:
        """[program path, argument...] of each installer run."""
        return self._lines("installer-runs.txt")

    def fetched(self) -> list[str]:
        """The runtime folder's files that were asked for (HEAD), in order."""
        return [r.path[len(RUNTIME_PATH):] for r in self.server.requests
                if r.method == "HEAD" and r.path.startswith(RUNTIME_PATH)]

    def windows(self, path: Path) -> str:
        return self.wine.windows_path(path)


@pytest.fixture
def machine(request, wine, wizard_server, stand_ins):
    name = "".join(c if c.isalnum() or c in "-_" else "_" for c in request.node.name)[:60]
    machine = Machine(wine, wizard_server, stand_ins, name)
    yield machine
    machine.remove_access_key()


def temp_installer(machine: Machine, name: str) -> str:
    return machine.windows(machine.temp / name)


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
        machine.wine.run("reg", ["delete", r"HKLM\Software\Microsoft\Office\12.0", "/f"],
                         check=False)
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
