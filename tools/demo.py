#!/usr/bin/python3
"""A whole installation under Wine against the local demo download server.

    ./run demo [--fresh] [--headless] [--cd]

The programs are the i686 ones that ship, from build/demo (built by ./run with
the demo server's address); the helper programs (UI driver, stand-ins) are the
64-bit test tools of build/win64. The prefix runs as a Japanese Windows. The
demo prefix build/demo/wineprefix is kept between runs, so a
second run meets the first run's files and shows the overwrite questions;
--fresh starts from a new prefix. With a display (DISPLAY set) the user clicks
through the wizard; without one (or with --headless) the demo walks it on a
virtual display and saves a screenshot of every page and question. With --cd
the media is the image that ./run media makes (build/demo/MoriVane.iso), in
the prefix's CD-ROM drive D:, and the launcher starts from D:\ as AutoPlay
starts it; the drive is gone again when the demo ends.
"""

from __future__ import annotations

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from cd_drive import CdDrive  # noqa: E402
from codesign import SIGNED, CodeSigning  # noqa: E402
from driver import Driver, DriverError  # noqa: E402
from harness import Display, Wine, wait_for  # noqa: E402
from server import DownloadServer, TestPki  # noqa: E402
from wizard import CAPTION, FINISH, IDNO, IDOK, IDYES, ROWS, Wizard  # noqa: E402

DEMO = REPO / "build" / "demo"
PORT = 28444  # the address the demo preset builds into the programs
ACCOUNT_CODE = "DEMO001"
PREFIX = DEMO / "wineprefix"
READY = PREFIX / "morivane-demo-ready"  # the prefix was made and configured to its end
SCREENSHOTS = DEMO / "screenshots"
SERVED = DEMO / "served"
MEDIA = DEMO / "media"
IMAGE = DEMO / "MoriVane.iso"
CD = DEMO / "cd"  # the disc's files while it is in the drive
MAKE_MEDIA = REPO / "tools" / "make_media.sh"
TOOLS = REPO / "build" / "win64" / "tests" / "e2e" / "tools"
CONVERT = "/usr/bin/convert"  # ImageMagick's, not a stand-in on PATH

LICENCE = REPO / "media" / "使用許諾契約書.txt"
ICON = REPO / "installer" / "win32" / "MoriVane.ico"
PROGRAMS = ("MoriVaneAutoRun.exe", "MoriVaneInstaller.exe")
PROBE = "AccessProbe.exe"
RUNTIME_X64 = "AccessRuntime_x64_ja-jp.exe"
RUNTIME_X86 = "AccessRuntime_x86_ja-jp.exe"
SHORTCUT = "工事台帳作成システム【MORIVane】.lnk"
INSTALL_ROOT = "C:\\MORIVANE_KENSETU_A\\KOUJI"

# Final row texts of a successful run: a first run downloads everything; a
# later one may skip or replace what is there, and finds the runtime present.
GOOD_FILE_ROWS = {"完了", "上書き更新", "既にファイルが存在している為、スキップ"}
GOOD_RUNTIME_ROWS = {"完了", "既にインストールされている。"}


class DemoError(Exception):
    pass


def say(text: str) -> None:
    print(f"== {text}", flush=True)


# --- what the server holds -------------------------------------------------------------------------

def sample(what: str) -> bytes:
    return (f"MORIVane sample {what} — not a real Access file.\r\n"
            "This file was made by ./run demo for the demo download server.\r\n").encode("utf-8")


def fill_server_folder(pki: TestPki) -> None:
    """The application files and the signed runtime stand-ins below /morivane."""
    shutil.rmtree(SERVED, ignore_errors=True)
    root = SERVED / "morivane"
    files = {
        "_Icon/MORIVANE.ico": ICON.read_bytes(),
        "_Application/MORIVANE_Aprication.accdb": sample("application file"),
        f"{ACCOUNT_CODE}/MORIVANE_Database.accdb": sample(f"database of account {ACCOUNT_CODE}"),
    }
    for path, body in files.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_bytes(body)
    # Stand-ins for the maker's probe tool and Microsoft's runtime installers,
    # signed under the demo CA as the installer demands of downloaded programs.
    signing = CodeSigning(pki.folder, DEMO / "codesign")
    stand_ins = {PROBE: "tool_probe.exe", RUNTIME_X64: "tool_runtime_installer.exe",
                 RUNTIME_X86: "tool_runtime_installer.exe"}
    for name, tool in stand_ins.items():
        signing.make(TOOLS / tool, root / "_Runtime" / name, SIGNED)


