"""The desktop shortcut that a finished installer run leaves under Wine."""

import json
import re
import socket
import threading

import pytest

from driver import Driver
from harness import PROGRAMS, REPO, TOOLS, wait_for
from wizard import CANCEL, IDYES, Wizard

SHORTCUT = "工事台帳作成システム【MORIVane】.lnk"
READLINK_EXE = TOOLS / "tool_readlink.exe"

EXPECTED_LINK = {
    "target": "C:\\MORIVANE_KENSETU_A\\KOUJI\\MORIVANE_Aprication.accdb",
    "arguments": "/runtime",
    "workingDirectory": "C:\\MORIVANE_KENSETU_A\\KOUJI\\",
    "iconPath": "C:\\MORIVANE_KENSETU_A\\KOUJI\\MORIVANE.ico",
    "iconIndex": 0,
    # Not set by the installer: the shell's defaults.
    "description": "",
    "showCommand": 1,
    "hotkey": 0,
}


def shortcut_path(wine):
    return wine.drive_c / "users" / "Public" / "Desktop" / SHORTCUT


def read_link(wine, path):
    result = wine.run(READLINK_EXE, [wine.windows_path(path)])
    return json.loads(result.stdout)


def media_with_data(folder, code):
    """Local media: the icon and the account's two files under Data."""
    data = folder / "Data"
    (data / code).mkdir(parents=True)
    (data / "MORIVANE.ico").write_bytes(b"icon")
    (data / code / "MORIVANE_Aprication.accdb").write_bytes(b"application")
    (data / code / "MORIVANE_Database.accdb").write_bytes(b"database")


def finish(wizard):
    wizard.wait_finished()
    # The completion handler ran to its end without a box of its own.
    assert wizard.driver.message_box_now(wizard.pid) is None
    wizard.click("完了")
    assert wizard.wait_exit() == 0


@pytest.fixture
def machine(clean_wine):
    """A prefix of the test's own: the shortcut is machine-wide."""
    return clean_wine, Driver(clean_wine)


def test_finished_run_leaves_the_shortcut_on_the_all_users_desktop(machine, media, processes):
    wine, driver = machine
    media_with_data(media, "TEST001")
    link = shortcut_path(wine)
    assert not link.exists()

    wizard = Wizard.start(wine, driver, media, processes)
    wizard.start_install("TEST001")
    finish(wizard)

    assert link.is_file()
    assert read_link(wine, link) == EXPECTED_LINK


def test_an_existing_file_of_that_name_is_left_byte_for_byte(machine, media, processes):
    wine, driver = machine
    link = shortcut_path(wine)
    link.parent.mkdir(parents=True, exist_ok=True)
    foreign = b"not a shortcut at all \x00\xff" * 10
    link.write_bytes(foreign)

    wizard = Wizard.start(wine, driver, media, processes)
    wizard.start_install()
    finish(wizard)

    assert link.read_bytes() == foreign


def server_address():
    """The download server's host and port that the programs under test were built with."""
    cache = (PROGRAMS / "CMakeCache.txt").read_text()
    match = re.search(r"^MORIVANE_SERVER:STRING=https://([^:/\s]+):(\d+)$", cache, re.M)
    return match.group(1), int(match.group(2))


class StallingServer:
    """Accepts connections and answers nothing until released, then drops them:
    a download that hangs until the test lets it fail."""

    def __init__(self, host, port):
        self.listener = socket.create_server((host, port))
        self.connections = []
        self.released = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            if self.released.is_set():
                connection.close()
            else:
                self.connections.append(connection)

    def release(self):
        self.released.set()
        for connection in self.connections:
            connection.close()

    def close(self):
        self.release()
        # Closing alone leaves the thread in accept() holding the socket, which
        # then listens on the port with no owner until the next connection.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        self.thread.join(timeout=30)
        assert not self.thread.is_alive(), "the stalling server's thread did not end"


# Only a real HTTP client connects: without it every download fails at once and
# the run cannot be caught in the middle.
@pytest.mark.skipif(not (REPO / "net" / "win32" / "WinHttpClient.h").exists(),
                    reason="the installer has no HTTP client in this build")
def test_a_run_stopped_during_the_download_writes_no_shortcut(machine, media, processes):
    wine, driver = machine
    server = StallingServer(*server_address())
    try:
        wizard = Wizard.start(wine, driver, media, processes)
        wizard.start_install()
        wait_for(lambda: server.connections, timeout=60, message="a download to begin")

        wizard.click(CANCEL)
        box = wizard.box()
        assert box["caption"] == "確認"
        wizard.answer(box, IDYES)
        # The stop request is set; the hanging download may fail now.
        server.release()
        assert wizard.wait_exit(timeout=120) == 0
    finally:
        server.close()

    assert not shortcut_path(wine).exists()
