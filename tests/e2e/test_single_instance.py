"""One installer at a time under Wine: a second installer says so and ends
while the first goes on; a name of the guard that somebody else made first
neither blocks nor guards.

Wine 8 has no private namespaces (CreateBoundaryDescriptorW returns null
without an error code), so the installer guards with its Global mutex here;
the private namespace, a user without administrator rights and session 0
are proved through the fake system in the host tests."""

import subprocess

from fixtures_install import GUARD_UNDER_WINE, LOG
from fixtures_server import start_in
from harness import INSTALLER_EXE, WaitedProgram, exit_code_of, tool_path
from wizard import CANCEL, FINISH, IDOK, IDYES, Wizard

RUNNING_CAPTION = "MORIVaneのインストール"
RUNNING_TEXT = "MORIVaneのインストールは既に実行中です。"
QUIET = ["/quiet", "/code:TEST001", "/accept-license"]
ALREADY_RUNNING = 1618
GLOBAL_GUARD = "Global\\MORIVane.Installer"
SOMEBODY = "S-1-5-21-1-2-3-1001"


def test_a_second_installer_says_so_and_ends_while_the_first_goes_on(wine, driver, media,
                                                                      processes):
    first = Wizard.start(wine, driver, media, processes)

    second = WaitedProgram(wine, media / INSTALLER_EXE.name, cwd=media, processes=processes)
    box = driver.message_box(second.pid(), timeout=60)
    assert (box["caption"], box["text"]) == (RUNNING_CAPTION, RUNNING_TEXT)
    assert [b["id"] for b in box["buttons"]] == [IDOK] and box["icon"]
    driver.press(box["hwnd"], IDOK)
    assert second.exit_code() == ALREADY_RUNNING

    # Quiet: the same refusal, and no box that would keep it from ending.
    assert exit_code_of(wine, media / INSTALLER_EXE.name, QUIET, cwd=media, timeout=60,
                        processes=processes) == ALREADY_RUNNING

    # The first still works.
    assert first.alive()
    first.accept_licence()
    first.next()
    first.wait_page(2)

    # Once it has ended, the next installer runs.
    first.click(CANCEL)
    first.answer(first.box(), IDYES)
    assert first.wait_exit() == 0
    again = Wizard.start(wine, driver, media, processes)
    assert again.page() == 1
    again.click(CANCEL)
    again.answer(again.box(), IDYES)
    assert again.wait_exit() == 0


def test_a_guard_name_that_somebody_made_first_blocks_nothing(wine, driver, media, processes,
                                                              install_root, data_folder):
    squatter = start_in(wine, tool_path("tool_hold_mutex"),
                        [GLOBAL_GUARD, f"O:{SOMEBODY}D:(A;;GA;;;WD)"],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        assert squatter.stdout.readline().strip() == b"held"
        wizard = Wizard.start(wine, driver, media, processes)
        wizard.start_install()
        wizard.wait_finished()
        wizard.click(FINISH)
        assert wizard.wait_exit() == 0
    finally:
        squatter.stdin.close()
        squatter.wait(timeout=60)

    text = (data_folder / LOG).read_bytes()[3:].decode("utf-8")
    guard_lines = [line.split(" ", 2)[2] for line in text.split("\r\n")
                   if "single-instance guard:" in line]
    because = GUARD_UNDER_WINE.split(", because ", 1)[1]
    assert guard_lines == [f"single-instance guard: none, because {GLOBAL_GUARD} was made first "
                           f"by {SOMEBODY} ({because})"]
