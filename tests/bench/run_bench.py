#!/usr/bin/python3
"""The benchmarks of ./run bench: every figure beside a reference measured in
the same run, one table on stdout and build/bench/results.json.

1. Download: the installer's fetch path (tool_bench_fetch: real WinHTTP client,
   progress handed to a UI thread per block, the file written) against a bare
   WinHTTP read loop (tool_bench_bare) and native curl, same server, same file,
   runs alternated, medians; then the same through the harness's CONNECT
   proxy (the fetch path by the prefix's Internet settings, the bare loop and
   curl told the proxy), reported beside the direct figures.
2. Memory: the installer's peak working set over an installation whose
   database is 1 GiB, minus its working set before it (and the fetch tool's
   alone, as a detail).
3. UI responsiveness: WM_NULL round trips to the real wizard while its worker
   downloads a large database at full speed, against the idle wizard.
4. Hand-off: Synchronize round trips against a condition-variable ping-pong
   (bench_handoff, native).
5. Size: the stripped i686 programs.
6. Start-up: the installer's time from its start to its first window shown,
   against the least Win32 program that shows one window, built the same way,
   in the same prefix (tool_bench_start, runs alternated, medians).
7. Resume: a 256 MiB download through the fetch path whose connection is cut
   at half: the bytes the server sent in all, against the file's size.

What runs under Wine is the i686 build (build/win32-e2e: the programs and the
download loops) in a 64-bit prefix as a Japanese Windows, as the tests run it.
Needs the host (bench_handoff), win64 (the helper tools), win32-e2e and win32
builds. Speeds are never asserted in tests; this only reports.
"""

from __future__ import annotations

import argparse
import json
import os
import platform
import resource
import shutil
import statistics
import subprocess
import sys
import textwrap
import time
from pathlib import Path

E2E = Path(__file__).resolve().parents[1] / "e2e"
sys.path.insert(0, str(E2E))

from driver import Driver  # noqa: E402
from fixtures_server import WIZARD_PORT, tool_path, trust_test_ca  # noqa: E402
from harness import INSTALLER_EXE, REPO, Display, Wine, wait_for  # noqa: E402
from internet_settings import InternetSettings  # noqa: E402
from proxy import ConnectProxy  # noqa: E402
from server import TRUSTED, DownloadServer, TestPki  # noqa: E402
from wizard import CAPTION, FINISH, Wizard  # noqa: E402

BENCH = REPO / "build" / "bench"
RESULTS = BENCH / "results.json"
HOST_BENCH = REPO / "build" / "host" / "bench_handoff"
WIN32 = REPO / "build" / "win32"
CURL = "/usr/bin/curl"
MINGW_I686 = "/usr/bin/i686-w64-mingw32-g++-posix"
ICON = REPO / "installer" / "win32" / "MoriVane.ico"

MIB = 1 << 20
DOWNLOAD_SIZE = 256 * MIB
MEMORY_SIZE = 1024 * MIB
DOWNLOADING = "ダウンロード中"
ACCOUNT_CODE = "BENCH"

# Goals.
DOWNLOAD_RATIO_GOAL = 0.95  # of the bare loop's speed, at least
# Of the bare loop that writes and flushes the same file: safety must not cost speed.
DOWNLOAD_FILE_RATIO_GOAL = 1.0
# CPU seconds per GiB of the fetch path / of that bare loop writing the file, at most.
DOWNLOAD_CPU_RATIO_GOAL = 1.03
MEMORY_GOAL_MIB = 16  # growth of the working set, at most
UI_P99_GOAL_MS = 16  # at most
HANDOFF_COST_GOAL = 2.0  # times a condition-variable round trip, at most
# Bytes, at most: the stripped programs' sizes once link-time optimised, each
# linking only what it uses, with 5 % for growth to show.
INSTALLER_SIZE_GOAL = round(505_856 * 1.05)
AUTORUN_SIZE_GOAL = round(289_792 * 1.05)
RESUME_BYTES_GOAL = 1.05  # bytes sent for a download cut once / its size, at most
START_RATIO_GOAL = 1.5  # the installer's start to its first window / the least window program's


def log(text: str) -> None:
    print(f"   {text}", flush=True)


# --- inputs ----------------------------------------------------------------------------------------

def make_file(path: Path, size: int) -> Path:
    """A file of random bytes (a 16 MiB random block repeated), kept between runs."""
    if path.exists() and path.stat().st_size == size:
        return path
    path.parent.mkdir(parents=True, exist_ok=True)
    block = os.urandom(16 * MIB)
    partial = path.with_suffix(".part")
    with partial.open("wb") as out:
        left = size
        while left:
            out.write(block[:min(left, len(block))])
            left -= min(left, len(block))
    partial.rename(path)
    return path


