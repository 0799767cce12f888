"""The Access runtime stage inside the whole wizard: the worker runs it after
the file stage, and the row "Runtime" of the status board ends at its result.
The application files are not provided; the file stage's failures do not keep
the runtime stage from running."""

import shutil

import pytest

from runtime_machine import (ALREADY, DONE, PROBE, X64, X86, machine, run_folder_program,
                             stand_ins)
from wizard import FINISH, ROWS, Wizard

__all__ = ["machine", "stand_ins"]  # fixtures


@pytest.fixture
def installation(wine, driver, processes, machine):
    """Starts the wizard in the machine's folder and walks it to page 3; no
    earlier installation is left to ask about."""
    shutil.rmtree(wine.drive_c / "MORIVANE_KENSETU_A", ignore_errors=True)

    def run():
        wizard = Wizard.start(wine, driver, machine.work, processes)
        wizard.start_install("RT001")
        wizard.wait_finished(timeout=300)
        rows = wizard.status_rows()
        assert [name for name, _ in rows] == ROWS
        return wizard, dict(rows)["Runtime"]

    return run


def test_media_mode_installs_the_runtime_from_data(machine, installation):
    machine.media(PROBE, X64, X86)
    machine.installer_works(X64)
    wizard, runtime = installation()
    assert runtime == DONE
    data = machine.work / "Data"
    # Copied into the run's folder and started from there; the media's stays.
    assert machine.installer_runs() == [[run_folder_program(machine, X64), "/quiet"]]
    assert (data / X64).read_bytes() == machine.stand_ins.bytes(X64)
    assert machine.run_folders() == []
    assert machine.server.requests == []
    wizard.click(FINISH)
    assert wizard.wait_exit() == 0


def test_server_mode_with_access_present_fetches_no_installer(machine, installation):
    machine.serve_all()
    machine.access_installed()
    _, runtime = installation()
    assert runtime == ALREADY
    assert machine.fetched() == [PROBE]
    assert machine.installer_runs() == []
    # Downloaded into the run's own folder, never the current directory, and
    # gone with that folder.
    assert not (machine.work / PROBE).exists()
    assert machine.run_folders() == []


def test_the_32_bit_installer_on_64_bit_windows_asks_the_probe_not_the_registry(
        machine, installation):
    # The Access key that the registry route would find: only a process that
    # took itself for 32-bit Windows would stop here.
    machine.add_access_key()
    machine.serve_all()
    machine.installer_works(X64)
    _, runtime = installation()
    assert runtime == DONE
    assert len(machine.probe_runs()) == 2  # before and after the installer
    assert machine.installer_runs() == [[run_folder_program(machine, X64), "/quiet"]]


def test_server_mode_retries_with_the_other_installer(machine, installation):
    machine.serve_all()
    machine.installer_works(X86)
    _, runtime = installation()
    assert runtime == DONE
    assert machine.installer_runs() == [[run_folder_program(machine, X64), "/quiet"],
                                        [run_folder_program(machine, X86), "/quiet"]]
    assert machine.run_folders() == []
