"""Downloads through the proxy of the PC's Internet settings, through the
wizard under Wine: the harness's CONNECT proxy on 127.0.0.1, the prefix's
settings written as Windows keeps them (without <local> in the bypass list:
it would match localhost, the server's name)."""

import urllib.parse

import pytest

from fixtures_install import (APPLICATION, DATABASE, DONE, FILES, ICON, OLD, finish,
                              file_rows, new_content, run_install)
from fixtures_server import WIZARD_PORT
from harness import wait_for
from internet_settings import InternetSettings
from proxy import ConnectProxy
from wizard import FINISH, Wizard

CODE = "TEST001"
PATHS = {ICON: "/morivane/_Icon/MORIVANE.ico",
         APPLICATION: "/morivane/_Application/MORIVANE_Aprication.accdb",
         DATABASE: f"/morivane/{CODE}/MORIVANE_Database.accdb"}
AUTH_FAILED = "プロキシサーバーの認証に失敗しました。"
CREDENTIAL_CAPTION = "プロキシサーバーの認証"
IDOK, IDCANCEL = 1, 2


@pytest.fixture
def internet_settings(wine):
    settings = InternetSettings(wine)
    settings.clear()
    yield settings
    settings.clear()


@pytest.fixture
def proxy():
    with ConnectProxy() as running:
        yield running


@pytest.fixture
def served(wizard_server):
    files = {ICON: new_content(ICON, 5_000), APPLICATION: new_content(APPLICATION, 400_000),
             DATABASE: new_content(DATABASE, 300_000)}
    for name, body in files.items():
        wizard_server.write(PATHS[name], body)
    return files


@pytest.fixture
def wizard(wine, driver, media, processes, install_root):
    return Wizard.start(wine, driver, media, processes)


def file_requests(server):
    # Wine 8 writes the request line in absolute form inside the tunnel too.
    return [r for r in server.requests if urllib.parse.urlsplit(r.path).path in PATHS.values()]


def test_the_files_come_through_the_static_proxy(wizard, wizard_server, served, proxy,
                                                 internet_settings, install_root):
    internet_settings.set_user(proxy=f"127.0.0.1:{proxy.port}", bypass="*.example.invalid")
    rows = run_install(wizard, CODE)

    assert file_rows(rows) == [DONE, DONE, DONE]
    for name in FILES:
        assert install_root.content(name) == served[name], name
    tunnels = proxy.tunnels()
    assert tunnels and all(t.target == f"localhost:{WIZARD_PORT}" for t in tunnels), tunnels
    # Every request reached the server over a connection the proxy made.
    upstream = {t.upstream_port for t in tunnels}
    assert len(file_requests(wizard_server)) == 6
    # The runtime stage's requests too (its probe tool, which this server lacks).
    assert any(urllib.parse.urlsplit(r.path).path.startswith("/morivane/_Runtime/")
               for r in wizard_server.requests)
    assert all(r.client_port in upstream for r in wizard_server.requests), (
        wizard_server.requests, tunnels)
    finish(wizard)


def test_a_bypassed_server_is_reached_directly(wizard, wizard_server, served, proxy,
                                               internet_settings, install_root):
    internet_settings.set_user(proxy=f"127.0.0.1:{proxy.port}", bypass="*.corp.invalid;LOCALHOST")
    rows = run_install(wizard, CODE)

    assert file_rows(rows) == [DONE, DONE, DONE]
    assert proxy.connects == []
    assert len(file_requests(wizard_server)) == 6
    finish(wizard)


def test_a_proxy_that_is_down_shows_its_text(wizard, wizard_server, served, internet_settings,
                                             install_root):
    with ConnectProxy() as gone:
        port = gone.port
    internet_settings.set_user(proxy=f"127.0.0.1:{port}")
    rows = run_install(wizard, CODE)

    text = f"プロキシサーバー 127.0.0.1:{port} に接続できませんでした。"
    # A failed download ends the file stage.
    assert file_rows(rows)[0] == text
    assert file_requests(wizard_server) == []
    finish(wizard)


def credential_dialog(wizard, timeout=120):
    box = wizard.driver.message_box(wizard.pid, timeout)
    assert box["caption"] == CREDENTIAL_CAPTION, box
    assert box["owner"] == wizard.hwnd, box
    return box


def type_credentials(wizard, box, user, password):
    controls = wizard.driver.controls(box["hwnd"])
    edits = [c for c in controls if c["class"].lower() == "edit" and c["visible"]]
    assert len(edits) >= 2, controls
    wizard.driver.set_text(edits[0]["hwnd"], user)
    wizard.driver.set_text(edits[-1]["hwnd"], password)


def test_basic_authentication_answered_in_the_dialog_installs(
        wizard, wizard_server, served, internet_settings, install_root, display, screenshots):
    with ConnectProxy(credentials=("taro", "pass-word")) as proxy:
        internet_settings.set_user(proxy=f"127.0.0.1:{proxy.port}")
        wizard.start_install(CODE)
        box = credential_dialog(wizard)
        texts = [c["text"] for c in wizard.driver.controls(box["hwnd"])]
        assert (f"プロキシサーバー 127.0.0.1:{proxy.port} のユーザー名とパスワードを入力してください。"
                in texts), texts
        display.screenshot(screenshots / "proxy-credentials.png")
        type_credentials(wizard, box, "taro", "pass-word")
        wizard.answer(box, IDOK)
        wizard.wait_finished(180)
        rows = wizard.status_rows()
        assert file_rows(rows) == [DONE, DONE, DONE]
        for name in FILES:
            assert install_root.content(name) == served[name], name
        # Asked once for the whole installation.
        assert wizard.driver.message_box_now(wizard.pid) is None
        assert proxy.tunnels()
    finish(wizard)


def test_cancelled_the_rows_tell_and_installed_files_stay(
        wizard, wizard_server, served, internet_settings, install_root):
    # An earlier installation's application and database; the icon is missing,
    # so the first download (and the dialog) comes before any question.
    install_root.install_old_files()
    (install_root.root / ICON).unlink()
    with ConnectProxy(credentials=("taro", "pass-word")) as proxy:
        internet_settings.set_user(proxy=f"127.0.0.1:{proxy.port}")
        wizard.start_install(CODE)
        dialogs = 0

        def box_or_end():
            box = wizard.driver.message_box_now(wizard.pid)
            if box:
                return box
            done = wizard.find("Button", FINISH)
            return "end" if done and done["visible"] else None

        while (box := wait_for(box_or_end, 180, 0.1, "a box or the end")) != "end":
            if box["caption"] == CREDENTIAL_CAPTION:
                dialogs += 1
                wizard.answer(box, IDCANCEL)
            else:  # the overwrite questions: Yes
                wizard.answer(box, 6)
        rows = wizard.status_rows()
        assert file_rows(rows)[0] == AUTH_FAILED
        assert dialogs == 1
        assert proxy.tunnels() == []
    for name in (APPLICATION, DATABASE):
        assert install_root.content(name) == OLD[name], name
    assert file_requests(wizard_server) == []
    finish(wizard)