def lay_out_media() -> None:
    """The install media as it would be burnt: the launcher, the installer, the licence."""
    shutil.rmtree(MEDIA, ignore_errors=True)
    MEDIA.mkdir(parents=True)
    for name in PROGRAMS:
        shutil.copy(DEMO / name, MEDIA / name)
    shutil.copy(LICENCE, MEDIA / LICENCE.name)


def make_image() -> None:
    """The media folder and its image, as ./run media makes them, from the
    demo's build (the win32 settings with the demo server's address: nothing
    is built again)."""
    result = subprocess.run(
        [str(MAKE_MEDIA), "--server", f"https://localhost:{PORT}", "--runtime-signer", "codesign",
         "--probe-signer", "codesign", "--build", str(DEMO), "--out", str(MEDIA), "--iso",
         str(IMAGE)], capture_output=True, text=True, timeout=1800)
    if result.returncode != 0:
        raise DemoError(f"tools/make_media.sh failed: {result.stdout}{result.stderr}")


# --- the prefix ---------------------------------------------------------------------------------

def temp_folder(wine: Wine) -> Path:
    users = [u for u in (wine.drive_c / "users").iterdir()
             if u.name != "Public" and (u / "Temp").is_dir()]
    if len(users) != 1:
        raise DemoError(f"cannot tell the prefix's user from {[u.name for u in users]}")
    return users[0] / "Temp"


def prepare_prefix(wine: Wine, fresh: bool) -> bool:
    """Makes the demo prefix unless a ready one is kept; True when it is new."""
    # A prefix made before 32-bit Wine was installed cannot run the programs.
    wow64 = (PREFIX / "drive_c" / "windows" / "syswow64").is_dir()
    if READY.exists() and wow64 and not fresh:
        return False
    say("making the demo Wine prefix (once; ./run demo --fresh makes it anew)")
    wine.create()
    READY.write_text("the demo prefix, configured\n")
    return True


def set_up_machine(wine: Wine, pki: TestPki) -> None:
    """What the demo needs of the prefix; every run, as the CA may have been made anew."""
    wine.run(TOOLS / "tool_trust_ca.exe", ["add", wine.windows_path(pki.ca_der)])
    # The stand-in runtime installer "installs" Access only where it is told to.
    markers = temp_folder(wine) / "MoriVane"
    markers.mkdir(parents=True, exist_ok=True)
    (markers / f"works-{RUNTIME_X64}").write_bytes(b"")


def set_window_manager_mode(wine: Wine, managed: bool) -> None:
    """A real desktop's window manager should manage the windows; on Xvfb none runs."""
    wine.run("reg", ["add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d",
                     "Y" if managed else "N", "/f"])


# --- screenshots ---------------------------------------------------------------------------------

class Camera:
    """Numbered screenshots of the wizard window (and of a box over it)."""

    def __init__(self, display: Display, driver: Driver):
        self.display = display
        self.driver = driver
        self.count = 0
        self.taken: list[Path] = []
        shutil.rmtree(SCREENSHOTS, ignore_errors=True)
        SCREENSHOTS.mkdir(parents=True)

    def _rect(self, hwnd: int) -> tuple[int, int, int, int]:
        window = self.driver.window(hwnd)
        return (window["left"], window["top"], window["left"] + window["width"],
                window["top"] + window["height"])

    def shoot(self, name: str, *hwnds: int) -> Path:
        self.count += 1
        path = SCREENSHOTS / f"{self.count:02d}-{name}.png"
        self.display.screenshot(path)
        rects = [self._rect(h) for h in hwnds]
        if rects:
            left = max(0, min(r[0] for r in rects))
            top = max(0, min(r[1] for r in rects))
            right = max(r[2] for r in rects)
            bottom = max(r[3] for r in rects)
            subprocess.run([CONVERT, str(path), "-crop",
                            f"{right - left}x{bottom - top}+{left}+{top}", "+repage", str(path)],
                           check=True, timeout=60)
        self.taken.append(path)
        return path


# --- the walks ----------------------------------------------------------------------------------

def wait_for_wizard(driver: Driver, launcher: subprocess.Popen) -> dict:
    def shown():
        if launcher.poll() is not None:
            raise DemoError(f"MoriVaneAutoRun.exe ended ({launcher.returncode}) "
                            "before the wizard was shown")
        found = driver.call("wait-window", CAPTION, 2000, "msctls_progress32", check=False)
        return found[0] if found and "hwnd" in found[0] else None

    return wait_for(shown, timeout=180, interval=0.2, message="the wizard window")


