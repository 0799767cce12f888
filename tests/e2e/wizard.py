"""The installer's wizard as the tests see it: its window, controls and boxes."""

import shutil

from harness import INSTALLER_EXE, wait_for

CAPTION = "MORIVane\u3000セットアップ"
IDOK, IDYES, IDNO = 1, 6, 7
# The system's buttons of a message box on a Japanese Windows.
BUTTON_TEXTS = {IDOK: "OK", IDYES: "はい(&Y)", IDNO: "いいえ(&N)"}

NEXT = "次へ >"
CANCEL = "キャンセル"
FINISH = "完了"
AGREE = "同意する"
DISAGREE = "同意しない"
ROWS = ["Icon", "Application", "Database", "Runtime"]

PAGE_TITLES = {
    1: ("使用許諾契約書の同意", "続行する前に以下の重要な情報をお読みください。"),
    2: ("ユーザー情報入力", "インストールに必要な情報を入力してください。"),
    3: ("インストール処理", "インストール処理を実行しています。"),
}

ES_MULTILINE = 0x4


class Wizard:
    """A running MoriVaneInstaller and the driver that reaches its window."""

    def __init__(self, wine, driver, process, form):
        self.wine = wine
        self.driver = driver
        self.process = process
        self.form = form
        self.hwnd = form["hwnd"]
        self.pid = form["pid"]

    @classmethod
    def start(cls, wine, driver, folder, processes, exe=None, timeout=60):
        """Starts the installer with `folder` as its current directory (copied
        there when `exe` is not given) and waits for its window."""
        if exe is None:
            exe = folder / INSTALLER_EXE.name
            if not exe.exists():
                shutil.copy(INSTALLER_EXE, exe)
        process = wine.start(exe, cwd=folder)
        processes.append(process)
        form = driver.wait_window(CAPTION, timeout=timeout, last_class="msctls_progress32")
        return cls(wine, driver, process, form)

    # --- controls ----------------------------------------------------------

    def controls(self):
        return self.driver.controls(self.hwnd)

    def find(self, cls=None, text=None, **where):
        return self.driver.find(self.hwnd, cls, text, **where)

    def control(self, cls=None, text=None, **where):
        return self.driver.control(self.hwnd, cls, text, **where)

    def named(self, name):
        """Controls that show no text carry their name as window text."""
        return self.control(text=name)

    def edit(self):
        return next(c for c in self.controls()
                    if c["class"] == "Edit" and not c["style"] & ES_MULTILINE)

    def memo(self):
        return next(c for c in self.controls()
                    if c["class"] == "Edit" and c["style"] & ES_MULTILINE)

    def button(self, text):
        return self.control("Button", text)

    def click(self, text):
        self.driver.click(self.button(text)["hwnd"])

    def wait_button(self, text, visible=True, enabled=None, timeout=30):
        def ready():
            b = self.find("Button", text)
            return b and b["visible"] == visible and (enabled is None or b["enabled"] == enabled)
        return wait_for(ready, timeout, message=f"button {text} visible={visible} "
                                                f"enabled={enabled}")

    def page(self):
        """The number of the page shown (1 to 3)."""
        for number in (1, 2, 3):
            if self.named(f"TabSheet{number}")["visible"]:
                return number
        return None

    def titles(self):
        panel = self.named("Panel1")["hwnd"]
        labels = [c for c in self.controls() if c["class"] == "Static" and c["parent"] == panel]
        labels.sort(key=lambda c: c["top"])
        return tuple(c["text"] for c in labels)

    def wait_page(self, number, timeout=30):
        return wait_for(lambda: self.page() == number and self.titles() == PAGE_TITLES[number],
                        timeout, message=f"page {number}")

    # --- message boxes --------------------------------------------------------

    def box(self, timeout=30):
        return self.driver.message_box(self.pid, timeout)

    def answer(self, box, button_id, timeout=30):
        self.driver.press(box["hwnd"], button_id)

        def closed():
            # The worker may ask its next question at once: another box.
            now = self.driver.message_box_now(self.pid)
            return now is None or now["hwnd"] != box["hwnd"]
        wait_for(closed, timeout, message="the message box to close")

    # --- the steps ----------------------------------------------------------------

    def accept_licence(self):
        self.click(AGREE)
        self.wait_button(NEXT, enabled=True)

    def next(self):
        self.click(NEXT)

    def enter_account_code(self, code):
        self.driver.set_text(self.edit()["hwnd"], code)

    def start_install(self, code="TEST001"):
        """Page 1 to page 3: accept, Next, the code, Next, Yes."""
        self.accept_licence()
        self.next()
        self.wait_page(2)
        self.enter_account_code(code)
        self.next()
        box = self.box()
        assert box["caption"] == "MORIVaneのインストール", box
        self.answer(box, IDYES)
        self.wait_page(3)

    def status_rows(self):
        return self.driver.grid(self.named("ValueListEditor1")["hwnd"])["rows"]

    def wait_rows(self, predicate, timeout=60, message="status rows"):
        return wait_for(lambda: (lambda rows: rows if predicate(rows) else None)(
            self.status_rows()), timeout, message=message)

    def wait_finished(self, timeout=120):
        """The job has ended: Finish shows in place of Cancel."""
        self.wait_button(FINISH, visible=True, timeout=timeout)
        self.wait_button(CANCEL, visible=False, timeout=timeout)

    def wait_exit(self, timeout=60):
        return self.process.wait(timeout=timeout)

    def alive(self):
        return self.process.poll() is None
