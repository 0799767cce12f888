"""Held folders (os::Folder over Win32) under Wine, one operation per run of
tool_folder: a link is never used and what it leads to never changes; a file
with a second name is neither read nor written nor re-attributed, while
removing or replacing the name leaves the other name as it was; nothing is
ever created over an existing name; a held folder keeps what is made through
its handle even when it is moved and a link put in its place.

Wine shows a Unix symbolic link as a reparse point owned by the user, but
only a link to a folder by name, and it follows a link even when asked to
open the link itself: what the implementation checks before and after each
open is what these tests try."""

import contextlib
import json
import os
import select
import shutil
import stat
import subprocess
from pathlib import Path

import pytest

from harness import WINE64, tool_path

LINK_REFUSED = 4395
SECOND_NAME = 0xE0001001
FILE_EXISTS = 80
ALREADY_EXISTS = 183
ACCESS_DENIED = 5
TOOL = "tool_folder"


def folder_tool(wine, *args) -> dict:
    return json.loads(wine.run(tool_path(TOOL), list(args)).stdout.splitlines()[-1])


def linux_path(wine, windows_path: str) -> Path:
    assert windows_path[:3].upper() == "C:\\", windows_path
    return wine.drive_c / windows_path[3:].replace("\\", "/")


def snapshot(root: Path) -> dict:
    """Everything below root as it is, links not followed: (kind, mode, bytes
    or where a link leads)."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = Path(folder) / name
            info = path.lstat()
            key = str(path.relative_to(root))
            if stat.S_ISLNK(info.st_mode):
                seen[key] = ("link", None, os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                seen[key] = ("folder", stat.S_IMODE(info.st_mode), None)
            else:
                seen[key] = ("file", stat.S_IMODE(info.st_mode), path.read_bytes())
    return seen


def contents(root: Path) -> dict:
    """snapshot() without the modes, which Wine sets as it sees fit."""
    return {name: (kind, data) for name, (kind, _, data) in snapshot(root).items()}


@pytest.fixture
def place(wine):
    """`held`, the folder the tool holds, and `target`, where links lead."""
    root = wine.drive_c / "held-folder-test"
    shutil.rmtree(root, ignore_errors=True)
    (root / "held").mkdir(parents=True)
    (root / "target" / "folder").mkdir(parents=True)
    (root / "target" / "folder" / "inside.txt").write_bytes(b"inside")
    (root / "target" / "file.txt").write_bytes(b"secret")
    yield root
    shutil.rmtree(root, ignore_errors=True)


HELD = "C:\\held-folder-test\\held"


@contextlib.contextmanager
def paused(wine, *args, timeout=60):
    """tool_folder --pause: yields the line it prints once it holds its folder
    and a function that lets it go on and returns its result."""
    process = subprocess.Popen([WINE64, str(tool_path(TOOL)), "--pause", *args], env=wine.env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)

    def line() -> dict:
        if not select.select([process.stdout], [], [], timeout)[0]:
            raise TimeoutError(f"{TOOL} {args} printed nothing within {timeout} s")
        return json.loads(process.stdout.readline())

    def go_on() -> dict:
        process.stdin.write(b"go\n")
        process.stdin.flush()
        return line()

    try:
        yield line(), go_on
    finally:
        process.stdin.close()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# --- links ---------------------------------------------------------------------------------------

LINKS = {"folder-link": "../target/folder", "file-link": "../target/file.txt",
         "nowhere-link": "../target/missing"}

# (command and arguments after the held folder's path, the error expected;
# None: the call succeeds, and only the target is checked)
LINK_CASES = [
    (["open", "folder-link", "existing"], LINK_REFUSED),
    (["open", "folder-link", "create"], LINK_REFUSED),
    (["open", "nowhere-link", "create"], LINK_REFUSED),
    (["read", "file-link"], LINK_REFUSED),
    (["read", "folder-link"], LINK_REFUSED),
    (["append", "file-link", "appended"], LINK_REFUSED),
    (["append", "nowhere-link", "appended"], LINK_REFUSED),
    (["set-read-only", "file-link", "on"], LINK_REFUSED),
    (["rename", "file-link", "renamed.txt", "keep"], LINK_REFUSED),
    (["create", "folder-link", "created"], LINK_REFUSED),
    (["create", "file-link", "created"], FILE_EXISTS),
    (["create", "nowhere-link", "created"], FILE_EXISTS),
    (["remove", "file-link"], None),
    (["remove", "folder-link"], None),
    (["remove", "nowhere-link"], None),
]


@pytest.mark.parametrize("case, error", LINK_CASES, ids=[" ".join(c[:2]) for c, _ in LINK_CASES])
def test_a_link_is_never_used_and_what_it_leads_to_stays(wine, place, case, error):
    for name, target in LINKS.items():
        (place / "held" / name).symlink_to(target)
    target_before = snapshot(place / "target")

    result = folder_tool(wine, case[0], HELD, *case[1:])

    if error is None:
        assert result["ok"], result
    else:
        assert result == {"ok": False, "error": error}
    assert snapshot(place / "target") == target_before
    # The link itself stays, or (removed) goes as a link; nothing else appears.
    held = contents(place / "held")
    for name, target in LINKS.items():
        if not (case[0] == "remove" and case[1] == name and result["removed"]):
            assert held.pop(name) == ("link", target)
    assert held == {}


def test_a_link_is_not_held_as_a_folder_and_reads_as_a_link(wine, place):
    for name, target in LINKS.items():
        (place / "held" / name).symlink_to(target)
    target_before = snapshot(place / "target")

    assert folder_tool(wine, "path", HELD + "\\folder-link") == {"ok": False,
                                                                 "error": LINK_REFUSED}
    for name, directory in (("folder-link", True), ("file-link", False)):
        seen = folder_tool(wine, "inspect", HELD, name)
        assert (seen["ok"], seen["found"], seen["link"], seen["directory"]) == (
            True, True, True, directory), (name, seen)
    assert snapshot(place / "target") == target_before


# --- second names --------------------------------------------------------------------------------

@pytest.fixture
def second_name(place):
    """held/data.txt, whose file has the second name target/other-name.txt."""
    data = place / "held" / "data.txt"
    data.write_bytes(b"original")
    os.link(data, place / "target" / "other-name.txt")
    return data


@pytest.mark.parametrize("case", [["read", "data.txt"], ["append", "data.txt", "appended"],
                                  ["set-read-only", "data.txt", "on"]],
                         ids=lambda case: case[0])
def test_a_file_with_a_second_name_is_neither_read_nor_written(wine, place, second_name, case):
    before = snapshot(place)
    assert folder_tool(wine, case[0], HELD, *case[1:]) == {"ok": False, "error": SECOND_NAME}
    assert snapshot(place) == before
    assert folder_tool(wine, "inspect", HELD, "data.txt")["names"] == 2


def test_removing_a_second_name_leaves_the_other_as_it_was(wine, place, second_name):
    second_name.chmod(0o444)  # read-only: taken off to delete the name, put back for the other

    assert folder_tool(wine, "remove", HELD, "data.txt") == {"ok": True, "removed": True}

    assert not second_name.exists()
    other = place / "target" / "other-name.txt"
    assert other.read_bytes() == b"original"
    assert stat.S_IMODE(other.stat().st_mode) == 0o444


def test_renaming_over_a_second_name_replaces_only_the_name(wine, place, second_name):
    (place / "held" / "new.txt").write_bytes(b"new")

    assert folder_tool(wine, "rename", HELD, "new.txt", "data.txt", "replace") == {"ok": True}

    assert second_name.read_bytes() == b"new"
    assert (place / "target" / "other-name.txt").read_bytes() == b"original"
    assert not (place / "held" / "new.txt").exists()


def test_renaming_over_a_link_replaces_only_the_link(wine, place):
    (place / "held" / "file-link").symlink_to("../target/file.txt")
    (place / "held" / "new.txt").write_bytes(b"new")

    assert folder_tool(wine, "rename", HELD, "new.txt", "file-link", "replace") == {"ok": True}

    assert contents(place / "held") == {"file-link": ("file", b"new")}
    assert (place / "target" / "file.txt").read_bytes() == b"secret"


# --- plain names ---------------------------------------------------------------------------------

@pytest.mark.parametrize("existing", ["file", "read-only file", "folder"])
def test_create_never_opens_an_existing_name(wine, place, existing):
    path = place / "held" / "name"
    if existing == "folder":
        path.mkdir()
    else:
        path.write_bytes(b"there before")
        if existing == "read-only file":
            path.chmod(0o444)
    before = snapshot(place)

    assert folder_tool(wine, "create", HELD, "name", "new") == {"ok": False,
                                                                "error": FILE_EXISTS}
    assert snapshot(place) == before


def test_each_operation_on_plain_names(wine, place):
    held = place / "held"

    def tool(*args):
        return folder_tool(wine, args[0], HELD, *args[1:])

    assert tool("create", "a.txt", "first") == {"ok": True}
    assert tool("read", "a.txt") == {"ok": True, "text": "first"}
    assert tool("append", "a.txt", " second") == {"ok": True, "size": 5}
    assert tool("append", "new.log", "line") == {"ok": True, "size": 0}
    assert (held / "a.txt").read_bytes() == b"first second"
    seen = tool("inspect", "a.txt")
    assert (seen["found"], seen["link"], seen["directory"], seen["names"], seen["size"]) == (
        True, False, False, 1, 12)
    assert tool("inspect", "missing") == {"ok": True, "found": False}

    assert tool("set-read-only", "a.txt", "on") == {"ok": True, "had": False}
    assert (held / "a.txt").stat().st_mode & 0o222 == 0
    assert tool("append", "a.txt", " third") == {"ok": False, "error": ACCESS_DENIED}
    assert tool("inspect", "a.txt")["readOnly"] is True
    assert tool("set-read-only", "a.txt", "off") == {"ok": True, "had": True}
    assert (held / "a.txt").read_bytes() == b"first second"

    assert tool("rename", "a.txt", "new.log", "keep") == {"ok": False, "error": ALREADY_EXISTS}
    assert tool("rename", "a.txt", "b.txt", "keep") == {"ok": True}
    assert tool("rename", "b.txt", "new.log", "replace") == {"ok": True}
    assert contents(held) == {"new.log": ("file", b"first second")}

    (held / "read-only.txt").write_bytes(b"x")
    (held / "read-only.txt").chmod(0o444)
    assert tool("remove", "read-only.txt") == {"ok": True, "removed": True}
    assert tool("remove", "new.log") == {"ok": True, "removed": True}
    assert tool("remove", "new.log") == {"ok": True, "removed": False}
    assert tool("open", "sub", "create") == {"ok": True, "path": HELD + "\\sub"}
    assert tool("remove", "sub") == {"ok": True, "removed": False}
    assert tool("open", "sub", "existing") == {"ok": True, "path": HELD + "\\sub"}
    assert tool("open", "missing", "existing") == {"ok": False, "error": 2}
    assert contents(held) == {"sub": ("folder", None)}
    for bad in ("..", "a\\b", "a:stream"):
        assert tool("create", bad, "x") == {"ok": False, "error": 123}, bad


@pytest.mark.parametrize("given", [HELD, HELD + "\\", "\\\\?\\" + HELD])
def test_the_path_is_read_from_the_handle(wine, place, given):
    assert folder_tool(wine, "path", given) == {"ok": True, "path": HELD}


def test_a_relative_path_is_not_held(wine, place):
    assert folder_tool(wine, "path", "held-folder-test") == {"ok": False, "error": 3}


# --- the folder itself ---------------------------------------------------------------------------

MOVED_CASES = [
    # Wine names what it made by the path the folder had, which now leads
    # through a link: the file is refused before anything is written. Wine
    # removes by that path too, so the empty file stays where it was made.
    (["create", "late.txt", "made late"], {"ok": False, "error": LINK_REFUSED},
     {"a.txt": b"a", "late.txt": b""}),
    # Wine names what it opens by the path the folder had: nothing is done.
    (["rename", "a.txt", "b.txt", "keep"], {"ok": False, "error": LINK_REFUSED}, {"a.txt": b"a"}),
]


@pytest.mark.parametrize("case, result, moved", MOVED_CASES, ids=[c[0] for c, _, _ in MOVED_CASES])
def test_a_held_folder_moved_and_replaced_by_a_link(wine, place, case, result, moved):
    # On Windows nobody can move the folder while it is held; from Linux one can.
    (place / "held" / "a.txt").write_bytes(b"a")
    (place / "target" / "a.txt").write_bytes(b"target's")
    with paused(wine, case[0], HELD, *case[1:]) as (held, go_on):
        assert held == {"held": HELD}
        (place / "held").rename(place / "moved")
        (place / "held").symlink_to("target", target_is_directory=True)
        target_before = snapshot(place / "target")
        assert go_on() == result

    assert contents(place / "moved") == {name: ("file", data) for name, data in moved.items()}
    assert snapshot(place / "target") == target_before


@pytest.mark.parametrize("kind", ["admins", "users"])
def test_protect_succeeds_and_the_handle_still_makes_files(wine, place, kind):
    # Wine keeps no security descriptor of a file: it sets the Unix mode from
    # the DACL and ignores the owner, so only the call and what follows are
    # seen here (the descriptors are the host tests' matter).
    result = folder_tool(wine, "protect", HELD, kind, "after.txt")
    assert result["ok"], result
    assert (place / "held" / "after.txt").read_bytes() == b"after"


def test_a_run_folder_goes_with_its_object(wine, place):
    with paused(wine, "run-folder", HELD) as (made, go_on):
        path = made["held"]
        assert path.startswith(HELD + "\\MoriVane-"), path
        folder = linux_path(wine, path)
        assert (folder / "program.exe").read_bytes() == b"MZ"
        assert go_on() == {"ok": True, "path": path}

    assert not folder.exists()
    assert snapshot(place / "held") == {}


# --- folders made and moved ----------------------------------------------------------------------

@pytest.mark.parametrize("kind", ["admins", "users"])
def test_a_folder_is_made_new_held_and_listed(wine, place, kind):
    assert folder_tool(wine, "make", HELD, "made", kind) == {"ok": True, "path": HELD + "\\made"}
    assert (place / "held" / "made" / "made.txt").read_bytes() == b"made"
    listed = folder_tool(wine, "list", HELD)
    assert listed == {"ok": True, "names": ["made"]}


@pytest.mark.parametrize("existing", ["folder", "file", "folder-link", "nowhere-link"])
def test_a_folder_is_never_made_over_an_existing_name(wine, place, existing):
    path = place / "held" / "name"
    if existing == "folder":
        path.mkdir()
    elif existing == "file":
        path.write_bytes(b"there before")
    else:
        path.symlink_to("../target/folder" if existing == "folder-link" else "../target/missing")
    before = snapshot(place)

    # A link that Wine shows by name is refused before anything is tried.
    error = LINK_REFUSED if existing == "folder-link" else ALREADY_EXISTS
    assert folder_tool(wine, "make", HELD, "name", "admins") == {"ok": False, "error": error}
    assert snapshot(place) == before


def test_a_folder_is_moved_aside_with_what_it_holds(wine, place):
    (place / "held" / "theirs" / "inside").mkdir(parents=True)
    (place / "held" / "theirs" / "inside" / "data.txt").write_bytes(b"data")

    assert folder_tool(wine, "rename", HELD, "theirs", "theirs.old", "keep") == {"ok": True}

    assert contents(place / "held") == {"theirs.old": ("folder", None),
                                        "theirs.old/inside": ("folder", None),
                                        "theirs.old/inside/data.txt": ("file", b"data")}
    # A link is never moved (what it leads to would be).
    (place / "held" / "folder-link").symlink_to("../target/folder")
    assert folder_tool(wine, "rename", HELD, "folder-link", "moved", "keep") == {
        "ok": False, "error": LINK_REFUSED}
    assert (place / "held" / "folder-link").is_symlink()
