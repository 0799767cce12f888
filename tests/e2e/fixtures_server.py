"""Fixtures of the test download server and of the fetch tools.

- `pki`: the test CA and server certificates, made once per build folder.
- `trusted_test_ca`: the test CA trusted in the session's prefix (`trust_test_ca` for another).
- `make_server(mode)`: a started DownloadServer on a free port, stopped after the test.
- `wizard_server`: the trusted server on the port of the address the programs under test are built
  with (MORIVANE_SERVER of the build; the preset's is https://localhost:28443).
- `fetch_folder`: a fresh folder inside the prefix's C: drive.
- `fetch_tool(*args, env=...)`: runs tool_fetch.exe, parsed.
- `hold_file(windows_path, share_read_write=False)`: a context in which another process holds the
  file open (share mode 0, or sharing reading and writing as Access does).
"""

from __future__ import annotations

import contextlib
import dataclasses
import json
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from harness import PROGRAM_BUILDS, PROGRAMS, WINE64, WORKER, WORKER_STATE, tool_path
from server import TRUSTED, DownloadServer, TestPki


def built_server_port(programs: Path = PROGRAMS) -> int:
    """The port of the download server address that the programs under test
    were built with: a build configured with another port keeps its tests off
    28443."""
    cache = programs / "CMakeCache.txt"
    text = cache.read_text() if cache.exists() else ""
    match = re.search(r"^MORIVANE_SERVER:STRING=https://localhost:(\d+)$", text, re.M)
    return int(match.group(1)) if match else 28443


WIZARD_PORT = built_server_port()
if WORKER and PROGRAMS.name != PROGRAM_BUILDS["gw0"] and \
        WIZARD_PORT == built_server_port(PROGRAMS.parent / PROGRAM_BUILDS["gw0"]):
    raise RuntimeError(f"{PROGRAMS} is built for port {WIZARD_PORT}, as the first worker's "
                       "programs are: configure it with another")


# --- programs in the prefix ------------------------------------------------------------------------

def start_in(wine, program: Path, args, env=None, **popen) -> subprocess.Popen:
    """Starts a program in the prefix with extra environment variables and the
    given pipes."""
    popen.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.Popen([WINE64, str(program), *map(str, args)],
                            env={**wine.env, **(env or {})}, **popen)


def trust_test_ca(wine, pki: TestPki) -> None:
    """Makes the test CA a trusted root of this prefix (of no other)."""
    wine.run(tool_path("tool_trust_ca"), ["add", wine.windows_path(pki.ca_der)])


# --- server ----------------------------------------------------------------------------------------

@pytest.fixture(scope="session")
def pki() -> TestPki:
    return TestPki(WORKER_STATE / "pki")


@pytest.fixture(scope="session")
def trusted_test_ca(wine, pki) -> Path:
    """The test CA, trusted in the session's prefix."""
    trust_test_ca(wine, pki)
    return pki.ca_der


@pytest.fixture
def make_server(tmp_path, pki, trusted_test_ca):
    servers: list[DownloadServer] = []

    def make(mode: str = TRUSTED, port: int = 0) -> DownloadServer:
        root = tmp_path / f"server-{len(servers)}"
        root.mkdir()
        server = DownloadServer(root, pki, mode, port).start()
        servers.append(server)
        return server

    yield make
    for server in servers:
        server.stop()


@pytest.fixture
def wizard_server(make_server) -> DownloadServer:
    return make_server(TRUSTED, WIZARD_PORT)


# --- files in the prefix --------------------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class PrefixFile:
    unix: Path
    windows: str


@dataclasses.dataclass(frozen=True)
class PrefixFolder:
    unix: Path
    windows: str

    def file(self, name: str) -> PrefixFile:
        return PrefixFile(self.unix / name, f"{self.windows}\\{name}")


@pytest.fixture
def fetch_folder(request, wine) -> PrefixFolder:
    name = re.sub(r"[^A-Za-z0-9_.-]", "_", request.node.name)[:80]
    unix = wine.drive_c / "fetch-tests" / name
    shutil.rmtree(unix, ignore_errors=True)
    unix.mkdir(parents=True)
    return PrefixFolder(unix, f"C:\\fetch-tests\\{name}")


# --- tools -----------------------------------------------------------------------------------------

@dataclasses.dataclass
class FetchOutput:
    lines: list[dict]

    @property
    def requests(self) -> list[dict]:
        return [line for line in self.lines if "request" in line]

    @property
    def steps(self) -> list[dict]:
        return [line for line in self.lines if "step" in line]

    @property
    def step(self) -> dict:
        return self.steps[-1]


def run_fetch_tool(wine, *args: str, env: dict[str, str] | None = None) -> FetchOutput:
    """Runs tool_fetch.exe in the prefix; its JSON lines, parsed."""
    process = start_in(wine, tool_path("tool_fetch"), args, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    out, err = process.communicate(timeout=300)
    text = out.decode("utf-8")
    assert process.returncode == 0, (text, err.decode("utf-8", "replace"))
    lines = [json.loads(line) for line in text.splitlines() if line.strip()]
    assert not any("fatal" in line or "usage" in line for line in lines), lines
    return FetchOutput(lines)


@pytest.fixture
def fetch_tool(wine):
    def run(*args: str, env: dict[str, str] | None = None) -> FetchOutput:
        return run_fetch_tool(wine, *args, env=env)

    return run


@pytest.fixture
def hold_file(wine):
    @contextlib.contextmanager
    def hold(windows_path: str, share_read_write: bool = False):
        options = ["--share-read-write"] if share_read_write else []
        process = start_in(wine, tool_path("tool_hold_file"), [*options, windows_path],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            assert process.stdout.readline().strip() == b"held"
            yield
        finally:
            process.stdin.close()
            process.wait(timeout=60)

    return hold
