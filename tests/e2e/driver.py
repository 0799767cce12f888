"""Python side of the UI driver (tools/tool_driver.cpp): one call per command."""

import json
import subprocess

from harness import TOOLS, WINE64

DRIVER_EXE = TOOLS / "tool_driver.exe"


class DriverError(RuntimeError):
    pass


class Driver:
    def __init__(self, wine, exe=DRIVER_EXE):
        self.wine = wine
        self.exe = exe

    def call(self, *args, timeout=60, check=True):
        """Runs the driver; returns its JSON lines as dicts (or raises DriverError)."""
        result = self._run(args, timeout)
        if result.returncode != 0 and not result.stdout and not result.stderr:
            # Ended without a word, so it never reached its command (seen once
            # in a full run on a loaded machine): one more start.
            result = self._run(args, timeout)
        lines = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()
                 if line.strip()]
        if check and result.returncode != 0:
            raise DriverError(f"driver {args} (exit {result.returncode}): "
                              f"{lines or result.stderr.decode('utf-8', 'replace')}")
        return lines

    def _run(self, args, timeout):
        return subprocess.run([WINE64, str(self.exe), *map(str, args)], env=self.wine.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)

    # --- windows -------------------------------------------------------------

    def wait_window(self, caption, timeout=30, last_class=None):
        """The visible top-level window of this caption, once its last control exists."""
        args = ["wait-window", caption, int(timeout * 1000)]
        if last_class:
            args.append(last_class)
        return self.call(*args, timeout=timeout + 60)[0]

    def window(self, hwnd):
        return self.call("window", hwnd)[0]

    def controls(self, hwnd):
        """Every descendant window: class, text, id, place in the parent, state."""
        return self.call("controls", hwnd)

    def find(self, hwnd, cls=None, text=None, **where):
        """The first control of the class and text (and other fields), or None."""
        for control in self.controls(hwnd):
            if cls is not None and control["class"].lower() != cls.lower():
                continue
            if text is not None and control["text"] != text:
                continue
            if all(control.get(k) == v for k, v in where.items()):
                return control
        return None

    def control(self, hwnd, cls=None, text=None, **where):
        found = self.find(hwnd, cls, text, **where)
        if found is None:
            raise DriverError(f"no control class={cls!r} text={text!r} {where}")
        return found

    def state(self, form_hwnd, control_hwnd):
        for control in self.controls(form_hwnd):
            if control["hwnd"] == control_hwnd:
                return control
        return None

    # --- input ---------------------------------------------------------------

    def click(self, hwnd):
        self.call("click", hwnd)

    def close(self, hwnd):
        """As the title bar's close button: WM_CLOSE."""
        self.call("close", hwnd)

    def focus(self, window_hwnd):
        """The control that has the keyboard focus in the window's thread (hwnd 0: none)."""
        return self.call("focus", window_hwnd)[0]

    def key(self, window_hwnd, virtual_key):
        """Posts a key press to the focused control, as the keyboard would."""
        self.call("key", window_hwnd, virtual_key)

    def set_text(self, hwnd, text):
        self.call("settext", hwnd, text)

    # --- message boxes ----------------------------------------------------------

    def message_box(self, pid, timeout=30):
        """The visible message box of the process: caption, text, buttons, owner."""
        return self.call("msgbox", pid, int(timeout * 1000), timeout=timeout + 60)[0]

    def message_box_now(self, pid):
        """The message box of the process if one is open, else None."""
        lines = self.call("msgbox", pid, 0, check=False)
        return lines[0] if lines and "error" not in lines[0] else None

    def press(self, box_hwnd, button_id):
        """Presses a message box's button by its ID (IDOK 1, IDYES 6, IDNO 7)."""
        self.call("press", box_hwnd, button_id)

    # --- reading controls ----------------------------------------------------------

    def grid(self, hwnd):
        """A list view's columns (text, width), rows (cell texts) and row height."""
        return self.call("grid", hwnd)[0]

    def progress(self, hwnd):
        return self.call("progress", hwnd)[0]

    # --- the mouse and tooltips ---------------------------------------------------------

    def hover_cell(self, list_hwnd, row, column):
        """Puts the mouse pointer on the middle of a list view's cell; returns
        the point (screen) and the cell's rectangle (the list's client area)."""
        return self.call("hover-cell", list_hwnd, row, column)[0]

    def move_pointer(self, x, y):
        """Puts the mouse pointer at a point of the screen."""
        self.call("pointer", x, y)

    def tooltips(self, pid):
        """Every tooltip window of the process: visible, place, and its tools
        (the window and ID each belongs to, its rectangle and its text)."""
        return self.call("tooltips", pid)

    # --- responsiveness -------------------------------------------------------------

    def ping(self, hwnd, duration_ms, interval_ms=5, progress_hwnd=None):
        """WM_NULL round trips to the window for up to duration_ms, one every
        interval_ms; with a progress bar, until it has filled up. Returns the
        samples, time-outs, p50_us, p99_us, max_us, elapsed_us and bar_full."""
        args = ["ping", hwnd, duration_ms, interval_ms]
        if progress_hwnd:
            args.append(progress_hwnd)
        return self.call(*args, timeout=duration_ms / 1000 + 120)[0]