def link(source: Path, target: Path) -> None:
    """The server serves only files inside its root: a hard link, not a symlink."""
    target.parent.mkdir(parents=True, exist_ok=True)
    if target.exists():
        target.unlink()
    os.link(source, target)


def prepared_prefix(display: Display, pki: TestPki) -> Wine:
    """The bench's own prefix (made once, kept under build/bench), with the test CA
    trusted and a persistent Wine server."""
    wine = Wine(BENCH / "wineprefix", display.name)
    ready = BENCH / "wineprefix.ready"
    # A prefix made before 32-bit Wine was installed cannot run the programs.
    wow64 = (wine.drive_c / "windows" / "syswow64").is_dir()
    if not ready.exists() or not wow64:
        log("making the bench's Wine prefix")
        ready.unlink(missing_ok=True)
        wine.create()
        ready.write_text("prefix made by tests/bench/run_bench.py\n")
    wine.start_server()
    trust_test_ca(wine, pki)
    # Direct unless a run asks for the proxy, even after an interrupted one.
    InternetSettings(wine).clear()
    return wine


def run_json(wine: Wine, tool: str, args: list[str], timeout: int = 600) -> dict:
    result = wine.run(tool_path(tool), args, timeout=timeout, check=False)
    lines = [json.loads(line) for line in result.stdout.splitlines() if line.strip()]
    if result.returncode != 0 or not lines or "fatal" in lines[-1] or "usage" in lines[-1]:
        raise RuntimeError(f"{tool} {args} ended with {result.returncode}: "
                           f"{result.stdout}{result.stderr}")
    return lines[-1]


class CpuMeter:
    """CPU time of this process (the download server's threads) over a transfer."""

    def __enter__(self) -> "CpuMeter":
        self._cpu = self._now()
        self._wall = time.monotonic()
        return self

    def __exit__(self, *exc) -> None:
        self.wall = time.monotonic() - self._wall
        self.cpu = self._now() - self._cpu

    @staticmethod
    def _now() -> float:
        usage = resource.getrusage(resource.RUSAGE_SELF)
        return usage.ru_utime + usage.ru_stime

    @property
    def share(self) -> float:
        return self.cpu / self.wall if self.wall else 0.0


# --- 1 and 2: download and memory ------------------------------------------------------------------

