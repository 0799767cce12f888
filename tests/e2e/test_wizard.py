"""The wizard window of MoriVaneInstaller under Wine."""

import pytest

from harness import wait_for

CAPTION = "MORIVane\u3000セットアップ"


def start_wizard(wine, driver, media, processes):
    process = wine.start(media / "MoriVaneInstaller.exe", cwd=media)
    processes.append(process)
    form = driver.wait_window(CAPTION, last_class="msctls_progress32")
    return process, form


def test_window_appears_with_its_caption(wine, driver, media, processes):
    process, form = start_wizard(wine, driver, media, processes)
    assert form["text"] == CAPTION
    assert form["pid"] > 0
