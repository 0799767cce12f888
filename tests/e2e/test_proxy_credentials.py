"""The question for a proxy's user name and password as the wizard asks it:
its own function, called from a worker thread of a tool whose window owns the
system's credential dialog (Wine 8 never lets a proxy's 407 reach the
installer, so the wizard itself cannot be brought to ask)."""

import json

import pytest

from harness import tool_path

PROXY = "proxy.corp.example:8080"
CAPTION = "プロキシサーバーの認証"
TEXT = f"プロキシサーバー {PROXY} のユーザー名とパスワードを入力してください。"
OWNER_CAPTION = "tool_proxy_credentials"
USER = "corp\\山田 太郎"
PASSWORD = "p@ss wörd 日本!"
IDOK, IDCANCEL = 1, 2
ES_PASSWORD = 0x20
BS_TYPEMASK = 0xF
CHECK_BOXES = {0x2, 0x3, 0x5, 0x6}  # BS_CHECKBOX, BS_AUTOCHECKBOX, BS_3STATE, BS_AUTO3STATE


@pytest.fixture
def asked(wine, driver, processes):
    """The tool running, its question on screen: the process, the owner
    window, the dialog and the dialog's controls."""
    process = wine.start(tool_path("tool_proxy_credentials"), args=[PROXY], capture=True)
    processes.append(process)
    owner = driver.wait_window(OWNER_CAPTION, timeout=60)
    dialog = driver.message_box(owner["pid"], timeout=60)
    return process, owner, dialog, driver.controls(dialog["hwnd"])


def returned(process):
    out, err = process.communicate(timeout=60)
    lines = [json.loads(line) for line in out.decode("utf-8").splitlines() if line.strip()]
    assert process.returncode == 0 and lines, (process.returncode, lines, err[-2000:])
    return lines[-1]


def fields(controls):
    """The user name's and the password's edits."""
    edits = [c for c in controls if c["class"] == "Edit" and c["visible"] and c["enabled"]]
    user = [c for c in edits if not c["style"] & ES_PASSWORD]
    password = [c for c in edits if c["style"] & ES_PASSWORD]
    assert len(user) == 1 and len(password) == 1, edits
    return user[0], password[0]


def type_credentials(driver, controls):
    user, password = fields(controls)
    driver.set_text(user["hwnd"], USER)
    driver.set_text(password["hwnd"], PASSWORD)


def test_the_dialog_names_the_proxy_and_returns_what_was_typed(asked, driver, display,
                                                               screenshots):
    process, owner, dialog, controls = asked
    assert dialog["caption"] == CAPTION
    # Modal to the window that asked.
    assert dialog["owner"] == owner["hwnd"] and not dialog["ownerEnabled"], dialog
    visible = [c for c in controls if c["visible"]]
    assert any(c["class"] == "Static" and c["text"] == TEXT for c in visible), visible
    assert [c for c in visible
            if c["class"] == "Button" and c["style"] & BS_TYPEMASK in CHECK_BOXES] == []
    assert {b["id"] for b in dialog["buttons"]} == {IDOK, IDCANCEL}, dialog

    type_credentials(driver, controls)
    display.screenshot(screenshots / "proxy-credentials-dialog.png")
    driver.press(dialog["hwnd"], IDOK)

    assert returned(process) == {"answered": True, "user": USER, "password": PASSWORD}


@pytest.mark.parametrize("how", ["Cancel", "close box"])
def test_a_cancelled_dialog_returns_nothing_of_what_was_typed(asked, driver, how):
    process, _, dialog, controls = asked
    type_credentials(driver, controls)
    if how == "Cancel":
        driver.press(dialog["hwnd"], IDCANCEL)
    else:
        driver.close(dialog["hwnd"])

    assert returned(process) == {"answered": False}
