"""Fixtures of the end-to-end tests: the real i686 programs under Wine, in a
64-bit (WoW64) prefix that runs as a Japanese Windows.

One prefix per test run (build/win64/wineprefix), booted once, with a
persistent Wine server; a pristine copy serves tests that need a clean one.
Everything runs on a private Xvfb display.
"""

import shutil
import subprocess

import pytest

from driver import Driver
from harness import BUILD, INSTALLER_EXE, REPO, Display, Wine
from pe import PeFile

SCREENSHOTS = BUILD / "screenshots"

pytest_plugins = ["fixtures_server", "fixtures_install"]

MACHINES = {0x14C: "i686", 0x8664: "x86_64"}


def pytest_terminal_summary(terminalreporter):
    """Which build of the programs the tests started."""
    if not INSTALLER_EXE.exists():
        return
    machine = PeFile(INSTALLER_EXE).machine
    terminalreporter.write_line(f"programs under test: {MACHINES.get(machine, hex(machine))} "
                                f"({INSTALLER_EXE.parent.relative_to(REPO)})")


@pytest.fixture(scope="session")
def display():
    display = Display()
    yield display
    display.stop()


@pytest.fixture(scope="session")
def pristine_prefix(display):
    """A configured prefix that no test touches; copy it, never run in it."""
    wine = Wine(BUILD / "wineprefix.pristine", display.name)
    wine.create()
    return wine.prefix


@pytest.fixture(scope="session")
def wine(display, pristine_prefix):
    """The session's prefix, copied from the pristine one, with a persistent server."""
    wine = Wine(BUILD / "wineprefix", display.name)
    wine.copy_from(pristine_prefix)
    wine.start_server()
    yield wine
    wine.kill_server()


@pytest.fixture
def clean_wine(display, pristine_prefix, tmp_path):
    """A prefix of the test's own, for tests that change the machine."""
    wine = Wine(tmp_path / "wineprefix", display.name)
    wine.copy_from(pristine_prefix)
    wine.start_server()
    yield wine
    wine.kill_server()


@pytest.fixture
def driver(wine):
    return Driver(wine)


@pytest.fixture
def processes():
    """Programs started by a test; whatever still runs at its end is killed."""
    started = []
    yield started
    for process in started:
        if process.poll() is None:
            process.kill()
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass


@pytest.fixture
def media(tmp_path):
    """A folder holding the installer, as the install media would; the
    installer runs with it as its current directory."""
    folder = tmp_path / "media"
    folder.mkdir()
    shutil.copy(INSTALLER_EXE, folder / INSTALLER_EXE.name)
    return folder


@pytest.fixture(scope="session")
def screenshots():
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    return SCREENSHOTS
