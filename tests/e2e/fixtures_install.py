"""Fixtures and helpers of the file-stage tests: the install root of the
session's prefix, the overwrite questions, and a whole wizard run that answers
them.

- `install_root`: the session prefix with no install root and an empty all-users
  desktop, before and after the test.
- `data_folder`: the installer's own folder in ProgramData, where its log lies,
  absent before and after the test.
- `run_install(wizard, code, answers)`: pages 1 to 3, the questions answered in
  the order given (each one checked), until Finish shows; returns the status
  rows.
"""

from __future__ import annotations

import dataclasses
import os
import re
import shutil
from datetime import datetime
from pathlib import Path
from zoneinfo import ZoneInfo

import pytest

from harness import TIME_ZONE, wait_for
from wizard import BUTTON_TEXTS, FINISH, IDNO, IDYES

ICON = "MORIVANE.ico"
APPLICATION = "MORIVANE_Aprication.accdb"
DATABASE = "MORIVANE_Database.accdb"
FILES = (ICON, APPLICATION, DATABASE)
FILE_ROWS = ("Icon", "Application", "Database")

WAITING = "待機"
DONE = "完了"
UPDATED = "上書き更新"
SKIPPED = "既にファイルが存在している為、スキップ"
SOURCE_MISSING = "コピー元のファイルが存在しません。"
BACKUP_FAILED = "バックアップに失敗したため、上書きを中止"

BACKUP_NAME = re.compile(r"MORIVANE_Database_(\d{8}_\d{6})\.accdb")


@dataclasses.dataclass(frozen=True)
class Question:
    caption: str
    text: str


APPLICATION_QUESTION = Question(
    "MORIVane Application 上書き確認",
    "MORIVane Applicationが既に存在しています。\nプログラムの更新をしますか？\n\n")
DATABASE_QUESTION = Question(
    "MORIVane Database 上書き確認",
    "MORIVane Databaseが既に存在しています。\nサーバーのデータで上書きしますか？\n\n"
    "デモ版から製品版へアップデートする場合は上書きしてください。\n"
    "上書きした場合は入力したデータは全て失われます。\n")
DATABASE_AGAIN_QUESTION = Question(
    "MORIVane Database 上書き確認",
    "本当に上書きしても宜しいですか？\n\n※バックアップファイルを作成して上書きを実行します。")


def new_content(name: str, size: int) -> bytes:
    """Bytes that differ from run to run and from file to file."""
    return name.encode() + b"\0" + os.urandom(size)


OLD = {name: f"the {name} installed before this run\r\n".encode() for name in FILES}


class InstallRoot:
    """The install root and the all-users desktop of a prefix."""

    def __init__(self, wine):
        self.parent = wine.drive_c / "MORIVANE_KENSETU_A"
        self.root = self.parent / "KOUJI"
        self.backup_folder = self.root / "Buakup"
        self.desktop = wine.drive_c / "users" / "Public" / "Desktop"

    def reset(self) -> None:
        remove_entry(self.parent)
        # What a run moved aside ("MORIVANE_KENSETU_A.<time>.old").
        for aside in self.parent.parent.glob(self.parent.name + ".*.old"):
            remove_entry(aside)
        if self.desktop.exists():
            for entry in self.desktop.iterdir():
                if entry.is_dir() and not entry.is_symlink():
                    shutil.rmtree(entry)
                else:
                    entry.unlink()

    def install_old_files(self) -> None:
        """The three files of an earlier installation."""
        self.root.mkdir(parents=True, exist_ok=True)
        for name, body in OLD.items():
            (self.root / name).write_bytes(body)

    def content(self, name: str) -> bytes | None:
        path = self.root / name
        return path.read_bytes() if path.is_file() else None

    def backups(self) -> list[Path]:
        if not self.backup_folder.is_dir():
            return []
        return sorted(self.backup_folder.iterdir())


def temporary_of(folder: Path, name: str) -> Path:
    """The installer's temporary of the file name in the folder: its name has
    a random part of the run ("~NAME.<hex>.MoriVane.tmp"). The one there, or
    (none yet) the pattern's own path, which does not exist."""
    pattern = re.compile(re.escape(f"~{name}.") + r"[0-9A-F]+\.MoriVane\.tmp")
    found = [p for p in folder.iterdir() if pattern.fullmatch(p.name)] if folder.is_dir() else []
    assert len(found) <= 1, found
    return found[0] if found else folder / f"~{name}.<run>.MoriVane.tmp"


def remove_entry(path: Path) -> None:
    """A file, a link (not what it leads to) or a folder with its content."""
    if path.is_symlink() or path.is_file():
        path.unlink()
    elif path.exists():
        shutil.rmtree(path)


def temp_folder(wine) -> Path:
    """The temp folder of the prefix's user."""
    (temp,) = [u / "Temp" for u in (wine.drive_c / "users").iterdir()
               if u.name != "Public" and (u / "Temp").is_dir()]
    return temp


# The installation log in the installer's own folder (C:\ProgramData\MoriVane).
LOG = "MoriVaneInstaller.log"
# The log's line of the one-installer guard: Wine 8 makes no private namespace.
GUARD_UNDER_WINE = ("single-instance guard: Global mutex Global\\MORIVane.Installer, because the "
                    "private namespace failed: CreateBoundaryDescriptorW failed without an error "
                    "code")


@pytest.fixture
def data_folder(wine) -> Path:
    folder = wine.drive_c / "ProgramData" / "MoriVane"

    def clear():
        # With the folders made beside it ("MoriVane.1") or moved aside.
        for entry in [folder, *folder.parent.glob("MoriVane.*")]:
            remove_entry(entry)

    clear()
    yield folder
    clear()


