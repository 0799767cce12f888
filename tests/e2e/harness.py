"""Wine, the virtual display and small helpers for the end-to-end tests."""

import json
import os
import queue
import select
import shutil
import subprocess
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
# The test tools (64-bit), the prefix, the test PKI and the screenshots.
BUILD = REPO / "build" / "win64"
TOOLS = BUILD / "tests" / "e2e" / "tools"
# Under pytest-xdist (`-n 2`) each worker has a prefix, a display, a test PKI
# and signed stand-ins of its own (WORKER_STATE). The programs under test have
# the test server's port built in: the second worker runs those of a second
# build made for another port, so that both can serve the installer at once.
WORKER = os.environ.get("PYTEST_XDIST_WORKER", "")
PROGRAM_BUILDS = {"": "win32-e2e", "gw0": "win32-e2e", "gw1": "win32-e2e-2"}
if WORKER not in PROGRAM_BUILDS:
    raise RuntimeError(f"the Wine tests run on two workers at most (-n 2), not as {WORKER}: "
                       "each needs a build of the programs for a port of its own")
WORKER_STATE = BUILD / "workers" / WORKER if WORKER else BUILD
# The programs under test: the i686 build that ships, made for the test server.
PROGRAMS = REPO / "build" / PROGRAM_BUILDS[WORKER]
INSTALLER_EXE = PROGRAMS / "MoriVaneInstaller.exe"
AUTORUN_EXE = PROGRAMS / "MoriVaneAutoRun.exe"
# Tools that run the installer's own code (the file fetch, the runtime stage,
# the benchmarks' download loops) are built as the programs are; the others
# (UI driver, stand-ins, helpers) stay 64-bit.
PROGRAM_TOOLS = PROGRAMS / "tests" / "e2e" / "tools"
TOOLS_BUILT_AS_PROGRAMS = ("tool_fetch", "tool_runtime", "tool_bench_fetch", "tool_bench_bare",
                           "tool_dll_control", "tool_com_apartment", "tool_link_owner",
                           "tool_installer_gated", "tool_progress_paint", "tool_folder",
                           "tool_proxy_credentials", "tool_start_wait", "tool_log_copy")
# The DLL that the planting test puts beside the programs: of their bitness.
PLANTED_DLL = PROGRAM_TOOLS / "planted" / "winhttp.dll"


def tool_path(name: str) -> Path:
    folder = PROGRAM_TOOLS if name in TOOLS_BUILT_AS_PROGRAMS else TOOLS
    return folder / f"{name}.exe"

# Every user runs a Japanese Windows: Wine takes the language and the ANSI code
# page (932) from the locale, and local time from TZ.
LOCALE = "ja_JP.UTF-8"
TIME_ZONE = "Asia/Tokyo"

WINE64 = "/usr/lib/wine/wine64"
# libwine's server; /usr/bin/wineserver is only an alternatives link to it.
WINESERVER = "/usr/lib/wine/wineserver"
XVFB = "/usr/bin/Xvfb"
IMPORT = "/usr/bin/import"  # ImageMagick's, not a stand-in on PATH

JAPANESE_FONT = "VL PGothic"
JAPANESE_FONT_FILE = "VL-PGothic-Regular.ttf"
MARLETT = Path("/usr/share/wine/fonts/marlett.ttf")


