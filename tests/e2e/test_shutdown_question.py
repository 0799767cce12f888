"""Closing the wizard while the worker still has a question to ask: the
question is shown over the wizard, which stays on screen, and the user's
answer counts. The installer runs with one gate (tool_installer_gated): the
worker's look at the installed database waits until the close is confirmed,
so the database question always comes while the window waits for the worker."""

from fixtures_install import (APPLICATION_QUESTION, DATABASE_QUESTION, LOG, OLD, SKIPPED,
                              check_question)
from harness import tool_path
from wizard import CANCEL, IDNO, IDYES, Wizard

CLOSE_TEXT = "MORIVaneのインストール処理を終了してもよろしいですか？"


def last_run_steps(data_folder) -> list[str]:
    """The step texts of the installation log's last run."""
    lines = (data_folder / LOG).read_text("utf-8-sig").splitlines()
    start = max(i for i, line in enumerate(lines) if line.startswith("=== "))
    return [line[20:] for line in lines[start + 1:]]


def test_a_question_asked_while_the_window_waits_is_shown_and_answered(
        wine, driver, media, processes, install_root, data_folder, display, screenshots):
    install_root.install_old_files()
    wizard = Wizard.start(wine, driver, media, processes,
                          exe=tool_path("tool_installer_gated"))
    wizard.start_install("TEST001")

    box = wizard.box()
    check_question(wizard, box, APPLICATION_QUESTION)
    wizard.answer(box, IDNO)
    # The worker now waits at the gate, the application row final.
    wizard.wait_rows(lambda rows: rows[1] == ["Application", SKIPPED], message="the skip")

    wizard.click(CANCEL)
    box = wizard.box()
    assert box["text"] == CLOSE_TEXT
    wizard.answer(box, IDYES)

    box = wizard.box()
    check_question(wizard, box, DATABASE_QUESTION)
    window = driver.window(wizard.hwnd)
    assert window["visible"]
    # The box stays until it is answered, and the window still shows the rows.
    assert driver.message_box_now(wizard.pid)["hwnd"] == box["hwnd"]
    rows = wizard.status_rows()
    assert rows[:3] == [["Icon", SKIPPED], ["Application", SKIPPED], ["Database", "待機"]]
    display.screenshot(screenshots / "shutdown-question.png")

    wizard.answer(box, IDNO)
    assert wizard.wait_exit() == 0
    # The last rows were shown as the worker ended; the log keeps them.
    steps = last_run_steps(data_folder)
    close = steps.index('question "確認": Yes')
    assert steps[close + 1:] == [
        f'question "{DATABASE_QUESTION.caption}": No',
        f"row Database: {SKIPPED}",
        "row Runtime: キャンセル",
        "job ended: stopped",
        "program ends",
    ]
    for name, body in OLD.items():
        assert install_root.content(name) == body, name
    assert install_root.backups() == []
    assert list(install_root.desktop.iterdir()) == []
