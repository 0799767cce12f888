"""The installer run from a script or a distribution tool: its command line
and its exit codes, read as such a tool reads them (GetExitCodeProcess,
through tool_start_wait).

Fixtures for the tests of unattended runs:
- `start_installer(*args, timeout=...)`: the installer of the media folder,
  started there with the arguments; a WaitedProgram (`pid()`, `exit_code()`).
- `untouched`: a check that a run wrote nothing: no installation log, no
  install folder, no file changed in the prefix's drive C: (outside Wine's own
  `windows` folder) or in the media folder.
"""

from __future__ import annotations

import os
from pathlib import Path

import pytest

from harness import INSTALLER_EXE, WaitedProgram
from wizard import IDOK

BAD_COMMAND_LINE = 1639
USAGE = ("\n\n使用できるスイッチ: /quiet /passive /code:<アカウントコード> /accept-license "
         "/replace-application /replace-database /log:<ファイル>")


def error_text(argument: str) -> str:
    return "コマンドラインの指定が正しくありません: " + argument + USAGE


@pytest.fixture
def start_installer(wine, media, processes):
    def start(*args, timeout=120.0) -> WaitedProgram:
        return WaitedProgram(wine, media / INSTALLER_EXE.name, args, cwd=media, timeout=timeout,
                             processes=processes)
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
