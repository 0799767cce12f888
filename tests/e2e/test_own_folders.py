"""Install folders that someone else made, under Wine: a C:\\MORIVANE_KENSETU_A
whose owner the installer does not trust is moved aside to
MORIVANE_KENSETU_A.<yyyymmddhhmmss>.old and made anew, and the user's database
in it comes along as a copy.

Wine keeps no owner of its own: a file of the Unix user that runs Wine reads
as owned by the prefix's user, whom the test build trusts (its
MORIVANE_TRUSTED_OWNERS), and a file of any other Unix user as owned by
another SID, which no build trusts. Which owners count is the host tests'
matter; here the move aside and the copy run for real."""

import json
import os
import re

from fixtures_install import (APPLICATION, DATABASE, DATABASE_QUESTION, DONE, FILES, ICON, OLD,
                              SKIPPED, file_rows, finish, new_content, run_install)
from harness import PROGRAMS, tool_path
from wizard import IDNO, Wizard

CODE = "OWN001"
PATHS = {ICON: "/morivane/_Icon/MORIVANE.ico",
         APPLICATION: "/morivane/_Application/MORIVANE_Aprication.accdb",
         DATABASE: f"/morivane/{CODE}/MORIVANE_Database.accdb"}
NOBODY = 65534


def owner(wine, windows_path: str) -> str:
    result = json.loads(wine.run(tool_path("tool_folder"), ["owner", windows_path]).stdout)
    assert result["ok"], result
    return result["owner"]


def trusted_setting() -> list[str]:
    cache = (PROGRAMS / "CMakeCache.txt").read_text()
    (value,) = re.findall(r"^MORIVANE_TRUSTED_OWNERS:STRING=(.*)$", cache, re.MULTILINE)
    return value.split(",") if value else []


def test_the_test_build_trusts_the_prefix_user_and_no_other_owner(wine, install_root):
    install_root.root.mkdir(parents=True)
    os.chown(install_root.root, NOBODY, NOBODY)
    assert owner(wine, "C:\\MORIVANE_KENSETU_A") in trusted_setting()
    assert owner(wine, "C:\\MORIVANE_KENSETU_A\\KOUJI") not in trusted_setting()


def test_a_folder_of_another_owner_is_moved_aside_and_the_database_carried_over(
        wine, driver, media, processes, install_root, wizard_server):
    install_root.install_old_files()
    os.chown(install_root.parent, NOBODY, NOBODY)
    new = {name: new_content(name, 1000) for name in FILES}
    for name, body in new.items():
        wizard_server.write(PATHS[name], body)

    wizard = Wizard.start(wine, driver, media, processes)
    # The application is no longer there to be asked about; the database is.
    rows = run_install(wizard, CODE, [(DATABASE_QUESTION, IDNO)])

    assert file_rows(rows) == [DONE, DONE, SKIPPED]
    (aside,) = install_root.parent.parent.glob("MORIVANE_KENSETU_A.*.old")
    assert re.fullmatch(r"MORIVANE_KENSETU_A\.\d{14}\.old", aside.name), aside.name
    # Moved, not changed: the earlier folder keeps all it held.
    assert {p.name: p.read_bytes() for p in (aside / "KOUJI").iterdir()} == OLD
    assert install_root.content(DATABASE) == OLD[DATABASE]
    assert install_root.content(ICON) == new[ICON]
    assert install_root.content(APPLICATION) == new[APPLICATION]
    assert install_root.parent.stat().st_uid == os.getuid()
    finish(wizard)
