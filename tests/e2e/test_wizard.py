"""The wizard window of MoriVaneInstaller under Wine: layout, close, the walk."""

import pytest

from fixtures_install import APPLICATION_QUESTION, SKIPPED, check_question
from harness import tool_path, wait_for
from wizard import (AGREE, BUTTON_TEXTS, CANCEL, CAPTION, DISAGREE, FINISH, IDNO, IDOK, IDYES,
                    NEXT, PAGE_TITLES, ROWS, Wizard)

WS_THICKFRAME = 0x00040000
WS_MINIMIZEBOX = 0x00020000
WS_MAXIMIZEBOX = 0x00010000
WS_SYSMENU = 0x00080000
WS_CAPTION = 0x00C00000
WS_TABSTOP = 0x00010000
WS_GROUP = 0x00020000
WS_EX_APPWINDOW = 0x00040000
BS_TYPEMASK = 0xF
BS_PUSHBUTTON = 0x0
BS_AUTORADIOBUTTON = 0x9

CLOSE_TEXT = "MORIVaneのインストール処理を終了してもよろしいですか？"
LABEL2 = ("以下の使用許諾契約書をお読みください。\n"
          "インストールを続行するにはこの契約書に同意する必要があります。")
LABEL7 = "MORIVaneのデータをダウンロードし、ランタイムをインストールします。"
LABEL3 = "インストール先：C:\\MORIVANE_KENSETU_A\\KOUJI\\"

# Control → (parent, left, top, width, height); labels size themselves, so only
# their place is fixed (None).
LAYOUT = {
    "Panel1": ("form", 0, 0, 762, 75),
    "Image1": ("Panel1", 21, 15, 45, 41),
    PAGE_TITLES[1][0]: ("Panel1", 77, 6, None, None),
    PAGE_TITLES[1][1]: ("Panel1", 101, 36, None, None),
    "Panel2": ("form", 0, 419, 762, 74),
    NEXT: ("Panel2", 480, 23, 130, 37),
    CANCEL: ("Panel2", 621, 22, 130, 39),
    FINISH: ("Panel2", 621, 23, 130, 38),
    "PageControl1": ("form", 0, 75, 762, 344),
    "TabSheet1": ("PageControl1", 0, 0, 762, 344),
    "TabSheet2": ("PageControl1", 0, 0, 762, 344),
    "TabSheet3": ("PageControl1", 0, 0, 762, 344),
    LABEL2: ("TabSheet1", 36, 9, None, None),
    "Memo1": ("TabSheet1", 36, 49, 667, 210),
    AGREE: ("TabSheet1", 36, 263, 113, 17),
    DISAGREE: ("TabSheet1", 36, 288, 113, 17),
    "アカウントコード": ("TabSheet2", 35, 77, None, None),
    "": ("TabSheet2", 35, 106, 203, 39),  # the account-code edit, empty at start
    LABEL7: ("TabSheet3", 31, 22, None, None),
    "ValueListEditor1": ("TabSheet3", 28, 76, 695, 153),
    "ProgressBar1": ("TabSheet3", 28, 246, 695, 17),
    LABEL3: ("TabSheet3", 28, 280, None, None),
}


@pytest.fixture
def wizard(wine, driver, media, processes):
    return Wizard.start(wine, driver, media, processes)


def test_controls_sit_where_the_layout_puts_them(wizard):
    window = wizard.driver.window(wizard.hwnd)
    assert (window["clientWidth"], window["clientHeight"]) == (762, 493)
    # Centred on the 1024 x 768 screen.
    assert window["left"] == (1024 - window["width"]) // 2
    assert window["top"] == (768 - window["height"]) // 2

    controls = wizard.controls()
    by_text = {}
    for c in controls:
        by_text.setdefault(c["text"], c)
    hwnd_of = {"form": wizard.hwnd}
    hwnd_of.update({name: by_text[name]["hwnd"] for name in
                    ("Panel1", "Panel2", "PageControl1", "TabSheet1", "TabSheet2", "TabSheet3")})
    wrong = []
    for text, (parent, left, top, width, height) in LAYOUT.items():
        c = by_text.get(text)
        if c is None:
            wrong.append(f"{text!r} missing")
            continue
        seen = (c["parent"], c["left"], c["top"], c["width"] if width else None,
                c["height"] if height else None)
        expected = (hwnd_of[parent], left, top, width, height)
        if seen != expected:
            wrong.append(f"{text!r}: {seen} != {expected}")
        if width is None:
            assert c["width"] > 0 and c["height"] > 0, text
    assert not wrong, "\n".join(wrong)

    # Two-line label: twice the height of a one-line one in the same font.
    one_line = by_text[LABEL7]["height"]
    assert by_text[LABEL2]["height"] == 2 * one_line
    # The account-code label and edit use the larger font.
    assert by_text["アカウントコード"]["height"] > one_line