@pytest.fixture
def install_root(wine) -> InstallRoot:
    root = InstallRoot(wine)
    root.reset()
    yield root
    root.reset()


# --- a whole run ----------------------------------------------------------------------------------

def check_question(wizard, box: dict, question: Question) -> None:
    """An overwrite question: its words, Yes and No with No the default, the
    warning icon, modal to the wizard window."""
    assert (box["caption"], box["text"]) == (question.caption, question.text)
    # The system's buttons, in Japanese.
    assert {b["id"]: b["text"] for b in box["buttons"]} == {
        IDYES: BUTTON_TEXTS[IDYES], IDNO: BUTTON_TEXTS[IDNO]}
    assert box["defaultId"] == IDNO
    assert box["icon"]
    assert box["owner"] == wizard.hwnd and not box["ownerEnabled"]


def run_install(wizard, code: str, answers=(), timeout: float = 180,
                before_answer=None) -> list[list[str]]:
    """Starts the installation with `code` and answers the questions in turn:
    `answers` holds (Question, button id) pairs in the order they must come;
    `before_answer(question)`, when given, runs while each question is open.
    Waits for Finish; returns the status rows."""
    wizard.start_install(code)
    pending = list(answers)

    def question_or_end():
        box = wizard.driver.message_box_now(wizard.pid)
        if box:
            return ("question", box)
        finish = wizard.find("Button", FINISH)
        if finish and finish["visible"]:
            return ("end", None)
        return None

    while True:
        kind, box = wait_for(question_or_end, timeout, interval=0.1,
                             message="a question or the end of the run")
        if kind == "end":
            break
        assert pending, f"a question that should not come: {box}"
        question, button = pending.pop(0)
        check_question(wizard, box, question)
        if before_answer:
            before_answer(question)
        wizard.answer(box, button)
    assert not pending, f"questions that did not come: {pending}"
    wizard.wait_finished(timeout)
    return wizard.status_rows()


def file_rows(rows: list[list[str]]) -> list[str]:
    """The status texts of the three file rows, checking the row names."""
    assert [name for name, _ in rows[:3]] == list(FILE_ROWS), rows
    return [status for _, status in rows[:3]]


def finish(wizard) -> None:
    wizard.click(FINISH)
    assert wizard.wait_exit() == 0


def local_stamp_range(before: float, after: float) -> tuple[str, str]:
    """The backup name's stamps of two moments, in the prefix's local time
    (Tokyo, nine hours from UTC: a stamp in UTC falls outside the range)."""
    zone = ZoneInfo(TIME_ZONE)
    return tuple(datetime.fromtimestamp(moment, zone).strftime("%Y%m%d_%H%M%S")
                 for moment in (before, after))


# --- runs over an earlier installation ------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class SecondRun:
    """Answers on a machine that holds the three files, and what follows."""

    id: str
    answers: tuple
    rows: tuple[str, str, str]
    replaced: frozenset  # files that get the new content; the others keep the old
    backup: bool  # a backup of the old database is made
    buakup_is_a_file: bool = False


SECOND_RUNS = [
    SecondRun("no-no", ((APPLICATION_QUESTION, IDNO), (DATABASE_QUESTION, IDNO)),
              (SKIPPED, SKIPPED, SKIPPED), frozenset(), False),
    SecondRun("no-yes-no", ((APPLICATION_QUESTION, IDNO), (DATABASE_QUESTION, IDYES),
                            (DATABASE_AGAIN_QUESTION, IDNO)),
              (SKIPPED, SKIPPED, SKIPPED), frozenset(), False),
    SecondRun("yes-yes-yes", ((APPLICATION_QUESTION, IDYES), (DATABASE_QUESTION, IDYES),
                              (DATABASE_AGAIN_QUESTION, IDYES)),
              (SKIPPED, UPDATED, DONE), frozenset({APPLICATION, DATABASE}), True),
    # The backup folder's name is taken by a file, which anyone may plant: it
    # is moved aside with its content, and the backup is made all the same.
    SecondRun("buakup-is-a-file", ((APPLICATION_QUESTION, IDNO), (DATABASE_QUESTION, IDYES),
                                   (DATABASE_AGAIN_QUESTION, IDYES)),
              (SKIPPED, SKIPPED, DONE), frozenset({DATABASE}), True, buakup_is_a_file=True),
]


def prepare_second_run(root: InstallRoot, case: SecondRun) -> None:
    root.install_old_files()
    if case.buakup_is_a_file:
        root.backup_folder.write_bytes(b"not a folder")


def check_second_run(root: InstallRoot, case: SecondRun, rows, new: dict[str, bytes],
                     before: float, after: float) -> None:
    """The rows, the files and the backup after a second run."""
    assert file_rows(rows) == list(case.rows)
    for name in FILES:
        expected = new[name] if name in case.replaced else OLD[name]
        assert root.content(name) == expected, name
    if case.buakup_is_a_file:
        (aside,) = root.root.glob("Buakup.*.old")
        assert re.fullmatch(r"Buakup\.\d{14}\.old", aside.name), aside.name
        assert aside.read_bytes() == b"not a folder"
    backups = root.backups()
    if not case.backup:
        assert backups == []
        return
    assert len(backups) == 1, backups
    match = BACKUP_NAME.fullmatch(backups[0].name)
    assert match, backups[0].name
    first, last = local_stamp_range(before, after)
    assert first <= match.group(1) <= last
    assert backups[0].read_bytes() == OLD[DATABASE]