def answer(wizard: Wizard, box: dict, button: int) -> None:
    """Presses the button; the next question may follow at once, so wait only
    for this box to go."""
    wizard.driver.press(box["hwnd"], button)

    def gone():
        now = wizard.driver.message_box_now(wizard.pid)
        return now is None or now["hwnd"] != box["hwnd"]

    wait_for(gone, timeout=60, message=f"the box {box['caption']!r} to close")


def walk(wizard: Wizard, camera: Camera) -> list[list[str]]:
    """Clicks through the wizard as a user would; every page and box on camera."""
    form = wizard.hwnd
    wizard.wait_page(1)
    camera.shoot("page1-licence", form)
    wizard.accept_licence()
    camera.shoot("page1-accepted", form)
    wizard.next()
    wizard.wait_page(2)
    camera.shoot("page2-account-code", form)
    wizard.enter_account_code(ACCOUNT_CODE)
    camera.shoot("page2-entered", form)
    wizard.next()
    box = wizard.box()
    camera.shoot("question-start", form, box["hwnd"])
    answer(wizard, box, IDYES)
    wizard.wait_page(3)
    camera.shoot("page3-installing", form)

    # The worker asks before it replaces an installed file: say Yes to each.
    def finished_or_box():
        finish = wizard.find("Button", FINISH)
        if finish and finish["visible"]:
            return "finished"
        return wizard.driver.message_box_now(wizard.pid)

    questions = 0
    while True:
        event = wait_for(finished_or_box, timeout=600, interval=0.2,
                         message="the installation to end")
        if event == "finished":
            break
        questions += 1
        about = next((w for w in ("application", "database") if w in event["caption"].lower()),
                     "box")
        camera.shoot(f"question-{questions}-{about}", form, event["hwnd"])
        ids = {b["id"] for b in event["buttons"]}
        if IDYES in ids:
            print(f"   question {event['caption']!r}: Yes")
            answer(wizard, event, IDYES)
        else:
            print(f"   box {event['caption']!r}: {event['text']!r}: OK")
            answer(wizard, event, IDOK if IDOK in ids else IDNO)
    rows = wizard.status_rows()
    camera.shoot("page3-finished", form)
    wizard.click(FINISH)
    return rows


def watch(wizard: Wizard) -> list[list[str]]:
    """The user clicks; the demo reads the status board until the wizard is gone."""
    grid = wizard.named("ValueListEditor1")["hwnd"]
    rows: list[list[str]] = []
    while wizard.alive():
        lines = wizard.driver.call("grid", grid, check=False)
        if lines and "rows" in lines[0] and lines[0]["rows"]:
            rows = lines[0]["rows"]
        time.sleep(0.5)
    return rows


# --- the report ---------------------------------------------------------------------------------

def print_board(rows: list[list[str]]) -> None:
    say("the status board as the user saw it")
    width = max([len(name) for name, _ in rows] + [8])
    print(f"   {'ファイル':<{width - 4}}  ステータス")
    for name, status in rows:
        print(f"   {name:<{width}}  {status}")


def print_installed(wine: Wine) -> list[str]:
    root = wine.drive_c / "MORIVANE_KENSETU_A" / "KOUJI"
    say(f"installed files in {INSTALL_ROOT} (prefix {wine.prefix})")
    if not root.is_dir():
        print("   (the folder does not exist)")
        return []
    names = []
    for path in sorted(root.rglob("*")):
        if path.is_file():
            relative = str(path.relative_to(root)).replace("/", "\\")
            names.append(relative)
            print(f"   {path.stat().st_size:>8} bytes  {relative}")
    return names


def print_shortcut(wine: Wine) -> bool:
    link = wine.drive_c / "users" / "Public" / "Desktop" / SHORTCUT
    say(f"the shortcut C:\\users\\Public\\Desktop\\{SHORTCUT}")
    if not link.is_file():
        print("   (not there)")
        return False
    result = wine.run(TOOLS / "tool_readlink.exe", [wine.windows_path(link)])
    fields = json.loads(result.stdout)
    for key in ("target", "arguments", "workingDirectory", "iconPath", "iconIndex"):
        print(f"   {key:<17} {fields[key]}")
    return True


def check(rows: list[list[str]], files: list[str], shortcut: bool) -> list[str]:
    problems = []
    if [name for name, _ in rows] != ROWS:
        problems.append(f"the status board shows the rows {[n for n, _ in rows]}, not {ROWS}")
    for name, status in rows:
        good = GOOD_RUNTIME_ROWS if name == "Runtime" else GOOD_FILE_ROWS
        if status not in good:
            problems.append(f"row {name}: {status!r}")
    for name in ("MORIVANE.ico", "MORIVANE_Aprication.accdb", "MORIVANE_Database.accdb"):
        if name not in files:
            problems.append(f"{name} is not installed")
    if not shortcut:
        problems.append("no desktop shortcut")
    return problems


