"""Links at the install folders under Wine: a link (here a Unix symbolic
link, which Wine shows as a reparse point owned by the user) at any install
folder, at a temporary's name or at an installed file, or a second name of an
installed file, is never written or read through; what it leads to stays as
it was, and the row says why."""

import json
import os
import shutil

import pytest

from fixtures_install import (APPLICATION, APPLICATION_QUESTION, BACKUP_FAILED, DATABASE,
                              DATABASE_AGAIN_QUESTION, DATABASE_QUESTION, DONE, FILES, OLD,
                              SKIPPED, WAITING, file_rows, finish, new_content, run_install)
from harness import tool_path
from wizard import IDNO, IDYES, Wizard

REFUSED = " はリンクのため、書き込みを中止しました。"
SECOND_NAME = " には別の名前（ハードリンク）があるため、書き込みを中止しました。"
CODE = "LNK001"
PATHS = {"MORIVANE.ico": "/morivane/_Icon/MORIVANE.ico",
         "MORIVANE_Aprication.accdb": "/morivane/_Application/MORIVANE_Aprication.accdb",
         "MORIVANE_Database.accdb": f"/morivane/{CODE}/MORIVANE_Database.accdb"}
KOUJI = "C:\\MORIVANE_KENSETU_A\\KOUJI"
REPLACE_DATABASE = [(APPLICATION_QUESTION, IDNO), (DATABASE_QUESTION, IDYES),
                    (DATABASE_AGAIN_QUESTION, IDYES)]


@pytest.fixture
def target(wine):
    """A folder outside the install tree that links lead to, with a file of
    someone else's in it."""
    folder = wine.drive_c / "link-target"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    (folder / "theirs.txt").write_bytes(b"someone else's file")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def snapshot(folder):
    return {str(p.relative_to(folder)): p.read_bytes() if p.is_file() else None
            for p in sorted(folder.rglob("*"))}


def serve_all(server):
    new = {name: new_content(name, 1000) for name in FILES}
    for name, body in new.items():
        server.write(PATHS[name], body)
    return new


@pytest.mark.parametrize("linked", ["parent", "root"])
def test_nothing_is_written_through_a_link_at_an_install_folder(
        wine, driver, media, processes, install_root, wizard_server, target, linked):
    link = install_root.parent if linked == "parent" else install_root.root
    link.parent.mkdir(parents=True, exist_ok=True)
    link.symlink_to(target, target_is_directory=True)
    before = snapshot(target)
    windows = "C:\\MORIVANE_KENSETU_A" + ("\\KOUJI" if linked == "root" else "")
    # What the system layer reads of it: a link.
    assert json.loads(wine.run(tool_path("tool_link_owner"), [windows]).stdout)["link"]
    serve_all(wizard_server)

    wizard = Wizard.start(wine, driver, media, processes)
    rows = run_install(wizard, CODE)
    assert file_rows(rows) == [windows + REFUSED, WAITING, WAITING]
    assert snapshot(target) == before
    assert [r for r in wizard_server.requests if r.path in PATHS.values()] == []
    finish(wizard)


def test_a_link_at_the_backup_folder_keeps_the_database(
        wine, driver, media, processes, install_root, wizard_server, target):
    install_root.install_old_files()
    install_root.backup_folder.symlink_to(target, target_is_directory=True)
    before = snapshot(target)
    serve_all(wizard_server)

    wizard = Wizard.start(wine, driver, media, processes)
    rows = run_install(wizard, CODE, REPLACE_DATABASE)
    assert file_rows(rows) == [SKIPPED, SKIPPED, BACKUP_FAILED]
    assert install_root.content(DATABASE) == OLD[DATABASE]
    assert snapshot(target) == before
    finish(wizard)