def download_runs(wine: Wine, server: DownloadServer, pki: TestPki, rounds: int,
                  proxy: ConnectProxy | None = None) -> dict:
    """Direct, or each kind through `proxy`: every run then checked to have
    made its own tunnel."""
    url = server.url("/morivane/bench256.bin")
    via = ["--proxy", f"127.0.0.1:{proxy.port}"] if proxy else []
    dest_unix = wine.drive_c / "bench" / "bench256.bin"
    dest_unix.parent.mkdir(parents=True, exist_ok=True)
    dest = wine.windows_path(dest_unix)

    def bare() -> dict:
        out = run_json(wine, "tool_bench_bare", [*via, url])
        assert out["bytes"] == DOWNLOAD_SIZE, out
        return out

    def bare_file() -> dict:
        try:
            out = run_json(wine, "tool_bench_bare", [*via, "--write", dest, url])
            assert out["bytes"] == DOWNLOAD_SIZE == dest_unix.stat().st_size, out
        finally:
            dest_unix.unlink(missing_ok=True)
        return out

    def client() -> dict:
        out = run_json(wine, "tool_bench_fetch", [url, dest])
        assert out["result"] and out["bytes"] == DOWNLOAD_SIZE, out
        dest_unix.unlink()
        return out

    def curl() -> dict:
        result = subprocess.run(
            [CURL, "--silent", "--show-error", "--http1.1", "--cacert", str(pki.ca_cert),
             *(["--proxy", f"http://127.0.0.1:{proxy.port}"] if proxy else []),
             "--output", "/dev/null", "--write-out", "%{size_download} %{time_total}", url],
            check=True, capture_output=True, text=True, timeout=600)
        size, seconds = result.stdout.split()
        assert int(size) == DOWNLOAD_SIZE, result.stdout
        return {"bytes": int(size), "seconds": float(seconds)}

    # bare_file: the bare loop writing the file as the fetch does, to tell the
    # cost of writing the file from the rest of the fetch path.
    kinds = {"bare": bare, "client": client, "bare_file": bare_file, "curl": curl}
    runs: dict[str, list[dict]] = {kind: [] for kind in kinds}
    order = list(kinds)
    for number in range(rounds):
        # Each kind leads in turn, so that none always follows another.
        rotated = order[number % len(order):] + order[:number % len(order)]
        for kind in rotated:
            tunnels_before = len(proxy.tunnels()) if proxy else 0
            with CpuMeter() as meter:
                out = kinds[kind]()
            if proxy:
                out["tunnels"] = len(proxy.tunnels()) - tunnels_before
                if out["tunnels"] < 1:
                    raise RuntimeError(f"{kind} made no tunnel through the proxy: {out}")
            out["server_cpu_share"] = meter.share
            out["mib_per_s"] = out["bytes"] / out["seconds"] / MIB
            runs[kind].append(out)
        log(f"round {number + 1}: " + ", ".join(
            f"{kind} {runs[kind][-1]['mib_per_s']:.0f} MiB/s" for kind in order))

    def speeds(kind):
        return [r["mib_per_s"] for r in runs[kind]]

    # The machine is shared: the load moves between rounds more than within one,
    # so each round's client run is set against that round's bare run.
    paired = [c / b for c, b in zip(speeds("client"), speeds("bare"))]
    paired_file = [c / b for c, b in zip(speeds("client"), speeds("bare_file"))]
    client_runs = runs["client"]
    return {
        "through_proxy": bool(proxy),
        "tunnels_per_run": ({kind: statistics.median(r["tunnels"] for r in runs[kind])
                             for kind in kinds} if proxy else None),
        "file_bytes": DOWNLOAD_SIZE,
        "rounds": rounds,
        "mib_per_s": {kind: [round(v, 1) for v in speeds(kind)] for kind in kinds},
        "median_mib_per_s": {kind: round(statistics.median(speeds(kind)), 1) for kind in kinds},
        "paired_ratios_to_bare": [round(r, 3) for r in paired],
        "ratio_to_bare": round(statistics.median(paired), 3),
        "paired_ratios_to_bare_file": [round(r, 3) for r in paired_file],
        "ratio_to_bare_file": round(statistics.median(paired_file), 3),
        "bare_file_to_bare": round(statistics.median(
            f / b for f, b in zip(speeds("bare_file"), speeds("bare"))), 3),
        "ratio_of_medians_to_bare": round(statistics.median(speeds("client")) /
                                          statistics.median(speeds("bare")), 3),
        "ratio_to_curl": round(statistics.median(speeds("client")) /
                               statistics.median(speeds("curl")), 3),
        # CPU seconds of the Wine process per GiB: less sensitive to the load.
        "cpu_s_per_gib": {kind: round(statistics.median(r["cpu_seconds"] / r["bytes"] * 2**30
                                                        for r in runs[kind]), 2)
                          for kind in ("bare", "bare_file", "client")},
        # The server's CPU time over each transfer's wall time (1.0: one core busy).
        "server_cpu_share": {kind: round(statistics.median(r["server_cpu_share"]
                                                           for r in runs[kind]), 2)
                             for kind in kinds},
        "work_events_per_fetch": statistics.median(r["work_events"] for r in client_runs),
        "handoffs_per_fetch": statistics.median(r["handoffs"] for r in client_runs),
        # The share of the fetch that the worker spent waiting in progress hand-offs.
        "handoff_share": round(statistics.median(r["handoff_seconds"] / r["seconds"]
                                                 for r in client_runs), 4),
        "fetch_seconds": round(statistics.median(r["seconds"] for r in client_runs), 3),
    }


def download_proxy_runs(wine: Wine, server: DownloadServer, pki: TestPki, rounds: int) -> dict:
    """The download runs through the harness's CONNECT proxy, which the fetch
    path finds in the prefix's Internet settings as on a user's PC."""
    settings = InternetSettings(wine)
    with ConnectProxy() as proxy:
        settings.set_user(proxy=f"127.0.0.1:{proxy.port}")
        try:
            return download_runs(wine, server, pki, rounds, proxy)
        finally:
            settings.clear()


