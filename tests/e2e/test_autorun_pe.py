"""MoriVaneAutoRun as a file: manifest, version, icon and export."""

import xml.etree.ElementTree as ET

import pytest

from harness import REPO
from pe import (RT_GROUP_ICON, RT_ICON, RT_MANIFEST, RT_VERSION, PeFile, exported_names,
                fixed_file_info, icon_group_sizes, translation)

BUILDS = {"win32": 32, "win64": 64}
ASM = "{urn:schemas-microsoft-com:asm.v1}"
ASM3 = "{urn:schemas-microsoft-com:asm.v3}"


@pytest.fixture(params=sorted(BUILDS))
def launcher(request):
    path = REPO / "build" / request.param / "MoriVaneAutoRun.exe"
    if not path.exists():
        pytest.fail(f"{path} is missing: build the {request.param} preset first")
    return request.param, path


def test_manifest_asks_no_elevation_and_common_controls_6(launcher):
    _, path = launcher
    manifests = PeFile(path).resources(RT_MANIFEST)
    assert list(manifests) == [1]
    root = ET.fromstring(manifests[1])
    level = root.find(f".//{ASM3}requestedExecutionLevel")
    assert level.attrib == {"level": "asInvoker", "uiAccess": "false"}
    controls = [i.attrib for i in root.iter(f"{ASM}assemblyIdentity")
                if i.get("name") == "Microsoft.Windows.Common-Controls"]
    assert [(c["version"], c["publicKeyToken"]) for c in controls] == [
        ("6.0.0.0", "6595b64144ccf1df")]


def test_version_resource(launcher):
    _, path = launcher
    versions = PeFile(path).resources(RT_VERSION)
    assert list(versions) == [1]
    assert fixed_file_info(versions[1]) == ((1, 0, 0, 0), (1, 0, 0, 0))
    assert "040904E4".encode("utf-16-le") in versions[1].upper()
    assert translation(versions[1]) == (0x0409, 1252)


def test_icon_is_the_installers(launcher):
    build, path = launcher
    ours = PeFile(path)
    assert icon_group_sizes(ours.resources(RT_GROUP_ICON)[1]) == [
        (s, 32) for s in (16, 24, 32, 48, 64, 128, 256)]
    installer = PeFile(REPO / "build" / build / "MoriVaneInstaller.exe")
    assert sorted(ours.resources(RT_ICON).values()) == sorted(
        installer.resources(RT_ICON).values())


def test_exports_the_launcher_window_global(launcher):
    build, path = launcher
    assert exported_names(path, BUILDS[build]) == ["_AutoRunForm"]
