"""Downloads through the proxy of the PC's Internet settings, through the
wizard under Wine: the harness's CONNECT proxy on 127.0.0.1, the prefix's
settings written as Windows keeps them (without <local> in the bypass list:
it would match localhost, the server's name)."""

import urllib.parse

import pytest

from fixtures_install import (APPLICATION, DATABASE, DONE, FILES, ICON, LOG, OLD, WAITING,
                              file_rows, finish, new_content, run_install)
from fixtures_server import WIZARD_PORT
from internet_settings import InternetSettings
from proxy import ConnectProxy
from wizard import Wizard

CODE = "TEST001"
PATHS = {ICON: "/morivane/_Icon/MORIVANE.ico",
         APPLICATION: "/morivane/_Application/MORIVANE_Aprication.accdb",
         DATABASE: f"/morivane/{CODE}/MORIVANE_Database.accdb"}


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
                                             install_root, display, screenshots):
    with ConnectProxy() as gone:
        port = gone.port
    internet_settings.set_user(proxy=f"127.0.0.1:{port}")
    rows = run_install(wizard, CODE)

    text = f"プロキシサーバー 127.0.0.1:{port} に接続できませんでした。"
    display.screenshot(screenshots / "proxy-unreachable.png")
    # A failed download ends the file stage.
    assert file_rows(rows)[0] == text
    assert file_requests(wizard_server) == []
    finish(wizard)


# Wine 8's WinHTTP reads the proxy's answer to CONNECT but never looks at its
# status: after a 407 it goes on to the TLS handshake, which fails. So the
# credential dialog and its Cancel cannot be reached here (the host tests hold
# that flow, test_proxy_credentials.py the dialog itself); what Wine shows is the secure channel's text, the proxy named in
# the log.
WINE_AFTER_407 = "サーバーとの安全な接続 (TLS 1.2) を確立できませんでした。 (12157)"


def test_a_proxy_that_wants_a_password_ends_the_file_stage_and_keeps_installed_files(
        wizard, wizard_server, served, internet_settings, install_root, data_folder,
        display, screenshots):
    # An earlier installation's application and database; the icon is
    # missing, so the first download comes before any question.
    install_root.install_old_files()
    (install_root.root / ICON).unlink()
    with ConnectProxy(credentials=("taro", "pass-word")) as proxy:
        internet_settings.set_user(proxy=f"127.0.0.1:{proxy.port}")
        rows = run_install(wizard, CODE)
        display.screenshot(screenshots / "proxy-407-under-wine.png")
        assert file_rows(rows) == [WINE_AFTER_407, WAITING, WAITING]
        # Every CONNECT (the runtime stage's too) answered 407, no credentials sent.
        assert proxy.connects and all((c.status, c.authorization) == (407, None)
                                      for c in proxy.connects), proxy.connects
        assert proxy.tunnels() == []
    assert wizard.driver.message_box_now(wizard.pid) is None
    for name in (APPLICATION, DATABASE):
        assert install_root.content(name) == OLD[name], name
    assert install_root.content(ICON) is None
    assert file_requests(wizard_server) == []
    icon_url = f"https://localhost:{WIZARD_PORT}{PATHS[ICON]}"
    steps = log_steps(data_folder)
    assert f"route HEAD {icon_url}: through 127.0.0.1:{proxy.port} (static)" in steps, steps
    assert any(s.startswith(f"HEAD {icon_url}: error: {WINE_AFTER_407} (") for s in steps), steps
    assert any(s.startswith("proxy settings of ") and f"proxy 127.0.0.1:{proxy.port}" in s
               for s in steps), steps
    finish(wizard)


def log_steps(data_folder) -> list[str]:
    """The installation log's step texts, without their time stamps."""
    text = (data_folder / LOG).read_bytes().decode("utf-8-sig")
    return [line.split(" ", 2)[2] for line in text.split("\r\n")[1:] if line]