def wait_for(condition, timeout=30.0, interval=0.05, message="condition"):
    """Polls condition() until it returns a true value, which is returned.

    Raises TimeoutError after `timeout` seconds; never sleeps a fixed time
    beyond the polling interval."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {message}")
        time.sleep(interval)


class Display:
    """A private Xvfb server on a display number that it picks itself."""

    def __init__(self, width=1024, height=768):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            [XVFB, "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        try:
            deadline = time.monotonic() + 30
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                    raise RuntimeError("Xvfb did not report its display")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError("Xvfb ended before reporting its display")
                number += chunk
        except BaseException:
            self.process.kill()
            raise
        finally:
            os.close(read_end)
        self.name = ":" + number.decode().strip()

    def screenshot(self, path):
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([IMPORT, "-display", self.name, "-window", "root", str(path)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        return path

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def _reg_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _reg_multi_sz(*items):
    data = "".join(item + "\0" for item in items).encode("utf-16-le") + b"\0\0"
    return "hex(7):" + ",".join(f"{b:02x}" for b in data)


def _prefix_settings():
    """The registry of the test prefix, as a regedit file (UTF-16)."""
    link = _reg_multi_sz(f"{JAPANESE_FONT_FILE},{JAPANESE_FONT}")
    lines = ["Windows Registry Editor Version 5.00", ""]
    lines += [r"[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]"]
    for face in ("メイリオ", "Meiryo", "MS UI Gothic"):
        lines.append(f"{_reg_string(face)}={_reg_string(JAPANESE_FONT)}")
    lines += ["", r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink"
              r"\SystemLink]"]
    for face in ("Tahoma", "MS Shell Dlg", "MS Shell Dlg 2"):
        lines.append(f"{_reg_string(face)}={link}")
    # No window manager runs: unmanaged windows close without a 2 s stall.
    lines += ["", r"[HKEY_CURRENT_USER\Software\Wine\X11 Driver]", '"Managed"="N"']
    lines += ["", r"[HKEY_CURRENT_USER\Software\Wine\WineDbg]", '"ShowCrashDialog"=dword:00000000']
    return "\r\n".join(lines) + "\r\n"


class Wine:
    """One Wine prefix and the programs run in it."""

    def __init__(self, prefix, display):
        self.prefix = Path(prefix)
        self.display = display
        self.server_running = False

    @property
    def env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
        env.update({
            "WINEPREFIX": str(self.prefix),
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "DISPLAY": self.display,
            # Command lines and file names still pass as UTF-8.
            "LANG": LOCALE,
            "LC_ALL": LOCALE,
            "TZ": TIME_ZONE,
        })
        return env

    @property
    def drive_c(self):
        return self.prefix / "drive_c"

    def windows_path(self, path):
        """The Windows name of a Linux path (inside drive_c, or through Z:)."""
        path = Path(path).resolve()
        try:
            return "C:\\" + str(path.relative_to(self.drive_c.resolve())).replace("/", "\\")
        except ValueError:
            return "Z:" + str(path).replace("/", "\\")

    # --- programs ----------------------------------------------------------

    def start(self, program, cwd=None, args=(), capture=False):
        """Starts a Windows program (a Linux path or a Windows name) without waiting."""
        out = subprocess.PIPE if capture else subprocess.DEVNULL
        return subprocess.Popen([WINE64, str(program), *map(str, args)], cwd=cwd, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=out)

    def run(self, program, args=(), cwd=None, timeout=120, check=True, capture=True):
        """Runs a Windows program to its end; returns the CompletedProcess (text as UTF-8).

        Pass capture=False for programs that leave processes behind (wineboot):
        those would hold the output pipes open."""
        out = subprocess.PIPE if capture else subprocess.DEVNULL
        result = subprocess.run([WINE64, str(program), *map(str, args)], cwd=cwd, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=out, timeout=timeout)
        result.stdout = (result.stdout or b"").decode("utf-8", "replace")
        result.stderr = (result.stderr or b"").decode("utf-8", "replace")
        if check and result.returncode != 0:
            raise RuntimeError(f"{program} {list(args)} ended with {result.returncode}: "
                               f"{result.stdout}{result.stderr}")
        return result

    # --- the prefix and its server -----------------------------------------

    def create(self):
        """Makes the prefix from nothing and configures it; its server ends after."""
        self.kill_server()
        if self.prefix.exists():
            shutil.rmtree(self.prefix)
        self.prefix.parent.mkdir(parents=True, exist_ok=True)
        self.run("wineboot", ["-i"], timeout=300, capture=False)
        settings = self.drive_c / "morivane-test-settings.reg"
        settings.write_bytes(b"\xff\xfe" + _prefix_settings().encode("utf-16-le"))
        self.run("regedit", ["/S", self.windows_path(settings)], timeout=120, capture=False)
        settings.unlink()
        fonts = self.drive_c / "windows" / "Fonts"
        fonts.mkdir(parents=True, exist_ok=True)
        shutil.copy(MARLETT, fonts / MARLETT.name)
        self._unlink_home_folders()
        # Wine writes the registry when its server ends.
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=120, check=False)

    def _unlink_home_folders(self):
        """Desktop, Documents and the like link to $HOME: make them real folders."""
        for user in (self.drive_c / "users").iterdir():
            if not user.is_dir() or user.is_symlink():
                continue
            for entry in user.iterdir():
                if entry.is_symlink():
                    entry.unlink()
                    entry.mkdir()

    def copy_from(self, source):
        """Makes this prefix a copy of a ready one (stopped) instead of booting anew."""
        self.kill_server()
        if self.prefix.exists():
            shutil.rmtree(self.prefix)
        shutil.copytree(source, self.prefix, symlinks=True)

    def start_server(self):
        """A persistent server: later program starts are cheap."""
        subprocess.run([WINESERVER, "-p"], env=self.env, check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server_running = True
        self.run("wineboot", timeout=300, capture=False)

    def kill_server(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, check=False, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server_running = False


class WaitedProgram:
    """A Windows program started through tool_start_wait, as a script starts
    it, so that its whole exit code can be read (Wine's own exit status keeps
    only the low 8 bits): `pid()` once it runs, `exit_code()` once it ends.
    The starter kills it when it outlives `timeout` seconds. With
    `watch_windows`, the starter looks at the program's top-level windows
    from its start to its end: `shown_windows()` (once it has ended) lists
    each one that was seen visible, as {"class", "caption"}."""

    def __init__(self, wine, program, args=(), cwd=None, timeout=120.0, processes=None,
                 watch_windows=False):
        self.timeout = timeout
        self._shown = []
        self.process = subprocess.Popen(
            [WINE64, str(tool_path("tool_start_wait")), *(["--windows"] if watch_windows else []),
             str(int(timeout * 1000)), wine.windows_path(program), *map(str, args)],
            cwd=cwd, env=wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        if processes is not None:
            processes.append(self.process)
        self._lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self._started = None

    def _read(self):
        for line in self.process.stdout:
            if not line.strip():
                continue
            told = json.loads(line)
            if "shown" in told:
                self._shown.append(told["shown"])
            else:
                self._lines.put(told)
        self._lines.put(None)

    def _next(self, what, timeout):
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise TimeoutError(f"tool_start_wait told nothing of {what} in {timeout} s") from None
        if line is None:
            raise RuntimeError(f"tool_start_wait ended before telling {what}")
        if "fatal" in line:
            raise RuntimeError(f"tool_start_wait: {line['fatal']}")
        return line

    def pid(self, timeout=60.0) -> int:
        """The program's process ID, once it runs."""
        if self._started is None:
            self._started = self._next("the start", timeout)["started"]
        return self._started

    def exit_code(self) -> int:
        """The program's exit code (GetExitCodeProcess), once it has ended."""
        self.pid(self.timeout + 60)
        return self._next("the end", self.timeout + 60)["exitCode"]

    def shown_windows(self) -> list[dict]:
        """The windows seen visible during the run (ask once it has ended)."""
        return list(self._shown)


def exit_code_of(wine, program, args=(), cwd=None, timeout=120.0, processes=None) -> int:
    """Runs a Windows program to its end; its exit code as Windows tells it."""
    return WaitedProgram(wine, program, args, cwd, timeout, processes).exit_code()
