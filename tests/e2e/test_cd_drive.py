"""The install media as customers get it: the image of tools/make_media.sh in
the CD-ROM drive D: of the prefix, and the launcher started from D:\\ with
D:\\ as its current directory, as AutoPlay starts it.

This kernel mounts no ISO 9660 image, so the image's Joliet tree is extracted
with xorriso and the drive letter points at it. Every file on it is read-only,
as on a disc; as root, where write bits stop nothing, the folder is also
mounted read-only.
"""

from __future__ import annotations

import dataclasses
import json
import shutil
import subprocess
from pathlib import Path

import pytest

from cd_drive import DRIVES_KEY, ROOT, CdDrive
from codesign import SIGNED
from fixtures_install import APPLICATION, DATABASE, DONE, FILES, ICON, new_content, run_install
from fixtures_server import WIZARD_PORT
from harness import PROGRAMS, REPO, WORKER_STATE, tool_path, wait_for
from runtime_machine import PROBE, X64, X86, machine, stand_ins
from wizard import AGREE, FINISH, ROWS, Wizard
from wizard import CAPTION as WIZARD_CAPTION

__all__ = ["machine", "stand_ins"]  # fixtures

# The discs are made once, by one worker: each needs a build of the programs.
pytestmark = pytest.mark.xdist_group("cd_drive")

MAKE_MEDIA = REPO / "tools" / "make_media.sh"
# Programs built for the test server (the port of the programs under test),
# apart from the media tests' build.
MEDIA_BUILD = REPO / "build" / f"media-{PROGRAMS.name}"
DISCS = WORKER_STATE / "cd"
CODE = "CD001"
LICENCE = REPO / "media" / "使用許諾契約書.txt"
LABEL = "工事台帳作成システム【MORIVane】"
SERVER_FILES = {"/morivane/_Icon/MORIVANE.ico": ICON,
                "/morivane/_Application/MORIVANE_Aprication.accdb": APPLICATION,
                f"/morivane/{CODE}/MORIVANE_Database.accdb": DATABASE}
DRIVE_NO_ROOT_DIR = 1
DRIVE_CDROM = 5
FILE_ATTRIBUTE_READONLY = 0x1


@dataclasses.dataclass(frozen=True)
class Disc:
    image: Path
    files: dict[str, bytes]  # the three application files it carries in Data, if any


def make_image(name: str, *args) -> Path:
    out, image = DISCS / name, DISCS / f"{name}.iso"
    result = subprocess.run(
        [str(MAKE_MEDIA), "--server", f"https://localhost:{WIZARD_PORT}", "--runtime-signer",
         "codesign", "--probe-signer", "codesign", "--build", str(MEDIA_BUILD), "--out", str(out),
         "--iso", str(image), *map(str, args)], capture_output=True, text=True, timeout=1800)
    assert result.returncode == 0, result.stdout + result.stderr
    return image


@pytest.fixture(scope="module")
def server_disc() -> Disc:
    """Media for server download mode: the programs and the licence."""
    return Disc(make_image("server"), {})


@pytest.fixture(scope="module")
def local_disc(stand_ins) -> Disc:
    """Media with Data: the three files of CODE and the probe tool and runtime
    installers, signed as the test builds demand of them."""
    data = DISCS / "data"
    shutil.rmtree(data, ignore_errors=True)
    (data / CODE).mkdir(parents=True)
    files = {ICON: new_content(ICON, 3_000), APPLICATION: new_content(APPLICATION, 200_000),
             DATABASE: new_content(DATABASE, 150_000)}
    (data / ICON).write_bytes(files[ICON])
    for name in (APPLICATION, DATABASE):
        (data / CODE / name).write_bytes(files[name])
    for name in (PROBE, X64, X86):
        shutil.copyfile(stand_ins.path(name, SIGNED), data / name)
    return Disc(make_image("local", "--data", data), files)


@pytest.fixture
def cd_drive(wine):
    drive = CdDrive(wine, DISCS / "drive")
    yield drive
    drive.eject()
    # The drive is gone for every later test, and so is its type.
    assert cd_tool(wine, "type", ROOT) == [{"type": DRIVE_NO_ROOT_DIR}]
    assert wine.run("reg", ["query", DRIVES_KEY, "/v", "d:"], check=False).returncode != 0


def cd_tool(wine, *args) -> list[dict]:
    result = wine.run(tool_path("tool_cd"), args)
    return [json.loads(line) for line in result.stdout.splitlines() if line.strip()]


def read_only(wine, *paths: str) -> dict[str, bool]:
    """Whether Windows reports each file read-only (an error is None)."""
    return {line["path"]: (line["attributes"] & FILE_ATTRIBUTE_READONLY != 0
                           if "attributes" in line else None)
            for line in cd_tool(wine, "attributes", *paths)}