def resume_run(wine: Wine, server: DownloadServer) -> dict:
    """One download cut at half, resumed by the fetch path itself."""
    path = "/morivane/bench256.bin"
    dest_unix = wine.drive_c / "bench" / "resumed.bin"
    dest_unix.parent.mkdir(parents=True, exist_ok=True)
    server.behave(path, cut_at=[DOWNLOAD_SIZE // 2])
    server.clear_log()
    try:
        out = run_json(wine, "tool_bench_fetch",
                       ["--no-progress", server.url(path), wine.windows_path(dest_unix)])
        assert out["result"] and out["bytes"] == DOWNLOAD_SIZE, out
        same = dest_unix.read_bytes() == (server.root / path.lstrip("/")).read_bytes()
        assert same, "the resumed file differs from the server's"
    finally:
        dest_unix.unlink(missing_ok=True)
        server.behave(path)
    gets = [r for r in server.requests_for(path) if r.method == "GET"]
    sent = sum(r.bytes_sent for r in gets)
    return {"file_bytes": DOWNLOAD_SIZE, "bytes_sent": sent, "gets": len(gets),
            "ranges": [r.header("Range") for r in gets],
            "ratio": round(sent / DOWNLOAD_SIZE, 4), "seconds": round(out["seconds"], 2)}


def memory_run(wine: Wine, server: DownloadServer) -> dict:
    """The 1 GiB download as the first one of the process (the TLS stack loads
    during it), and after a small warm-up fetch, as the installer fetches the
    icon before the large files."""
    dest_unix = wine.drive_c / "bench" / "bench1g.bin"
    dest_unix.parent.mkdir(parents=True, exist_ok=True)
    url = server.url("/morivane/bench1g.bin")
    out = {}
    for name, options in (("cold", []), ("warm", ["--warm-up", server.url("/morivane/warm-up.bin")])):
        try:
            run = run_json(wine, "tool_bench_fetch", [*options, url, wine.windows_path(dest_unix)])
        finally:
            dest_unix.unlink(missing_ok=True)
        assert run["result"] and run["bytes"] == MEMORY_SIZE, run
        growth = run["peak_after"] - run["working_set_before"]
        log(f"{name}: 1 GiB at {MEMORY_SIZE / run['seconds'] / MIB:.0f} MiB/s; working set "
            f"{run['working_set_before'] / MIB:.1f} MiB before, peak {run['peak_after'] / MIB:.1f} "
            f"MiB, growth {growth / MIB:.1f} MiB")
        out[name] = {
            "working_set_before_mib": round(run["working_set_before"] / MIB, 2),
            "peak_before_mib": round(run["peak_before"] / MIB, 2),
            "peak_after_mib": round(run["peak_after"] / MIB, 2),
            "working_set_after_mib": round(run["working_set_after"] / MIB, 2),
            "growth_mib": round(growth / MIB, 2),
            "mib_per_s": round(MEMORY_SIZE / run["seconds"] / MIB, 1),
        }
    # The figure is the larger of the two.
    return {"file_bytes": MEMORY_SIZE, **out,
            "growth_mib": max(out["cold"]["growth_mib"], out["warm"]["growth_mib"])}


# --- 3: UI responsiveness --------------------------------------------------------------------------

def ui_run(wine: Wine, big: Path) -> dict:
    root = BENCH / "wizard-root"
    shutil.rmtree(root, ignore_errors=True)
    (root / "morivane" / "_Icon").mkdir(parents=True)
    (root / "morivane" / "_Icon" / "MORIVANE.ico").write_bytes(os.urandom(4096))
    (root / "morivane" / "_Application").mkdir(parents=True)
    (root / "morivane" / "_Application" / "MORIVANE_Aprication.accdb").write_bytes(
        os.urandom(MIB))
    link(big, root / "morivane" / ACCOUNT_CODE / "MORIVANE_Database.accdb")
    media = BENCH / "media"
    shutil.rmtree(media, ignore_errors=True)
    media.mkdir()
    shutil.copy(INSTALLER_EXE, media / INSTALLER_EXE.name)
    install_root = wine.drive_c / "MORIVANE_KENSETU_A"
    shutil.rmtree(install_root, ignore_errors=True)

    # The port the installer is built with; another run's tests may hold it.
    server = wait_for(lambda: _try_server(root, WIZARD_PORT), timeout=180, interval=1,
                      message=f"port {WIZARD_PORT} to be free")
    driver = Driver(wine)
    processes: list[subprocess.Popen] = []
    try:
        wizard = Wizard.start(wine, driver, media, processes)
        idle = driver.ping(wizard.hwnd, 2000)
        memory = ProcessMemory(wizard.process.pid)
        wizard.start_install(ACCOUNT_CODE)
        wizard.wait_rows(lambda rows: ["Database", DOWNLOADING] in rows, timeout=120,
                         message="the database download")
        bar = wizard.control("msctls_progress32")["hwnd"]
        busy = driver.ping(wizard.hwnd, 120_000, progress_hwnd=bar)
        wizard.wait_finished(timeout=300)
        memory.finish()
        rows = wizard.status_rows()
        wizard.click(FINISH)
        wizard.wait_exit(timeout=60)
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()
                process.wait(timeout=30)
        server.stop()
        shutil.rmtree(install_root, ignore_errors=True)
    database = (install_root / "KOUJI" / "MORIVANE_Database.accdb")
    log(f"idle p99 {idle['p99_us'] / 1000:.2f} ms; downloading p99 {busy['p99_us'] / 1000:.2f} ms "
        f"over {busy['samples']} round trips (bar full: {busy['bar_full']})")
    return {
        "database_bytes": big.stat().st_size,
        "rows": rows,
        "database_left": database.exists(),
        "idle": _ms(idle),
        "downloading": _ms(busy),
        "installer_memory": memory.result(),
    }


class ProcessMemory:
    """The resident set of the installer's process as Linux counts it (under
    Wine the working set is that): read before the installation starts, the
    peak reset to it, and the peak read when the installation has ended."""

    def __init__(self, pid: int):
        self._status = Path(f"/proc/{pid}/status")
        # "5" resets the peak resident set to the current one.
        Path(f"/proc/{pid}/clear_refs").write_text("5")
        self.before = self._read("VmRSS")
        self.peak = None

    def finish(self) -> None:
        self.peak = self._read("VmHWM")

    def _read(self, field: str) -> int:
        for line in self._status.read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
        raise RuntimeError(f"no {field} in {self._status}")

    def result(self) -> dict:
        return {"working_set_before_mib": round(self.before / MIB, 2),
                "peak_mib": round(self.peak / MIB, 2),
                "growth_mib": round((self.peak - self.before) / MIB, 2)}


def _try_server(root: Path, port: int) -> DownloadServer | None:
    try:
        return DownloadServer(root, TestPki(BENCH / "pki"), TRUSTED, port).start()
    except OSError:
        return None


def _ms(result: dict) -> dict:
    out = {k: result[k] for k in ("samples", "timeouts", "bar_full") if k in result}
    for key in ("p50", "p99", "max"):
        out[f"{key}_ms"] = round(result[f"{key}_us"] / 1000, 3)
    out["seconds"] = round(result["elapsed_us"] / 1e6, 2)
    return out


# --- 4: hand-off -----------------------------------------------------------------------------------

def handoff_run(repetitions: int) -> dict:
    result = subprocess.run(
        [str(HOST_BENCH), "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True, timeout=600)
    rates = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            rates[entry["run_name"].split("/")[0]] = entry["items_per_second"]
    sync = rates["BM_Synchronize"]
    ping_pong = rates["BM_ConditionVariablePingPong"]
    log(f"Synchronize {sync:,.0f}/s, condition-variable ping-pong {ping_pong:,.0f}/s")
    return {
        "repetitions": repetitions,
        "synchronize_per_s": round(sync),
        "ping_pong_per_s": round(ping_pong),
        "cost_ratio": round(ping_pong / sync, 3),
    }


# --- 5: size ---------------------------------------------------------------------------------------

def stripped(path: Path) -> bool:
    """No COFF symbol table left in the PE file."""
    data = path.read_bytes()
    pe = int.from_bytes(data[0x3C:0x40], "little")
    symbols = int.from_bytes(data[pe + 12:pe + 16], "little")
    count = int.from_bytes(data[pe + 16:pe + 20], "little")
    return symbols == 0 and count == 0


def build_like_the_programs(sources: list[Path], out: Path) -> Path:
    """An i686 program built with the deliverables' compiler, runtime and size options."""
    out.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(
        [MINGW_I686, "-std=c++20", "-Os", "-DUNICODE", "-D_UNICODE", "-ffunction-sections",
         "-fdata-sections", *map(str, sources), "-municode", "-mwindows", "-static",
         "-static-libgcc", "-static-libstdc++", "-s", "-Wl,--gc-sections", "-o", str(out)],
        check=True, capture_output=True, timeout=300)
    return out


def size_floor() -> int:
    """Bytes of the smallest program in the deliverables' style (tests/bench/size_floor),
    built as build/win32 builds them: what the C++ runtime alone costs."""
    out = build_like_the_programs([REPO / "tests/bench/size_floor/size_floor.cpp",
                                   REPO / "os/win32/entry/QuietTerminate.cpp"],
                                  BENCH / "size_floor.exe")
    return out.stat().st_size


def size_run() -> dict:
    out = {}
    for name in ("MoriVaneInstaller", "MoriVaneAutoRun"):
        path = WIN32 / f"{name}.exe"
        out[name] = ({"bytes": path.stat().st_size, "stripped": stripped(path)}
                     if path.exists() else {"bytes": None, "missing": True})
    out["runtime_floor_bytes"] = size_floor()
    out["icon_bytes"] = ICON.stat().st_size
    log(f"the C++ runtime alone: {out['runtime_floor_bytes']:,} bytes; the icon both programs "
        f"carry: {out['icon_bytes']:,} bytes")
    return out


# --- 6: start-up --------------------------------------------------------------------------------

def start_run(wine: Wine, rounds: int) -> dict:
    """Start to first window: the installer (its window with the last control
    made) against the least program that shows a window; a warm-up start of
    each first, then alternated, medians."""
    folder = wine.drive_c / "bench-start"
    shutil.rmtree(folder, ignore_errors=True)
    (folder / "installer").mkdir(parents=True)
    shutil.copy(INSTALLER_EXE, folder / "installer" / INSTALLER_EXE.name)
    reference = build_like_the_programs([REPO / "tests/bench/first_window/first_window.cpp"],
                                        folder / "reference" / "first_window.exe")
    kinds = {
        "installer": [wine.windows_path(folder / "installer" / INSTALLER_EXE.name), CAPTION,
                      "msctls_progress32"],
        "reference": [wine.windows_path(reference), "first window"],
    }
    times: dict[str, list[float]] = {kind: [] for kind in kinds}
    for number in range(rounds + 1):
        order = list(kinds) if number % 2 == 0 else list(reversed(kinds))
        for kind in order:
            ms = run_json(wine, "tool_bench_start", kinds[kind], timeout=120)["ms"]
            if number > 0:
                times[kind].append(ms)
    medians = {kind: statistics.median(values) for kind, values in times.items()}
    log(f"first window: installer {medians['installer']:.0f} ms, the least window program "
        f"{medians['reference']:.0f} ms (medians of {rounds})")
    return {
        "rounds": rounds,
        "ms": {kind: [round(v, 1) for v in values] for kind, values in times.items()},
        "median_ms": {kind: round(v, 1) for kind, v in medians.items()},
        "ratio": round(medians["installer"] / medians["reference"], 3),
    }


# --- the table -------------------------------------------------------------------------------------

def goals(results: dict) -> list[dict]:
    """The table's rows: each figure beside its same-run reference and goal,
    with the details that explain it."""
    rows = []

    def row(name, figure, reference, goal, met, details=""):
        rows.append({"measure": name, "figure": figure, "reference": reference, "goal": goal,
                     "met": met, "details": details})

    d = results.get("download")
    if d:
        m, cpu = d["median_mib_per_s"], d["cpu_s_per_gib"]
        row("download 256 MiB: fetch path / bare loop", f"{d['ratio_to_bare']:.3f}",
            f"bare loop {m['bare']:.0f} MiB/s", f">= {DOWNLOAD_RATIO_GOAL}",
            d["ratio_to_bare"] >= DOWNLOAD_RATIO_GOAL,
            f"median of {d['rounds']} rounds' ratios {d['paired_ratios_to_bare']}; against "
            f"the bare loop writing the same file: {d['ratio_to_bare_file']:.3f}; medians: "
            f"fetch path {m['client']:.0f}, bare {m['bare']:.0f}, bare writing the file "
            f"{m['bare_file']:.0f}, curl {m['curl']:.0f} MiB/s. CPU s/GiB: fetch path "
            f"{cpu['client']}, bare {cpu['bare']}, bare writing the file {cpu['bare_file']}. "
            f"{d['handoffs_per_fetch']:.0f} progress hand-offs per fetch, "
            f"{100 * d['handoff_share']:.1f}% of it waiting in them. Server CPU share "
            f"(curl) {d['server_cpu_share']['curl']}")
        row("download 256 MiB: fetch path / bare loop writing the file",
            f"{d['ratio_to_bare_file']:.3f}", f"bare loop writing {m['bare_file']:.0f} MiB/s",
            f">= {DOWNLOAD_FILE_RATIO_GOAL}", d["ratio_to_bare_file"] >= DOWNLOAD_FILE_RATIO_GOAL,
            f"median of {d['rounds']} rounds' ratios {d['paired_ratios_to_bare_file']}; both "
            f"write 1 MiB at a time and flush the file to the disk at the end; the fetch path "
            f"also sends its HEAD, writes a temporary and renames it over the destination")
        cpu_ratio = cpu["client"] / cpu["bare_file"]
        row("download 256 MiB: CPU per GiB, fetch path / bare loop writing the file",
            f"{cpu_ratio:.3f}", f"bare loop writing {cpu['bare_file']} s/GiB",
            f"<= {DOWNLOAD_CPU_RATIO_GOAL}", cpu_ratio <= DOWNLOAD_CPU_RATIO_GOAL,
            f"medians over all rounds: fetch path {cpu['client']} s/GiB (wall-time ratio "
            f"{d['ratio_to_bare_file']:.3f}); the fetch path's own fixed costs (its HEAD, the "
            f"proxy settings read, a second connection) count in it")
    p = results.get("download_proxy")
    if p:
        m, cpu = p["median_mib_per_s"], p["cpu_s_per_gib"]
        names = {"client": "fetch path", "bare": "bare", "bare_file": "bare writing the file",
                 "curl": "curl"}
        tunnels = ", ".join(f"{names[k]} {n:g}" for k, n in p["tunnels_per_run"].items())
        direct = ""
        if d:
            client = d["median_mib_per_s"]["client"]
            direct = (f" The fetch path direct {client:.0f} MiB/s: through the proxy / direct "
                      f"{m['client'] / client:.3f}.")
        row("download 256 MiB through the proxy: fetch path / bare loop",
            f"{p['ratio_to_bare']:.3f}", f"bare loop through it {m['bare']:.0f} MiB/s",
            "reported", None,
            f"the test harness's CONNECT proxy (Python, 127.0.0.1), found by the fetch path in "
            f"the prefix's Internet settings, named to the bare loop and curl; each run made "
            f"its own tunnels (median per run: {tunnels}). Median of "
            f"{p['rounds']} rounds' ratios {p['paired_ratios_to_bare']}; medians: fetch path "
            f"{m['client']:.0f}, bare {m['bare']:.0f}, bare writing the file "
            f"{m['bare_file']:.0f}, curl {m['curl']:.0f} MiB/s. CPU s/GiB: fetch path "
            f"{cpu['client']}, bare {cpu['bare']}, bare writing the file {cpu['bare_file']}. "
            f"Server and proxy CPU share (curl) {p['server_cpu_share']['curl']}." + direct)
        row("download 256 MiB through the proxy: fetch path / bare loop writing the file",
            f"{p['ratio_to_bare_file']:.3f}", f"bare loop writing {m['bare_file']:.0f} MiB/s",
            "reported", None,
            f"median of {p['rounds']} rounds' ratios {p['paired_ratios_to_bare_file']}")
    r = results.get("resume")
    if r:
        row("resume: bytes sent / file size, cut at half", f"{r['ratio']:.4f}",
            f"file {r['file_bytes'] // MIB} MiB", f"<= {RESUME_BYTES_GOAL}",
            r["ratio"] <= RESUME_BYTES_GOAL,
            f"{r['gets']} GETs, Range headers {r['ranges']}; {r['bytes_sent']:,} bytes sent in "
            f"all; {r['seconds']} s including the 1 s pause before the second request")
    mem = results.get("memory")
    ui = results.get("ui")
    fetch_path = (f"first fetch of the process {mem['cold']['growth_mib']:.1f} MiB (TLS stack "
                  f"loading), after a 1 MiB warm-up fetch {mem['warm']['growth_mib']:.1f} MiB"
                  ) if mem else ""
    if ui:
        w = ui["installer_memory"]
        row("memory: installer peak - before, 1 GiB download", f"{w['growth_mib']:.1f} MiB",
            f"before {w['working_set_before_mib']:.1f} MiB", f"<= {MEMORY_GOAL_MIB} MiB",
            w["growth_mib"] <= MEMORY_GOAL_MIB,
            f"the wizard's process from page 1 to the end of the installation (icon, "
            f"application and the 1 GiB database), peak {w['peak_mib']:.1f} MiB"
            + (f"; the fetch path alone (test tool, 1 GiB): {fetch_path}" if mem else ""))
    elif mem:
        row("memory: fetch path peak - before, 1 GiB", f"{mem['growth_mib']:.1f} MiB",
            f"before {mem['cold']['working_set_before_mib']:.1f} MiB", f"<= {MEMORY_GOAL_MIB} MiB",
            mem["growth_mib"] <= MEMORY_GOAL_MIB, fetch_path)
    if ui:
        b, i = ui["downloading"], ui["idle"]
        row("UI: WM_NULL round trip while downloading", f"p99 {b['p99_ms']:.2f} ms",
            f"idle p99 {i['p99_ms']:.2f} ms", f"<= {UI_P99_GOAL_MS} ms",
            b["p99_ms"] <= UI_P99_GOAL_MS and b["timeouts"] == 0,
            f"downloading: p50 {b['p50_ms']:.2f}, max {b['max_ms']:.2f} ms, {b['samples']} round "
            f"trips over {b['seconds']} s, {b['timeouts']} time-outs; idle: p50 {i['p50_ms']:.2f}, "
            f"max {i['max_ms']:.2f} ms")
    h = results.get("handoff")
    if h:
        row("hand-off: Synchronize cost / ping-pong", f"{h['cost_ratio']:.2f}x",
            f"ping-pong {h['ping_pong_per_s']:,}/s", f"<= {HANDOFF_COST_GOAL}x",
            h["cost_ratio"] <= HANDOFF_COST_GOAL,
            f"Synchronize {h['synchronize_per_s']:,} round trips/s (native, median of "
            f"{h['repetitions']})")
    s = results.get("size")
    if s:
        for name, goal in (("MoriVaneInstaller", INSTALLER_SIZE_GOAL),
                           ("MoriVaneAutoRun", AUTORUN_SIZE_GOAL)):
            entry = s[name]
            if entry.get("missing"):
                row(f"size: {name}.exe", "missing", "", f"<= {goal // 1000} KB", False)
            else:
                row(f"size: {name}.exe", f"{entry['bytes'] / 1000:.1f} KB",
                    f"C++ runtime alone {s['runtime_floor_bytes'] / 1000:.1f} KB",
                    f"<= {goal // 1000} KB", entry["bytes"] <= goal,
                    f"i686, {entry['bytes']:,} bytes"
                    f"{', stripped' if entry['stripped'] else ', NOT stripped'}; the smallest "
                    f"program with std::wstring, std::function, std::mutex and one exception, "
                    f"built the same way: {s['runtime_floor_bytes']:,} bytes; with the icon "
                    f"({s['icon_bytes']:,} bytes) that sets "
                    f"{s['runtime_floor_bytes'] + s['icon_bytes']:,} bytes before any code of "
                    f"the program's own")
    st = results.get("start")
    if st:
        m = st["median_ms"]
        row("start-up: installer / least window program, to the first window",
            f"{st['ratio']:.2f}x", f"least program {m['reference']:.0f} ms",
            f"<= {START_RATIO_GOAL}x", st["ratio"] <= START_RATIO_GOAL,
            f"i686 under Wine (WoW64, qemu-user), median of {st['rounds']} starts each after "
            f"a warm-up: installer {m['installer']:.0f} ms to its wizard window with every "
            f"control, the least program (a class, a window, the message loop) "
            f"{m['reference']:.0f} ms")
    for name, error in results.get("errors", {}).items():
        row(name, "not measured", "", "", False, error)
    return rows


def print_table(rows: list[dict]) -> None:
    headers = ("measure", "figure", "reference (same run)", "goal", "")
    table = [(r["measure"], r["figure"], r["reference"], r["goal"],
              "" if r["met"] is None else "met" if r["met"] else "MISSED") for r in rows]
    widths = [max(len(str(x[i])) for x in [headers, *table]) for i in range(len(headers))]
    line = "  ".join("-" * w for w in widths)
    wrap = textwrap.TextWrapper(width=max(len(line), 72), initial_indent="    ",
                                subsequent_indent="    ")
    print()
    print("  ".join(h.ljust(w) for h, w in zip(headers, widths)).rstrip())
    print(line)
    for entry, r in zip(table, rows):
        print("  ".join(str(x).ljust(w) for x, w in zip(entry, widths)).rstrip())
        if r["details"]:
            print(wrap.fill(r["details"]))
    print(line)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5, help="download rounds (median)")
    parser.add_argument("--repetitions", type=int, default=5, help="bench_handoff repetitions")
    parser.add_argument("--only", nargs="*", default=None,
                        choices=["download", "proxy", "resume", "memory", "ui", "start",
                                 "handoff", "size"])
    parser.add_argument("--starts", type=int, default=7, help="start-up rounds (median)")
    args = parser.parse_args()
    only = set(args.only or ["download", "proxy", "resume", "memory", "ui", "start", "handoff",
                             "size"])
    started = time.monotonic()
    BENCH.mkdir(parents=True, exist_ok=True)
    results: dict = {"machine": {"cpus": os.cpu_count(), "load": os.getloadavg(),
                                 "python": platform.python_version()},
                     "errors": {}}

    def attempt(name, function, *call_args):
        print(f"\n== bench: {name}", flush=True)
        try:
            results[name] = function(*call_args)
        except Exception as error:  # every figure that can be measured still is
            results["errors"][name] = f"{type(error).__name__}: {error}"
            log(f"FAILED: {results['errors'][name]}")

    if only & {"download", "proxy", "resume", "memory", "ui", "start"}:
        pki = TestPki(BENCH / "pki")
        root = BENCH / "root"
        if only & {"download", "proxy", "resume", "memory", "ui"}:
            print("\n== bench: inputs", flush=True)
            big = make_file(root / "morivane" / "bench1g.bin", MEMORY_SIZE)
            make_file(root / "morivane" / "bench256.bin", DOWNLOAD_SIZE)
            make_file(root / "morivane" / "warm-up.bin", MIB)
        display = Display()
        wine = None
        try:
            wine = prepared_prefix(display, pki)
            if only & {"download", "proxy", "resume", "memory"}:
                server = DownloadServer(root, pki, TRUSTED, 0).start()
                try:
                    if "download" in only:
                        attempt("download", download_runs, wine, server, pki, args.rounds)
                    if "proxy" in only:
                        attempt("download_proxy", download_proxy_runs, wine, server, pki,
                                args.rounds)
                    if "resume" in only:
                        attempt("resume", resume_run, wine, server)
                    if "memory" in only:
                        attempt("memory", memory_run, wine, server)
                finally:
                    server.stop()
            if "ui" in only:
                attempt("ui", ui_run, wine, big)
            if "start" in only:
                attempt("start", start_run, wine, args.starts)
        finally:
            if wine:
                wine.kill_server()
            display.stop()
    if "handoff" in only:
        attempt("handoff", handoff_run, args.repetitions)
    if "size" in only:
        attempt("size", size_run)

    results["goals"] = goals(results)
    results["seconds"] = round(time.monotonic() - started, 1)
    results["machine"]["load_at_end"] = os.getloadavg()
    RESULTS.parent.mkdir(parents=True, exist_ok=True)
    RESULTS.write_text(json.dumps(results, indent=2, ensure_ascii=False) + "\n")
    print_table(results["goals"])
    goal_rows = [r for r in results["goals"] if r["met"] is not None]
    missed = sum(not r["met"] for r in goal_rows)
    print(f"{len(goal_rows) - missed} of {len(goal_rows)} goals met; "
          f"{results['seconds']:.0f} s; results in {RESULTS.relative_to(REPO)}")
    return 1 if results["errors"] else 0


if __name__ == "__main__":
    sys.exit(main())
