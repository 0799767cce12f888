"""MoriVaneAutoRun under Wine: it starts the installer of its current
directory, lives as long as the installer does and stays off the desktop."""

import json
import shutil
import subprocess

import pytest

from fixtures_server import start_in
from harness import AUTORUN_EXE, TOOLS, wait_for
from wizard import CANCEL, IDOK, IDYES, Wizard, CAPTION as WIZARD_CAPTION

CAPTION = "MORIVaneインストール"
WS_EX_TOOLWINDOW = 0x00000080
WS_EX_APPWINDOW = 0x00040000
# The class of the UI layer's hidden application window.
APPLICATION_CLASS = "MoriVaneApplication"


def top_level_windows(wine, pid):
    result = wine.run(TOOLS / "tool_windows.exe", [pid])
    return [json.loads(line) for line in result.stdout.splitlines() if line.strip()]


@pytest.fixture
def launcher(tmp_path):
    """The launcher in a folder of its own, so only the current directory can
    lead it to the installer."""
    folder = tmp_path / "launcher"
    folder.mkdir()
    shutil.copy(AUTORUN_EXE, folder / AUTORUN_EXE.name)
    return folder / AUTORUN_EXE.name


def test_starts_the_media_installer_and_ends_after_it(wine, driver, media, launcher, processes):
    licence = "第1条　ランチャーから起動されたインストーラーの使用許諾。"
    (media / "使用許諾契約書.txt").write_bytes(b"\xef\xbb\xbf" + licence.encode("utf-8"))

    process = wine.start(launcher, cwd=media)
    processes.append(process)
    form = driver.wait_window(WIZARD_CAPTION, timeout=60, last_class="msctls_progress32")
    wizard = Wizard(wine, driver, None, form)
    # Run in the media folder: its licence text is the one shown.
    assert wizard.memo()["text"] == licence

    window = driver.wait_window(CAPTION)
    assert window["pid"] != wizard.pid
    # Off the 1024-pixel-wide virtual screen, with a taskbar button of its own.
    assert window["left"] == 1024 and window["top"] == 0
    assert window["exStyle"] & WS_EX_TOOLWINDOW and window["exStyle"] & WS_EX_APPWINDOW
    # Its application window is hidden and a tool window: no second taskbar button.
    others = [w for w in top_level_windows(wine, window["pid"]) if w["hwnd"] != window["hwnd"]]
    assert not [w for w in others if w["visible"]]
    application = [w for w in others if w["class"] == APPLICATION_CLASS]
    assert len(application) == 1 and application[0]["exStyle"] & WS_EX_TOOLWINDOW
    assert process.poll() is None

    wizard.click(CANCEL)
    wizard.answer(wizard.box(), IDYES)
    wait_for(lambda: process.poll() is not None, timeout=60, message="the launcher to end")
    assert process.returncode == 0
    # The installer has ended too: its window is gone.
    assert driver.call("wait-window", WIZARD_CAPTION, 0, check=False)[0].get("error")


def test_without_the_installer_it_ends_at_once(wine, driver, tmp_path, launcher, processes):
    empty = tmp_path / "empty"
    empty.mkdir()
    process = wine.start(launcher, cwd=empty)
    processes.append(process)

    shell_boxes = []

    def ended_or_shell_box():
        if process.poll() is not None:
            return True
        # The shell reports the missing file itself (Wine does), in a box owned
        # by the launcher's window; the launcher shows nothing of its own.
        window = driver.call("wait-window", CAPTION, 0, check=False)[0]
        if "pid" in window:
            box = driver.message_box_now(window["pid"])
            if box and box["owner"] == window["hwnd"] and box["hwnd"] not in shell_boxes:
                shell_boxes.append(box["hwnd"])
                driver.press(box["hwnd"], IDOK)
        return False

    wait_for(ended_or_shell_box, timeout=60, message="the launcher to end")
    assert process.returncode == 0
    assert len(shell_boxes) <= 1


APP_PATHS = r"HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\MoriVaneInstaller.exe"


@pytest.mark.parametrize("route", ["PATH", "App Paths"])
def test_an_installer_that_only_the_shells_search_finds_is_never_started(
        wine, driver, tmp_path, launcher, processes, route):
    """A MoriVaneInstaller.exe elsewhere (on PATH, or registered under App
    Paths) is what the shell finds for the bare name when the current
    directory has none; the launcher names the current directory's file."""
    elsewhere = wine.drive_c / "search-test" / route.replace(" ", "_")
    shutil.rmtree(elsewhere, ignore_errors=True)
    elsewhere.mkdir(parents=True)
    other = elsewhere / "MoriVaneInstaller.exe"
    # A stand-in that records its runs in C:\standin-records\installer-runs.txt.
    shutil.copyfile(TOOLS / "tool_runtime_installer.exe", other)
    runs = wine.drive_c / "standin-records" / "installer-runs.txt"
    runs.unlink(missing_ok=True)
    empty = tmp_path / "empty"
    empty.mkdir()
    env = {}
    if route == "PATH":
        env["WINEPATH"] = wine.windows_path(elsewhere)
    else:
        wine.run("reg", ["add", APP_PATHS, "/ve", "/d", wine.windows_path(other), "/f"])
    try:
        process = start_in(wine, launcher, [], env=env, cwd=empty)
        processes.append(process)

        def ended():
            if process.poll() is not None:
                return True
            # The shell's own box about the missing file, if it shows one.
            found = driver.call("wait-window", CAPTION, 0, check=False)
            if found and "pid" in found[0]:
                box = driver.message_box_now(found[0]["pid"])
                if box and box["owner"] == found[0]["hwnd"]:
                    driver.press(box["hwnd"], IDOK)
            return False

        wait_for(ended, timeout=60, message="the launcher to end")
        assert not runs.exists(), runs.read_text("utf-8")

        # The control: the bare name, as the launcher once started it, does
        # reach the other program, so the test can see a wrong start.
        control = start_in(wine, TOOLS / "tool_shell_start.exe", ["MoriVaneInstaller.exe"],
                           env=env, cwd=empty, stdout=subprocess.PIPE)
        out, _ = control.communicate(timeout=120)
        assert json.loads(out)["started"], out
        first = runs.read_text("utf-8").splitlines()[0].split("\t")[0]
        assert first.lower() == wine.windows_path(other).lower()
    finally:
        if route != "PATH":
            wine.run("reg", ["delete", APP_PATHS, "/f"], check=False)
