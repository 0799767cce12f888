"""A disc in the CD-ROM drive D: of a Wine prefix, for the tests and the demo.

This kernel mounts no ISO 9660 image: `extract_image` writes the image's files
(its Joliet tree, the names Windows reads) into a folder with xorriso, and
`CdDrive` makes that folder the prefix's drive D: (the link `dosdevices/d:`)
of the type "cdrom" (`HKLM\\Software\\Wine\\Drives`), then restarts the
prefix's Wine server, whose mount manager learns its drives when it starts.
Every file of a disc is read-only; as root, for whom write bits stop nothing,
the folder is also bind-mounted read-only, so that nothing can write to the
"disc". `eject` undoes all of it.
"""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

from harness import WINE64

XORRISO = "/usr/bin/xorriso"
MOUNT = "/usr/bin/mount"
UMOUNT = "/usr/bin/umount"
MOUNTPOINT = "/usr/bin/mountpoint"
DRIVES_KEY = r"HKLM\Software\Wine\Drives"
LETTER = "d:"
ROOT = "D:\\"


def make_writable(folder: Path) -> None:
    for path in [folder, *folder.rglob("*")]:
        if not path.is_symlink():
            path.chmod(path.stat().st_mode | 0o200)


def remove_tree(folder: Path) -> None:
    if folder.exists():
        make_writable(folder)
        shutil.rmtree(folder)


def extract_image(image: Path, folder: Path) -> Path:
    """The files of the image in `folder` (made anew), as a disc holds them:
    read-only files and folders."""
    remove_tree(folder)
    folder.parent.mkdir(parents=True, exist_ok=True)
    result = subprocess.run([XORRISO, "-no_rc", "-local_charset", "UTF-8", "-osirrox", "on",
                             "-indev", str(image), "-extract", "/", str(folder)],
                            capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError(f"xorriso could not extract {image}: {result.stderr}")
    for path in [folder, *folder.rglob("*")]:
        path.chmod(path.stat().st_mode & ~0o222)
    return folder


def _is_mount_point(path: Path) -> bool:
    return subprocess.run([MOUNTPOINT, "-q", str(path)], check=False).returncode == 0


class CdDrive:
    """Drive D: of the prefix; `folder` holds the disc's files and mount point."""

    def __init__(self, wine, folder: Path):
        self.wine = wine
        self.folder = Path(folder)
        self.disc = self.folder / "disc"
        self.mounted = self.folder / "mounted"
        self.link = wine.prefix / "dosdevices" / LETTER
        if self.link.is_symlink() and Path(os.readlink(self.link)) in (self.disc, self.mounted):
            self.inserted = True  # by an interrupted run
            self.eject()
        elif self.link.is_symlink() or self.link.exists():
            raise RuntimeError(f"the prefix has a drive {LETTER} already: {self.link}")
        self.inserted = False

    def insert(self, image: Path) -> str:
        """Puts the image into the drive; returns the drive's root, D:\\."""
        self._unmount()  # left by an interrupted run
        extract_image(image, self.disc)
        target = self.disc
        if os.geteuid() == 0:
            self.mounted.mkdir(parents=True, exist_ok=True)
            subprocess.run([MOUNT, "--bind", str(self.disc), str(self.mounted)], check=True)
            subprocess.run([MOUNT, "-o", "remount,bind,ro", str(self.mounted)], check=True)
            target = self.mounted
        self.inserted = True
        self.link.symlink_to(target)
        self.wine.run("reg", ["add", DRIVES_KEY, "/v", LETTER, "/d", "cdrom", "/f"])
        self._restart_wine()
        return ROOT

    def eject(self) -> None:
        """The prefix as it was: no drive D:, no drive type, no mount, no disc."""
        if not self.inserted:
            return
        if self.link.is_symlink():
            self.link.unlink()
        self.wine.run("reg", ["delete", DRIVES_KEY, "/v", LETTER, "/f"], check=False)
        self._restart_wine()
        self._unmount()
        remove_tree(self.disc)
        self.inserted = False

    def _unmount(self) -> None:
        if self.mounted.exists() and _is_mount_point(self.mounted):
            subprocess.run([UMOUNT, str(self.mounted)], check=True)

    def _restart_wine(self) -> None:
        if self.wine.server_running:
            self.wine.kill_server()
            self.wine.start_server()

    def start_autoplay(self, program: str = "MoriVaneAutoRun.exe") -> subprocess.Popen:
        """Starts the program on the disc as AutoPlay does: through the shell,
        with the drive's root as its current directory. The process returned
        ends when the program has ended, with its exit code."""
        return subprocess.Popen([WINE64, "start", "/d", ROOT, "/wait", ROOT + program],
                                env=self.wine.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
