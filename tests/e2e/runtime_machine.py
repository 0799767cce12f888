r"""The Access runtime stage under Wine, seen from outside: a machine of stand-ins.

The probe tool and the runtime installers are small test programs (signed,
unsigned, tampered or signed under an untrusted root) that keep their records
and switches in a fixed folder of the test, C:\standin-records (the installer
gives them an environment and a temp folder of its own, which goes with the
run), and answer where the real probe does; the download server holds them
below the runtime folder. `machine` gives a test
its own current directory (with a space in its path), clean markers, no run
folder left over and no Access registry key.
"""

from __future__ import annotations

import json
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from codesign import BAD_VARIANTS, SIGNED, CodeSigning
from harness import TOOLS, WINE64, WORKER_STATE, tool_path

PROBE = "AccessProbe.exe"
X64 = "AccessRuntime_x64_ja-jp.exe"
X86 = "AccessRuntime_x86_ja-jp.exe"
RUNTIME_PATH = "/morivane/_Runtime/"
ACCESS_KEY = r"HKLM\Software\Microsoft\Office\16.0\Access"
# The folder that a run makes for its programs, in the installer's own folder
# in ProgramData.
RUN_FOLDER_NAME = re.compile(r"MoriVane-[0-9A-F]{32}")
RUN_FOLDER = "<run-folder>"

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
NOT_VERIFIED = " の署名を確認できないため、実行しませんでした。"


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
    folder = WORKER_STATE / "runtime-stand-ins"
    shutil.rmtree(folder, ignore_errors=True)
    return StandIns(folder, CodeSigning(pki.folder, WORKER_STATE / "codesign"))


# --- the machine --------------------------------------------------------------------------------

class Machine:
    """One run's world: a working folder (with a space in its path) that is the
    current directory, the stand-ins' records, the user's temp folder's
    "MoriVane" answers, the registry key of Access, and the download server's
    runtime folder."""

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
        shutil.copyfile(tool_path("tool_runtime"), self.tool)
        self.temp = self._temp_folder()
        self.markers = wine.drive_c / "standin-records"
        shutil.rmtree(self.markers, ignore_errors=True)
        self.markers.mkdir(parents=True)
        # Where answers of earlier runs of the probe are left for the user.
        self.answers = self.temp / "MoriVane"
        if self.answers.is_symlink():
            self.answers.unlink()
        shutil.rmtree(self.answers, ignore_errors=True)
        self.answers.mkdir(parents=True)
        # Extra environment of the stage's run.
        self.env: dict[str, str] = {}
        self.program_data = wine.drive_c / "ProgramData" / "MoriVane"
        self.remove_access_key()
        for name_ in (PROBE, X64, X86):
            (self.temp / name_).unlink(missing_ok=True)
        for folder in self.run_folders():
            shutil.rmtree(folder)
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

    def media(self, *names: str, variant: str = SIGNED) -> None:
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

    def probe_reports_office_32_bit(self) -> None:
        (self.markers / "probe-bitness-32").write_bytes(b"")

    def add_access_key(self, key: str = ACCESS_KEY) -> None:
        """The key in the registry view of 64-bit and of 32-bit programs."""
        for view in ("/reg:64", "/reg:32"):
            self.wine.run("reg", ["add", key, view, "/f"])

    def remove_access_key(self) -> None:
        for view in ("/reg:64", "/reg:32"):
            self.wine.run("reg", ["delete", ACCESS_KEY, view, "/f"], check=False)

    # The run.
    def run(self, mode: str, architecture: int | None = None) -> list[str]:
        """Runs the stage; the texts that the row "Runtime" showed, in order."""
        args = [mode] + ([] if architecture is None else ["--architecture", str(architecture)])
        result = subprocess.run([WINE64, str(self.tool), *args], cwd=self.work,
                                env={**self.wine.env, **self.env}, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        assert result.returncode == 0, result
        out = result.stdout.decode("utf-8", "replace")
        lines = [json.loads(line) for line in out.splitlines() if line.strip()]
        assert lines and lines[-1] == {"done": True}, lines
        return [line["status"] for line in lines[:-1]]

    # What happened.
    def _lines(self, name: str) -> list[list[str]]:
        """The record's lines; each run folder's name as RUN_FOLDER."""
        path = self.markers / name
        if not path.exists():
            return []
        text = RUN_FOLDER_NAME.sub(RUN_FOLDER, path.read_text("utf-8"))
        return [line.split("\t") for line in text.splitlines()]

    def run_folders(self) -> list[Path]:
        """The run folders of programs left in ProgramData's MoriVane (and, as
        they once were, in the temp folder)."""
        places = [self.temp] + ([self.program_data] if self.program_data.is_dir() else [])
        return [p for place in places for p in place.iterdir()
                if RUN_FOLDER_NAME.fullmatch(p.name)]

    def installer_folders(self) -> list[list[str]]:
        """[folder, its owner and DACL as SDDL, rename error] of each installer run,
        the folder's real name kept."""
        path = self.markers / "installer-folders.txt"
        if not path.exists():
            return []
        return [line.split("\t") for line in path.read_text("utf-8").splitlines()]

    def probe_runs(self) -> list[list[str]]:
        """[program path, command line] of each probe run."""
        return self._lines("probe-runs.txt")

    def starts(self) -> list[dict[str, str]]:
        """What each stand-in was given, in order: program, command line,
        current directory, TEMP, TMP, Path, the planted variable ("-" when
        absent) and the take-over privileges enabled in its token ("-" for
        none); run folders named RUN_FOLDER."""
        keys = ("program", "command", "directory", "TEMP", "TMP", "Path", "planted",
                "privileges")
        return [dict(zip(keys, line)) for line in self._lines("starts.txt")]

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
    answers = machine.temp / "MoriVane"
    if answers.is_symlink():
        answers.unlink()
        answers.mkdir()


def run_folder_program(machine: Machine, name: str) -> str:
    """A program's path in the run's folder (named RUN_FOLDER)."""
    return machine.windows(machine.program_data) + "\\" + RUN_FOLDER + "\\" + name
