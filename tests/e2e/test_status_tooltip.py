"""The status board's tooltip under Wine: a status text too wide for its cell
(here the refusal of an installed database with a second name, with its path)
shows whole while the mouse rests on the cell; a text that fits shows none."""

import os
import shutil

from fixtures_install import APPLICATION_QUESTION, DATABASE, SKIPPED, finish, run_install
from harness import wait_for
from test_install_links import KOUJI, SECOND_NAME
from wizard import IDNO, Wizard

LONG_TEXT = f"{KOUJI}\\{DATABASE}" + SECOND_NAME


def grid_tips(driver, pid, grid_hwnd):
    """The tooltip windows of the process with a tool on the grid: (tooltip, tool) pairs."""
    return [(tip, tool) for tip in driver.tooltips(pid) for tool in tip["tools"]
            if tool["hwnd"] == grid_hwnd]


def test_a_cut_status_text_shows_whole_in_a_tooltip_while_the_mouse_rests_on_it(
        wine, driver, media, processes, install_root, wizard_server, display, screenshots):
    target = wine.drive_c / "link-target"
    shutil.rmtree(target, ignore_errors=True)
    target.mkdir()
    install_root.install_old_files()
    (install_root.root / DATABASE).unlink()
    (target / "theirs.txt").write_bytes(b"someone else's")
    os.link(target / "theirs.txt", install_root.root / DATABASE)
    try:
        wizard = Wizard.start(wine, driver, media, processes)
        rows = run_install(wizard, "TIP001", [(APPLICATION_QUESTION, IDNO)])
        assert rows[:3] == [["Icon", SKIPPED], ["Application", SKIPPED], ["Database", LONG_TEXT]]
        grid = wizard.named("ValueListEditor1")["hwnd"]

        hover = driver.hover_cell(grid, 2, 1)

        def shown():
            return next(((tip, tool) for tip, tool in grid_tips(driver, wizard.pid, grid)
                         if tip["visible"] and tool["text"]), None)
        tip, tool = wait_for(shown, timeout=30, message="the tooltip of the cut cell")
        assert tool["text"] == LONG_TEXT
        # The tip belongs to the cell the mouse is on, and lies near the pointer.
        assert (tool["left"], tool["top"], tool["right"], tool["bottom"]) == (
            hover["cellLeft"], hover["cellTop"], hover["cellRight"], hover["cellBottom"])
        assert abs(tip["top"] - hover["y"]) < 80, (tip, hover)
        display.screenshot(screenshots / "status-board-tooltip.png")
        # Still there after the picture: the picture shows it.
        assert shown() is not None

        # The skip text fits its cell: the tip goes, and nothing is left to show there.
        driver.hover_cell(grid, 0, 1)

        def gone():
            tips = grid_tips(driver, wizard.pid, grid)
            return tips and all(not tip["visible"] and not tool["text"] for tip, tool in tips)
        wait_for(gone, timeout=30, message="the tooltip to go over a text that fits")
        assert wizard.status_rows()[2] == ["Database", LONG_TEXT]
        finish(wizard)
    finally:
        # Out of the way of the next test's windows and pictures.
        driver.move_pointer(0, 0)
        install_root.reset()
        shutil.rmtree(target, ignore_errors=True)
