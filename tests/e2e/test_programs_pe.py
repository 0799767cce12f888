"""The built programs as files: manifest, version, icon, imports, export."""

import xml.etree.ElementTree as ET

import pytest

from harness import REPO
from pe import (RT_GROUP_ICON, RT_MANIFEST, RT_VERSION, PeFile, exported_names,
                fixed_file_info, icon_group_sizes, imported_dlls, translation)

BUILDS = {"win32": 32, "win64": 64}

# Known DLLs of every Windows from 7 on (HKLM\SYSTEM\CurrentControlSet\Control
# \Session Manager\KnownDLLs): the loader takes them from System32 only. Any
# other imported DLL would be looked for beside the program first.
KNOWN_DLLS = {
    "advapi32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
    "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
}
# Not a known DLL, but bound to version 6 in the side-by-side store by the
# manifest, which the loader consults before the program's folder.
SIDE_BY_SIDE = {"comctl32.dll"}
# No known DLLs: delay-loaded from System32 (os/win32/entry/SystemDlls.cpp);
# CRYPT32's one function is looked up from System32 (os/win32/SystemLibrary.cpp).
DELAY_LOADED = ("winhttp.dll", "wintrust.dll", "credui.dll")

ASM = "{urn:schemas-microsoft-com:asm.v1}"
ASM3 = "{urn:schemas-microsoft-com:asm.v3}"


def program(build, name):
    path = REPO / "build" / build / f"{name}.exe"
    if not path.exists():
        pytest.fail(f"{path} is missing: build the {build} preset first")
    return path


@pytest.fixture(params=sorted(BUILDS))
def installer(request):
    return request.param, program(request.param, "MoriVaneInstaller")


def test_installer_manifest_requires_administrator_and_common_controls_6(installer):
    _, path = installer
    manifests = PeFile(path).resources(RT_MANIFEST)
    assert list(manifests) == [1]
    root = ET.fromstring(manifests[1])
    level = root.find(f".//{ASM3}requestedExecutionLevel")
    assert level.attrib == {"level": "requireAdministrator", "uiAccess": "false"}
    identities = [d.attrib for d in root.iter(f"{ASM}assemblyIdentity")]
    controls = [i for i in identities if i.get("name") == "Microsoft.Windows.Common-Controls"]
    assert len(controls) == 1
    assert controls[0]["version"] == "6.0.0.0"
    assert controls[0]["publicKeyToken"] == "6595b64144ccf1df"
    # No DPI awareness: the layout is in pixels at 96 DPI.
    assert b"dpiAware" not in manifests[1] and b"dpiAwareness" not in manifests[1]


def test_installer_version_resource(installer):
    _, path = installer
    versions = PeFile(path).resources(RT_VERSION)
    assert list(versions) == [1]
    version = versions[1]
    assert fixed_file_info(version) == ((1, 0, 0, 4), (1, 0, 0, 0))
    assert "041103A4".encode("utf-16-le") in version.upper()
    assert translation(version) == (0x0411, 932)


def test_installer_icon_has_seven_32_bit_images(installer):
    _, path = installer
    groups = PeFile(path).resources(RT_GROUP_ICON)
    assert 1 in groups
    assert icon_group_sizes(groups[1]) == [(s, 32) for s in (16, 24, 32, 48, 64, 128, 256)]


def test_installer_exports_the_wizard_window_global(installer):
    build, path = installer
    assert exported_names(path, BUILDS[build]) == ["_InstallerForm"]


@pytest.mark.parametrize("build", sorted(BUILDS))
@pytest.mark.parametrize("name", ["MoriVaneInstaller", "MoriVaneAutoRun"])
def test_programs_import_only_known_dlls_and_comctl32_v6(build, name):
    path = program(build, name)
    dlls = {d.lower() for d in imported_dlls(path, BUILDS[build])}
    assert dlls and dlls <= KNOWN_DLLS | SIDE_BY_SIDE, sorted(dlls - KNOWN_DLLS - SIDE_BY_SIDE)
    if "comctl32.dll" in dlls:
        manifest = PeFile(path).resources(RT_MANIFEST)[1]
        assert b"Microsoft.Windows.Common-Controls" in manifest and b'"6.0.0.0"' in manifest


@pytest.mark.parametrize("build", sorted(BUILDS))
def test_the_installer_delay_loads_the_dlls_that_are_no_known_dlls(build):
    """GNU ld leaves the delay-import directory entry empty; the delay-load
    descriptors name the DLLs, which the import table must not."""
    path = program(build, "MoriVaneInstaller")
    data = path.read_bytes().lower()
    dlls = {d.lower() for d in imported_dlls(path, BUILDS[build])}
    for dll in DELAY_LOADED:
        assert dll not in dlls
        assert dll.encode() + b"\0" in data, dll
