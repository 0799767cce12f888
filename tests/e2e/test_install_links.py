"""Links at the install folders under Wine: a link that a user made (here a
Unix symbolic link, which Wine shows as a reparse point owned by the user)
is never written through; the Icon row says why."""

import json
import shutil

from fixtures_install import FILES, WAITING, file_rows, finish, new_content, run_install
from harness import tool_path
from wizard import Wizard

REFUSED = " は管理者以外が所有するリンクのため、書き込みを中止しました。"
TRUSTED_OWNERS = ("S-1-5-32-544", "S-1-5-18")
PATHS = {"MORIVANE.ico": "/morivane/_Icon/MORIVANE.ico",
         "MORIVANE_Aprication.accdb": "/morivane/_Application/MORIVANE_Aprication.accdb",
         "MORIVANE_Database.accdb": "/morivane/LNK001/MORIVANE_Database.accdb"}


def test_nothing_is_written_through_a_users_link_at_the_install_root(
        wine, driver, media, processes, install_root, wizard_server):
    target = wine.drive_c / "link-target"
    shutil.rmtree(target, ignore_errors=True)
    target.mkdir()
    install_root.parent.symlink_to(target, target_is_directory=True)
    try:
        # What the system layer reads of it: a link, and its owner.
        seen = json.loads(wine.run(tool_path("tool_link_owner"),
                                   ["C:\\MORIVANE_KENSETU_A"]).stdout)
        assert seen["link"] and seen["owner"] not in TRUSTED_OWNERS, seen
        for name in FILES:
            wizard_server.write(PATHS[name], new_content(name, 1000))

        wizard = Wizard.start(wine, driver, media, processes)
        rows = run_install(wizard, "LNK001")
        assert file_rows(rows) == ["C:\\MORIVANE_KENSETU_A" + REFUSED, WAITING, WAITING]
        assert list(target.iterdir()) == []
        assert [r for r in wizard_server.requests if r.path in PATHS.values()] == []
        finish(wizard)
    finally:
        install_root.reset()
        shutil.rmtree(target, ignore_errors=True)


def test_a_plain_folder_reads_as_no_link(wine, install_root):
    install_root.root.mkdir(parents=True)
    for path in ("C:\\MORIVANE_KENSETU_A", "C:\\MORIVANE_KENSETU_A\\KOUJI"):
        assert json.loads(wine.run(tool_path("tool_link_owner"), [path]).stdout) == {
            "link": False}