def profile(wine, path: str, key: str):
    """A key of the [AutoRun] section, read as AutoPlay reads autorun.inf."""
    [answer] = cd_tool(wine, "profile", path, "AutoRun", key)
    return answer.get("value")


def licence_lines() -> list[str]:
    return LICENCE.read_bytes().decode("utf-8-sig").splitlines()


# --- the disc as Windows sees it ------------------------------------------------------------------

def test_the_disc_in_the_cd_drive(wine, cd_drive, server_disc, tmp_path):
    root = cd_drive.insert(server_disc.image)

    assert cd_tool(wine, "type", root) == [{"type": DRIVE_CDROM}]
    names = ["MoriVaneAutoRun.exe", "MoriVaneInstaller.exe", "使用許諾契約書.txt", "autorun.inf",
             "SHA256SUMS"]
    assert read_only(wine, *(root + name for name in names)) == {root + n: True for n in names}
    # AutoPlay's reading of autorun.inf: the launcher, its icon, the product's name.
    inf = root + "autorun.inf"
    assert profile(wine, inf, "open") == "MoriVaneAutoRun.exe"
    assert profile(wine, inf, "icon") == "MoriVaneAutoRun.exe,0"
    assert profile(wine, inf, "label") == LABEL

    # The control: the same lines without the byte-order mark are read in the
    # ANSI code page (932 here), and the label comes out garbled.
    plain = tmp_path / "autorun-utf8.inf"
    plain.write_bytes((cd_drive.disc / "autorun.inf").read_bytes()[2:].decode(
        "utf-16-le").encode("utf-8"))
    assert profile(wine, wine.windows_path(plain), "open") == "MoriVaneAutoRun.exe"
    assert profile(wine, wine.windows_path(plain), "label") != LABEL


# --- installations started from the disc ----------------------------------------------------------

def start_from_the_disc(wine, driver, cd_drive, processes) -> Wizard:
    """The launcher as AutoPlay starts it; the wizard that it starts, which
    ends the launcher when it ends."""
    launcher = cd_drive.start_autoplay()
    processes.append(launcher)
    form = driver.wait_window(WIZARD_CAPTION, timeout=120, last_class="msctls_progress32")
    wizard = Wizard(wine, driver, launcher, form)
    wait_for(lambda: wizard.find("Button", AGREE), timeout=60, message="the wizard to answer")
    # Started from the disc's root, the installer's own folder, and shows the
    # disc's licence.
    [image] = cd_tool(wine, "image", wizard.pid)
    assert image == {"image": ROOT + "MoriVaneInstaller.exe"}
    assert wizard.memo()["text"].splitlines() == licence_lines()
    return wizard


def check_installed_files(wine, install_root, files: dict[str, bytes]) -> None:
    """The three files, with their content, writable: no read-only attribute
    came along from the disc."""
    for name in FILES:
        assert install_root.content(name) == files[name], name
    paths = [wine.windows_path(install_root.root / name) for name in FILES]
    assert read_only(wine, *paths) == {p: False for p in paths}


def end(wizard) -> None:
    """Finish ends the installer, and with it the launcher."""
    wizard.click(FINISH)
    assert wizard.wait_exit(timeout=120) == 0


def test_a_server_mode_installation_from_the_cd(wine, driver, cd_drive, server_disc, machine,
                                                install_root, processes):
    served = {name: new_content(name, 100_000) for name in FILES}
    for path, name in SERVER_FILES.items():
        machine.server.write(path, served[name])
    machine.serve_all()
    machine.installer_works(X64)
    cd_drive.insert(server_disc.image)

    wizard = start_from_the_disc(wine, driver, cd_drive, processes)
    rows = run_install(wizard, CODE)

    assert rows == [[row, DONE] for row in ROWS]
    check_installed_files(wine, install_root, served)
    end(wizard)


def test_a_local_media_installation_from_the_cd(wine, driver, cd_drive, local_disc, machine,
                                                install_root, processes):
    machine.installer_works(X64)
    root = cd_drive.insert(local_disc.image)

    wizard = start_from_the_disc(wine, driver, cd_drive, processes)
    rows = run_install(wizard, CODE)

    assert rows == [[row, DONE] for row in ROWS]
    check_installed_files(wine, install_root, local_disc.files)
    # The sources on the disc are read-only: the copies' attribute was taken off.
    sources = [root + "Data\\" + ICON, root + f"Data\\{CODE}\\" + APPLICATION]
    assert read_only(wine, *sources) == {p: True for p in sources}
    # The disc's runtime installer ran (from the disc or from a copy of it).
    [[program, *arguments]] = machine.installer_runs()
    assert program.rsplit("\\", 1)[-1] == X64 and arguments == ["/quiet"]
    assert machine.server.requests == []
    end(wizard)
