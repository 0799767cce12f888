"""Fixtures of the end-to-end tests: the real i686 programs under Wine, in a
64-bit (WoW64) prefix that runs as a Japanese Windows.

One prefix per test run, or per worker under pytest-xdist (`-n 2 --dist
loadgroup`; build/win64/workers/gwN/wineprefix), booted once, with a
persistent Wine server; a pristine copy serves tests that need a clean one.
Everything runs on a private Xvfb display.

Tests marked `alone` run while no other worker runs a test: their outcome
depends on how fast the programs run (a short time-out that must not pass
before the data come).
"""

import contextlib
import fcntl
import shutil
import subprocess

import pytest

from driver import Driver
from harness import (BUILD, INSTALLER_EXE, PROGRAM_BUILDS, REPO, WORKER, WORKER_STATE, Display,
                     Wine)
from pe import PeFile

SCREENSHOTS = BUILD / "screenshots"

pytest_plugins = ["fixtures_server", "fixtures_install"]

MACHINES = {0x14C: "i686", 0x8664: "x86_64"}

# Shared by the workers of one run.
TURN_LOCKS = BUILD / "workers"


def pytest_configure(config):
    config.addinivalue_line("markers", "alone: runs while no other worker runs a test")
    config.addinivalue_line("markers", "xdist_group(name): the tests of one group run on one "
                                       "worker (--dist loadgroup)")


@contextlib.contextmanager
def turn(alone: bool):
    """A worker's turn to run a test: shared, or the only one. A test that
    waits to run alone closes the turnstile, so that the other worker starts
    no further test meanwhile."""
    TURN_LOCKS.mkdir(parents=True, exist_ok=True)
    with open(TURN_LOCKS / "turnstile.lock", "a") as turnstile, \
            open(TURN_LOCKS / "tests.lock", "a") as tests:
        fcntl.flock(turnstile, fcntl.LOCK_EX)
        try:
            if not alone:
                fcntl.flock(turnstile, fcntl.LOCK_UN)
            fcntl.flock(tests, fcntl.LOCK_EX if alone else fcntl.LOCK_SH)
            yield
        finally:
            fcntl.flock(tests, fcntl.LOCK_UN)
            fcntl.flock(turnstile, fcntl.LOCK_UN)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_protocol(item, nextitem):
    if not WORKER:
        yield
        return
    with turn(item.get_closest_marker("alone") is not None):
        yield


def pytest_terminal_summary(terminalreporter):
    """Which builds of the programs the tests started."""
    workers = terminalreporter.config.getoption("numprocesses", default=None) or 0
    builds = ["gw0", "gw1"] if workers >= 2 else [""]
    for worker in builds:
        installer = REPO / "build" / PROGRAM_BUILDS[worker] / INSTALLER_EXE.name
        if not installer.exists():
            continue
        machine = PeFile(installer).machine
        terminalreporter.write_line(f"programs under test: {MACHINES.get(machine, hex(machine))} "
                                    f"({installer.parent.relative_to(REPO)})")


@pytest.fixture(scope="session")
def display():
    display = Display()
    yield display
    display.stop()


@pytest.fixture(scope="session")
def pristine_prefix(display):
    """A configured prefix that no test touches; copy it, never run in it."""
    wine = Wine(WORKER_STATE / "wineprefix.pristine", display.name)
    wine.create()
    return wine.prefix


@pytest.fixture(scope="session")
def wine(display, pristine_prefix):
    """The session's prefix, copied from the pristine one, with a persistent server."""
    wine = Wine(WORKER_STATE / "wineprefix", display.name)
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