@pytest.mark.parametrize("kind", ["symbolic", "hard"])
def test_a_link_at_a_temporary_name_is_removed_not_written_through(
        wine, driver, media, processes, install_root, wizard_server, target, kind):
    # Planted at the names that temporaries had before they got a random part
    # of the run, and at one such name of an earlier run.
    install_root.root.mkdir(parents=True)
    theirs = target / "theirs.txt"
    planted = [f"~{name}.MoriVane.tmp" for name in FILES] + [
        f"~{DATABASE}.0123456789ABCDEF.MoriVane.tmp"]
    for name in planted:
        temporary = install_root.root / name
        if kind == "symbolic":
            temporary.symlink_to(theirs)
        else:
            os.link(theirs, temporary)
    before = snapshot(target)
    new = serve_all(wizard_server)

    wizard = Wizard.start(wine, driver, media, processes)
    rows = run_install(wizard, CODE)
    assert snapshot(target) == before
    # This run's temporaries have names nobody could plant anything at.
    assert file_rows(rows) == [DONE, DONE, DONE]
    assert {name: install_root.content(name) for name in FILES} == new
    left = sorted(p.name for p in install_root.root.iterdir())
    if kind == "hard":
        # The names go; the file of the other name stays as it was.
        assert left == sorted(FILES)
    else:
        # Wine opens what a link to a file leads to even when asked for the
        # link itself, so the name cannot be removed as a link there (Windows
        # removes it): it stays, in nobody's way.
        assert left == sorted([*FILES, *planted])
        assert all((install_root.root / name).is_symlink() for name in planted)
    finish(wizard)


@pytest.mark.parametrize("kind", ["symbolic", "hard"])
def test_an_installed_database_with_a_link_or_a_second_name_is_not_replaced(
        wine, driver, media, processes, install_root, wizard_server, target, kind):
    install_root.install_old_files()
    theirs = target / "theirs.txt"
    database = install_root.root / DATABASE
    database.unlink()
    if kind == "symbolic":
        database.symlink_to(theirs)
    else:
        os.link(theirs, database)
    before = snapshot(target)
    serve_all(wizard_server)

    wizard = Wizard.start(wine, driver, media, processes)
    # Refused before its questions: only the application's comes.
    rows = run_install(wizard, CODE, [(APPLICATION_QUESTION, IDNO)])
    refusal = file_rows(rows)[2]
    if kind == "hard":
        assert refusal == f"{KOUJI}\\{DATABASE}" + SECOND_NAME
    else:
        assert refusal in (f"{KOUJI}\\{DATABASE}" + REFUSED, f"{KOUJI}\\{DATABASE}" + SECOND_NAME)
    assert snapshot(target) == before
    assert install_root.backups() == []
    finish(wizard)


def test_the_install_folder_swapped_for_a_link_during_a_question_gets_nothing(
        wine, driver, media, processes, install_root, wizard_server, target):
    install_root.install_old_files()
    new = serve_all(wizard_server)
    moved = install_root.parent / "KOUJI-moved"

    def swap(question):
        # On Windows nobody can move the held folder; from Linux one can.
        if question == DATABASE_AGAIN_QUESTION:
            install_root.root.rename(moved)
            install_root.root.symlink_to(target, target_is_directory=True)

    before = snapshot(target)
    wizard = Wizard.start(wine, driver, media, processes)
    rows = run_install(wizard, CODE, REPLACE_DATABASE, before_answer=swap)
    assert snapshot(target) == before
    # Made through the held handle or refused: never at the link's target.
    assert file_rows(rows)[2] in (DONE, BACKUP_FAILED)
    assert (moved / DATABASE).read_bytes() in (new[DATABASE], OLD[DATABASE])
    assert (moved / APPLICATION).read_bytes() == OLD[APPLICATION]
    finish(wizard)


def test_a_plain_folder_reads_as_no_link(wine, install_root):
    install_root.root.mkdir(parents=True)
    for path in ("C:\\MORIVANE_KENSETU_A", KOUJI):
        assert json.loads(wine.run(tool_path("tool_link_owner"), [path]).stdout) == {
            "link": False}
