"""The local media copy of the three application files, through the wizard
under Wine: the installer runs in a media folder that holds `Data`."""

import time

import pytest

from fixtures_install import (APPLICATION, DATABASE, DONE, FILES, ICON, SECOND_RUNS,
                              SOURCE_MISSING, check_second_run, file_rows, finish, new_content,
                              prepare_second_run, run_install)
from wizard import Wizard

CODE = "TEST001"
LOCAL_MEDIA_TEXT = "MORIVaneのデータおよびランタイムをインストールします。"
SERVER_PATHS = ("/morivane/_Icon/MORIVANE.ico", "/morivane/_Application/MORIVANE_Aprication.accdb",
                f"/morivane/{CODE}/MORIVANE_Database.accdb")


@pytest.fixture
def data(media):
    """The media's `Data` folder with the three files for CODE."""
    folder = media / "Data"
    (folder / CODE).mkdir(parents=True)
    files = {ICON: new_content(ICON, 5_000), APPLICATION: new_content(APPLICATION, 400_000),
             DATABASE: new_content(DATABASE, 300_000)}
    (folder / ICON).write_bytes(files[ICON])
    for name in (APPLICATION, DATABASE):
        (folder / CODE / name).write_bytes(files[name])
    return files


@pytest.fixture
def server(wizard_server):
    """The download server on the programs' address, holding the same files
    under other contents: any request for them would show in its log."""
    for path in SERVER_PATHS:
        wizard_server.write(path, b"from the server")
    return wizard_server


def start(wine, driver, media, processes):
    return Wizard.start(wine, driver, media, processes)


def assert_no_request(server):
    assert [r.path for r in server.requests if r.path in SERVER_PATHS] == []


def test_a_fresh_machine_gets_the_three_files(wine, driver, media, processes, data, server,
                                              install_root, display, screenshots):
    wizard = start(wine, driver, media, processes)
    assert wizard.find("Static", LOCAL_MEDIA_TEXT) is not None

    rows = run_install(wizard, CODE)

    assert wizard.find("Static", LOCAL_MEDIA_TEXT)["visible"]
    assert file_rows(rows) == [DONE, DONE, DONE]
    for name in FILES:
        assert install_root.content(name) == data[name], name
    assert install_root.backups() == []
    assert_no_request(server)
    display.screenshot(screenshots / "install-media-finished.png")
    finish(wizard)


def test_media_without_the_account_codes_folder(wine, driver, media, processes, data, server,
                                                install_root):
    wizard = start(wine, driver, media, processes)
    rows = run_install(wizard, "OTHER")

    assert file_rows(rows) == [DONE, SOURCE_MISSING, SOURCE_MISSING]
    assert install_root.content(ICON) == data[ICON]
    assert install_root.content(APPLICATION) is None
    assert install_root.content(DATABASE) is None
    assert_no_request(server)
    finish(wizard)


def test_media_without_the_icon_still_copies_the_rest(wine, driver, media, processes, data,
                                                      server, install_root):
    (media / "Data" / ICON).unlink()
    wizard = start(wine, driver, media, processes)
    rows = run_install(wizard, CODE)

    assert file_rows(rows) == [SOURCE_MISSING, DONE, DONE]
    assert install_root.content(ICON) is None
    assert install_root.content(APPLICATION) == data[APPLICATION]
    assert install_root.content(DATABASE) == data[DATABASE]
    assert_no_request(server)
    finish(wizard)


@pytest.mark.parametrize("case", SECOND_RUNS, ids=[c.id for c in SECOND_RUNS])
def test_a_second_run(case, wine, driver, media, processes, data, server, install_root):
    prepare_second_run(install_root, case)
    wizard = start(wine, driver, media, processes)

    before = time.time()
    rows = run_install(wizard, CODE, case.answers)
    after = time.time()

    check_second_run(install_root, case, rows, data, before, after)
    assert_no_request(server)
    finish(wizard)