def test_window_starts_declined_on_page_one(wizard):
    window = wizard.driver.window(wizard.hwnd)
    assert window["text"] == CAPTION
    style, ex_style = window["style"], window["exStyle"]
    assert style & WS_CAPTION == WS_CAPTION and style & WS_SYSMENU
    assert not style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
    assert ex_style & WS_EX_APPWINDOW  # its own taskbar button
    assert window["owner"] == 0

    assert wizard.page() == 1
    assert wizard.titles() == PAGE_TITLES[1]
    assert wizard.find("Static", LABEL2)["visible"]

    next_button, cancel, finish = (wizard.button(t) for t in (NEXT, CANCEL, FINISH))
    assert next_button["visible"] and not next_button["enabled"]
    assert cancel["visible"] and cancel["enabled"]
    assert not finish["visible"]
    for b in (next_button, cancel, finish):
        assert b["style"] & BS_TYPEMASK == BS_PUSHBUTTON

    agree, disagree = wizard.button(AGREE), wizard.button(DISAGREE)
    assert agree["style"] & BS_TYPEMASK == BS_AUTORADIOBUTTON
    assert not agree["checked"] and disagree["checked"]
    assert agree["style"] & WS_GROUP and not disagree["style"] & WS_GROUP
    assert disagree["style"] & WS_TABSTOP and not agree["style"] & WS_TABSTOP

    memo = wizard.memo()
    assert memo["text"] == "Memo1"
    grid = wizard.driver.grid(wizard.named("ValueListEditor1")["hwnd"])
    assert grid["columns"] == [{"text": "ファイル", "width": 214},
                               {"text": "ステータス", "width": 475}]
    assert grid["rows"] == []
    assert grid["gridLines"] and grid["fullRowSelect"]
    assert wizard.driver.progress(wizard.named("ProgressBar1")["hwnd"]) == {
        "min": 0, "max": 100, "pos": 0}


# Without a byte-order mark the text is in the system's code page: 932 on a
# Japanese Windows (Shift-JIS), which the prefix is.
@pytest.mark.parametrize("encoded", [
    lambda text: b"\xef\xbb\xbf" + text.encode("utf-8"),
    lambda text: text.encode("cp932"),
], ids=["utf8-bom", "shift-jis"])
def test_licence_file_of_the_current_directory_fills_the_memo(wine, driver, media, processes,
                                                              encoded):
    licence = "第1条　本契約は、\r\nMORIVane の使用について定めます。\n\n第2条 以上"
    (media / "使用許諾契約書.txt").write_bytes(encoded(licence))
    wizard = Wizard.start(wine, driver, media, processes)
    assert wizard.memo()["text"] == ("第1条　本契約は、\r\nMORIVane の使用について定めます。"
                                     "\r\n\r\n第2条 以上")


def test_agreement_enables_and_disables_next(wizard):
    wizard.click(AGREE)
    wizard.wait_button(NEXT, enabled=True)
    assert wizard.button(AGREE)["checked"] and not wizard.button(DISAGREE)["checked"]
    wizard.click(DISAGREE)
    wizard.wait_button(NEXT, enabled=False)
    assert not wizard.button(AGREE)["checked"]


VK_TAB, VK_SPACE, VK_DOWN = 0x09, 0x20, 0x28


def test_keyboard_follows_the_tab_order_and_chooses_with_arrows(wizard):
    def focused():
        return wizard.driver.focus(wizard.hwnd)

    def press(key):
        before = focused()["hwnd"]
        wizard.driver.key(wizard.hwnd, key)
        return wait_for(lambda: (lambda f: f if f["hwnd"] != before else None)(focused()),
                        message="the focus to move")

    # The first enabled stop: Next is disabled, so Cancel.
    assert wait_for(lambda: focused()["text"] == CANCEL, message="the first focus")
    seen = [press(VK_TAB)["text"] for _ in range(3)]
    # Panel2's buttons, then page 1: the chosen radio button, then the memo.
    assert seen == [DISAGREE, "Memo1", CANCEL]

    wizard.driver.key(wizard.hwnd, VK_TAB)
    wait_for(lambda: focused()["text"] == DISAGREE, message="the radio button")
    # An arrow chooses the other radio button, as a click would: Next is enabled.
    assert press(VK_DOWN)["text"] == AGREE
    wizard.wait_button(NEXT, enabled=True)
    assert wizard.button(AGREE)["checked"] and not wizard.button(DISAGREE)["checked"]

    # Tab reaches Next now; Space presses it.
    for _ in range(4):
        if focused()["text"] == NEXT:
            break
        press(VK_TAB)
    assert focused()["text"] == NEXT
    wizard.driver.key(wizard.hwnd, VK_SPACE)
    wizard.wait_page(2)


def tab_cycle(wizard, presses):
    """The controls that Tab moves the focus to, in turn."""
    seen = []
    for _ in range(presses):
        before = wizard.driver.focus(wizard.hwnd)["hwnd"]
        wizard.driver.key(wizard.hwnd, VK_TAB)
        focus = wait_for(lambda: (lambda f: f if f["hwnd"] != before else None)(
            wizard.driver.focus(wizard.hwnd)), message="the focus to move")
        seen.append((focus["class"], focus["text"]))
    return seen


