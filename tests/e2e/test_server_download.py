"""The server download of the three application files, through the wizard
under Wine, against the test download server on the address the programs are
built with."""

import time

import pytest

from fixtures_install import (APPLICATION, DATABASE, DONE, FILES, ICON, SECOND_RUNS, WAITING,
                              check_second_run, file_rows, finish, new_content,
                              prepare_second_run, run_install)
from wizard import Wizard

CODE = "TEST001"

# The server path of each file, for an account code already in URL form.
ICON_PATH = "/morivane/_Icon/MORIVANE.ico"
APPLICATION_PATH = "/morivane/_Application/MORIVANE_Aprication.accdb"


def database_path(encoded_code: str) -> str:
    return f"/morivane/{encoded_code}/MORIVANE_Database.accdb"


@pytest.fixture
def wizard(wine, driver, media, processes, install_root):
    """The installer in a folder without `Data`: server download mode."""
    assert not (media / "Data").exists()
    return Wizard.start(wine, driver, media, processes)


@pytest.fixture
def served(wizard_server):
    """The three files on the server, for the account code CODE."""
    files = {ICON: new_content(ICON, 5_000), APPLICATION: new_content(APPLICATION, 400_000),
             DATABASE: new_content(DATABASE, 300_000)}
    wizard_server.write(ICON_PATH, files[ICON])
    wizard_server.write(APPLICATION_PATH, files[APPLICATION])
    wizard_server.write(database_path(CODE), files[DATABASE])
    return files


def methods(server, path):
    return [r.method for r in server.requests_for(path)]


def test_a_fresh_machine_gets_the_three_files(wizard, wizard_server, served, install_root,
                                              display, screenshots):
    rows = run_install(wizard, CODE)

    assert file_rows(rows) == [DONE, DONE, DONE]
    for name in FILES:
        assert install_root.content(name) == served[name], name
    assert install_root.backups() == []
    # Each file: a HEAD, then a GET; in the order icon, application, database.
    file_paths = [ICON_PATH, APPLICATION_PATH, database_path(CODE)]
    assert [(r.method, r.path) for r in wizard_server.requests if r.path in file_paths] == [
        (method, path) for path in file_paths for method in ("HEAD", "GET")]
    display.screenshot(screenshots / "install-server-finished.png")
    finish(wizard)


@pytest.mark.parametrize("case", SECOND_RUNS, ids=[c.id for c in SECOND_RUNS])
def test_a_second_run(case, wizard, wizard_server, served, install_root, display, screenshots):
    prepare_second_run(install_root, case)

    before = time.time()
    rows = run_install(wizard, CODE, case.answers)
    after = time.time()

    check_second_run(install_root, case, rows, served, before, after)
    # Only a file that is replaced is asked of the server.
    assert methods(wizard_server, ICON_PATH) == []
    for name, path in ((APPLICATION, APPLICATION_PATH), (DATABASE, database_path(CODE))):
        assert methods(wizard_server, path) == (["HEAD", "GET"] if name in case.replaced else [])
    display.screenshot(screenshots / f"install-server-second-run-{case.id}.png")
    finish(wizard)


def test_a_failed_write_shows_the_systems_text_in_japanese(wizard, wizard_server, served,
                                                          install_root):
    """The icon's name is taken by a folder, so the file cannot be written: the
    row shows the system's own words for it, as a Japanese Windows gives them,
    on one line."""
    (install_root.root / ICON).mkdir(parents=True)
    rows = run_install(wizard, CODE)
    assert file_rows(rows)[0] == "アクセスが拒否されました。"
    assert (install_root.root / ICON).is_dir()
    finish(wizard)


def test_an_unknown_account_code_shows_the_servers_status_line(wizard, wizard_server, served,
                                                               install_root):
    rows = run_install(wizard, "NOSUCHCODE")

    assert file_rows(rows) == [DONE, DONE, "HTTP/1.1 404 Not Found"]
    assert install_root.content(ICON) == served[ICON]
    assert install_root.content(APPLICATION) == served[APPLICATION]
    assert install_root.content(DATABASE) is None
    finish(wizard)


def test_an_unreachable_server_stops_at_the_icon(wizard, install_root, display, screenshots):
    # Nothing listens on the programs' server port in this test.
    rows = run_install(wizard, CODE)

    icon, application, database = file_rows(rows)
    assert icon.endswith("(12029)"), icon  # ERROR_WINHTTP_CANNOT_CONNECT
    assert not icon.endswith(("\r", "\n"))
    assert (application, database) == (WAITING, WAITING)
    # Both install folders were made; no file was left.
    assert install_root.root.is_dir()
    assert sorted(p.name for p in install_root.root.iterdir()) == []
    display.screenshot(screenshots / "install-server-unreachable.png")
    finish(wizard)


# Account codes that a URL path cannot hold as they are, and the one segment
# each must become.
ACCOUNT_CODES = [
    ("a/b", "a%2Fb"),
    ("..", "%2E%2E"),
    ("?x", "%3Fx"),
    ("#x", "%23x"),
    ("%41", "%2541"),
    ("日本語", "%E6%97%A5%E6%9C%AC%E8%AA%9E"),
    (" x ", "%20x%20"),
]


@pytest.mark.parametrize("code,segment", ACCOUNT_CODES, ids=[s for _, s in ACCOUNT_CODES])
def test_the_account_code_is_one_path_segment(code, segment, wizard, wizard_server, served,
                                              install_root):
    path = database_path(segment)
    # Answered only on the exact request path, as it stands in the request line.
    database = new_content(segment, 1_000)
    wizard_server.behave(path, "content", body=database)

    rows = run_install(wizard, code)

    database_requests = [r for r in wizard_server.requests
                         if r.path not in (ICON_PATH, APPLICATION_PATH)
                         and not r.path.startswith("/morivane/_Runtime/")]
    assert [(r.method, r.path) for r in database_requests] == [("HEAD", path), ("GET", path)]
    assert file_rows(rows) == [DONE, DONE, DONE]
    assert install_root.content(DATABASE) == database
    finish(wizard)
