"""The copy of a run's log at the path given with /log, written as the
installer writes it (tool_log_copy runs install_log::CopyTo) under Wine: a
plain file is replaced whole, every kind of link on the way or at the name, a
second name, a read-only file and a folder are refused and left as they were,
and nothing but the copy is left behind.

Wine shows a Unix symbolic link as a link, a Unix hard link as a second name
and a file without write bits as read-only."""

from __future__ import annotations

import dataclasses
import json
import os
import shutil
import stat
from pathlib import Path
from typing import Callable

import pytest

from harness import tool_path

BOM = b"\xef\xbb\xbf"
RUN = "2026-12-18 09:00:00 row Icon: 完了"
OLD = b"an older file\r\n"


@dataclasses.dataclass(frozen=True)
class Target:
    id: str
    path: str  # as given, below C:\logcopy (relative ones from there)
    arrange: Callable[[Path, Path], None]  # (the folder, a folder elsewhere)
    outcome: str  # what the log's line tells after the full path
    after: str  # "copy", "kept" or "none": the file at the path afterwards


def older(folder: Path, _elsewhere: Path) -> None:
    (folder / "run.log").write_bytes(OLD)


def read_only(folder: Path, elsewhere: Path) -> None:
    older(folder, elsewhere)
    (folder / "run.log").chmod(0o444)


def second_name(folder: Path, elsewhere: Path) -> None:
    (elsewhere / "other.log").write_bytes(OLD)
    os.link(elsewhere / "other.log", folder / "run.log")


def file_link(folder: Path, elsewhere: Path) -> None:
    (elsewhere / "other.log").write_bytes(OLD)
    (folder / "run.log").symlink_to(elsewhere / "other.log")


def folder_link(folder: Path, elsewhere: Path) -> None:
    (folder / "via").symlink_to(elsewhere, target_is_directory=True)


TARGETS = [
    Target("new", r"C:\logcopy\run.log", lambda f, e: None, "written", "copy"),
    Target("replaced", r"C:\logcopy\run.log", older, "written", "copy"),
    Target("relative", "run.log", lambda f, e: None, "written", "copy"),
    Target("read-only", r"C:\logcopy\run.log", read_only, "refused: a read-only file", "kept"),
    Target("second-name", r"C:\logcopy\run.log", second_name,
           "refused: a file with a second name (hard link)", "kept"),
    Target("file-link", r"C:\logcopy\run.log", file_link, "refused: a link", "kept"),
    Target("folder-link-on-the-way", r"C:\logcopy\via\run.log", folder_link,
           r"refused: C:\logcopy\via is a link", "none"),
    Target("a-folder", r"C:\logcopy\run.log", lambda f, e: (f / "run.log").mkdir(),
           "refused: a folder", "none"),
    Target("missing-folder", r"C:\logcopy\missing\run.log", lambda f, e: None,
           r"not written: the folder C:\logcopy\missing does not exist", "none"),
]


@pytest.fixture
def folders(wine):
    folder = wine.drive_c / "logcopy"
    elsewhere = wine.drive_c / "logcopy-elsewhere"

    def clear():
        for path in (folder, elsewhere):
            if path.exists():
                for entry in path.rglob("*"):
                    if not entry.is_symlink():
                        entry.chmod(0o755 if entry.is_dir() else 0o644)
                shutil.rmtree(path)

    clear()
    for path in (folder, elsewhere):
        path.mkdir()
    yield folder, elsewhere
    clear()


def contents(folder: Path) -> dict[str, tuple | str]:
    """Every name below, links not followed: a file's mode and bytes, where a
    link leads, or a folder."""
    found = {}
    for entry in sorted(folder.rglob("*")):
        key = str(entry.relative_to(folder))
        if entry.is_symlink():
            found[key] = "-> " + os.readlink(entry)
        elif entry.is_dir():
            found[key] = "folder"
        else:
            found[key] = (stat.S_IMODE(entry.lstat().st_mode), entry.read_bytes())
    return found


@pytest.mark.parametrize("target", TARGETS, ids=[t.id for t in TARGETS])
def test_each_target_is_written_whole_or_refused_as_it_was(wine, folders, target):
    folder, elsewhere = folders
    target.arrange(folder, elsewhere)
    before = contents(folder), contents(elsewhere)

    result = json.loads(wine.run(tool_path("tool_log_copy"), [target.path, RUN],
                                 cwd=folder).stdout.splitlines()[-1])

    full = target.path if target.path.startswith("C:") else "C:\\logcopy\\" + target.path
    line = f"log copy {full}: {target.outcome}"
    assert result["logged"][-1].split(" ", 2)[2] == line
    assert result["failure"] == (None if target.after == "copy" else line)
    after = contents(folder), contents(elsewhere)
    if target.after == "copy":
        # Only the copy is new or changed: no temporary is left beside it.
        _mode, copy = after[0].pop("run.log")
        before[0].pop("run.log", None)
        assert copy == BOM + (RUN + "\r\n").encode()
    assert after == before