def test_tab_walks_pages_two_and_three_without_the_progress_bar(wine, driver, media, processes,
                                                                  install_root):
    # The installer with one gate: over an older installation its job stops at
    # the database, so page 3 stays with its job running and no server is needed.
    install_root.install_old_files()
    wizard = Wizard.start(wine, driver, media, processes,
                          exe=tool_path("tool_installer_gated"))
    wizard.accept_licence()
    wizard.next()
    wizard.wait_page(2)
    wizard.enter_account_code("TAB001")
    # Panel2's buttons, then the page's edit; round and round.
    cycle = tab_cycle(wizard, 6)
    start = cycle.index(("Button", NEXT))
    assert (cycle + cycle)[start:start + 3] == [("Button", NEXT), ("Button", CANCEL),
                                                  ("Edit", "TAB001")], cycle

    wizard.next()
    wizard.answer(wizard.box(), IDYES)
    wizard.wait_page(3)
    # After the icon's download, which fails once the time-outs have run out
    # when something other than a server holds the port.
    box = wizard.box(timeout=240)
    check_question(wizard, box, APPLICATION_QUESTION)
    wizard.answer(box, IDNO)
    wizard.wait_rows(lambda rows: rows[1] == ["Application", SKIPPED], message="the skip")
    cycle = tab_cycle(wizard, 4)
    assert sorted(set(cycle)) == [("Button", CANCEL), ("SysListView32", "ValueListEditor1")], cycle
    assert cycle[0] != cycle[1]


@pytest.mark.parametrize("request_close", ["cancel", "title bar"])
def test_close_asks_and_no_keeps_the_window(wizard, request_close):
    def ask():
        if request_close == "cancel":
            wizard.click(CANCEL)
        else:
            wizard.driver.close(wizard.hwnd)
        return wizard.box()

    box = ask()
    assert box["caption"] == "確認"
    assert box["text"] == CLOSE_TEXT
    assert {b["id"]: b["text"] for b in box["buttons"]} == {
        IDYES: BUTTON_TEXTS[IDYES], IDNO: BUTTON_TEXTS[IDNO]}
    assert box["defaultId"] == IDNO and not box["icon"]
    # Modal to the wizard window.
    assert box["owner"] == wizard.hwnd and not box["ownerEnabled"]

    wizard.answer(box, IDNO)
    assert wizard.alive()
    window = wizard.driver.window(wizard.hwnd)
    assert window["visible"] and window["enabled"]
    assert wizard.page() == 1

    wizard.answer(ask(), IDYES)
    assert wizard.wait_exit() == 0


def test_empty_account_code_shows_an_error_and_stays(wizard):
    wizard.accept_licence()
    wizard.next()
    wizard.wait_page(2)
    wizard.next()
    box = wizard.box()
    assert box["caption"] == "エラー" and box["text"]
    assert [(b["id"], b["text"]) for b in box["buttons"]] == [(IDOK, BUTTON_TEXTS[IDOK])]
    # (MB_TOPMOST is passed on unchanged; Wine does not mark the box top-most.)
    wizard.answer(box, IDOK)
    assert wizard.page() == 2
    assert not wizard.named("ValueListEditor1")["visible"]


def test_walk_through_the_three_pages_to_finish(wizard, display, screenshots):
    def shoot(page):
        display.screenshot(screenshots / f"wizard-page{page}.png")

    shoot(1)
    wizard.accept_licence()
    wizard.next()
    wizard.wait_page(2)
    assert wizard.button(NEXT)["enabled"]
    edit = wizard.edit()
    assert edit["visible"] and edit["text"] == ""
    wizard.enter_account_code("ABC 123")
    shoot(2)

    # No keeps page 2; asking again works.
    wizard.next()
    box = wizard.box()
    assert box["caption"] == "MORIVaneのインストール"
    assert box["text"] == "インストールを開始してよろしいですか？\n"
    assert sorted(b["id"] for b in box["buttons"]) == [IDYES, IDNO]
    assert box["defaultId"] == IDNO and not box["icon"]
    wizard.answer(box, IDNO)
    assert wizard.page() == 2
    assert wizard.status_rows() == []

    wizard.next()
    wizard.answer(wizard.box(), IDYES)
    wizard.wait_page(3)
    assert not wizard.button(NEXT)["visible"]

    rows = wizard.wait_rows(lambda rows: len(rows) == 4, message="the four rows")
    assert [name for name, _ in rows] == ROWS
    wizard.wait_finished()
    rows = wizard.status_rows()
    assert [name for name, _ in rows] == ROWS
    assert all(status for _, status in rows)
    grid = wizard.driver.grid(wizard.named("ValueListEditor1")["hwnd"])
    assert grid["rowHeight"] == 20
    assert wizard.button(FINISH)["enabled"]
    shoot(3)

    # Finish ends the program at once, without a question.
    wizard.click(FINISH)
    assert wizard.wait_exit() == 0