# --- the run -----------------------------------------------------------------------------------

def run(args: argparse.Namespace) -> int:
    for name in PROGRAMS:
        if not (DEMO / name).exists():
            raise DemoError(f"{DEMO / name} is missing: build with ./run demo")
    interactive = bool(os.environ.get("DISPLAY")) and not args.headless

    display = None
    wine = None
    server = None
    launcher = None
    drive = None
    try:
        if interactive:
            display_name = os.environ["DISPLAY"]
        else:
            display = Display()
            display_name = display.name
        wine = Wine(PREFIX, display_name)
        wine.kill_server()  # one left behind by an interrupted run
        pki = TestPki(DEMO / "pki")
        new = prepare_prefix(wine, args.fresh)
        wine.start_server()
        set_up_machine(wine, pki)
        set_window_manager_mode(wine, interactive)
        if not new:
            say("reusing the demo prefix: the first run's files are there, so the "
                "installer asks before it replaces them")

        say(f"demo download server https://localhost:{PORT}/morivane (folder {SERVED})")
        fill_server_folder(pki)
        try:
            server = DownloadServer(SERVED, pki, port=PORT).start()
        except OSError as error:
            raise DemoError(f"cannot listen on port {PORT} ({error}): is another demo running?")
        if args.cd:
            make_image()
            drive = CdDrive(wine, CD)
            root = drive.insert(IMAGE)
            say(f"the image {IMAGE} in the CD-ROM drive {root} (files in {drive.disc}): "
                f"{', '.join(sorted(p.name for p in drive.disc.iterdir()))}")
        else:
            lay_out_media()
            say(f"install media {MEDIA}: {', '.join(sorted(p.name for p in MEDIA.iterdir()))}")

        driver = Driver(wine, TOOLS / "tool_driver.exe")
        if drive:
            say("starting D:\\MoriVaneAutoRun.exe in D:\\, as AutoPlay does")
            launcher = drive.start_autoplay()
        else:
            say("starting MoriVaneAutoRun.exe from the media")
            launcher = wine.start(MEDIA / "MoriVaneAutoRun.exe", cwd=MEDIA)
        form = wait_for_wizard(driver, launcher)
        wizard = Wizard(wine, driver, launcher, form)
        camera = None
        if interactive:
            say(f"the wizard is on your display ({display_name}): accept the licence, "
                f"enter the account code {ACCOUNT_CODE}, confirm, and press 完了 at the end")
            rows = watch(wizard)
        else:
            say(f"walking the wizard on the virtual display {display_name} "
                f"(account code {ACCOUNT_CODE})")
            camera = Camera(display, driver)
            rows = walk(wizard, camera)
        wait_for(lambda: launcher.poll() is not None, timeout=120,
                 message="MoriVaneAutoRun.exe to end")
        if launcher.returncode != 0:
            raise DemoError(f"MoriVaneAutoRun.exe ended with {launcher.returncode}")

        if not rows:
            raise DemoError("the status board was never filled: the installation did not start")
        print_board(rows)
        files = print_installed(wine)
        shortcut = print_shortcut(wine)
        if camera:
            say(f"screenshots ({len(camera.taken)}) in {SCREENSHOTS}")
            for path in camera.taken:
                print(f"   {path.name}")
        problems = check(rows, files, shortcut)
        if problems:
            raise DemoError("the installation did not end as expected: " + "; ".join(problems))
        say("demo finished: run ./run demo again to see the overwrite questions, "
            "./run demo --fresh to start over")
        return 0
    finally:
        if launcher is not None and launcher.poll() is None:
            launcher.kill()
        if drive is not None:
            drive.eject()
        if wine is not None:
            wine.kill_server()
        if server is not None:
            server.stop()
        if display is not None:
            display.stop()


def main() -> int:
    parser = argparse.ArgumentParser(prog="./run demo", description=__doc__.splitlines()[0])
    parser.add_argument("--fresh", action="store_true",
                        help="start from a new demo prefix (no earlier installation)")
    parser.add_argument("--cd", action="store_true",
                        help="start the launcher from the media's image in the CD-ROM drive D:")
    parser.add_argument("--headless", action="store_true",
                        help="walk the wizard on a virtual display even when DISPLAY is set")
    args = parser.parse_args()
    # Ctrl-C and a terminating signal end the demo through its clean-up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    try:
        return run(args)
    except (DemoError, DriverError, TimeoutError, RuntimeError, OSError,
            subprocess.SubprocessError) as error:
        print(f"\n./run demo FAILED: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("\n./run demo interrupted", file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main())
