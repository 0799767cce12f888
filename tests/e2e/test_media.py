"""The install media of tools/make_media.sh (no Wine): 32-bit programs built
for the given server, byte-identical from build to build, optionally signed;
the folder's image (ISO 9660 with Joliet names, AutoPlay's autorun.inf) and
the checksums."""

import hashlib
import os
import struct
import subprocess
import time

import pytest

from harness import REPO, wait_for

MAKE_MEDIA = REPO / "tools" / "make_media.sh"
MEDIA_BUILD = REPO / "build" / "media-win32"
# Every test builds into MEDIA_BUILD: one worker runs them all.
pytestmark = pytest.mark.xdist_group("media")
SERVER = "https://media-test.example.jp:8443"
PROGRAMS = ("MoriVaneInstaller.exe", "MoriVaneAutoRun.exe")
LICENCE = "使用許諾契約書.txt"
AUTORUN_INF = "autorun.inf"
SUMS = "SHA256SUMS"
XORRISO = "/usr/bin/xorriso"
SHA256SUM = "/usr/bin/sha256sum"
OPENSSL = "/usr/bin/openssl"
OSSLSIGNCODE = "/usr/bin/osslsigncode"
IMAGE_FILE_MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B


def make_media(*args, check=True, epoch=None):
    env = dict(os.environ)
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = str(epoch)
    result = subprocess.run([str(MAKE_MEDIA), *map(str, args)], capture_output=True, text=True,
                            timeout=1800, env=env)
    if check:
        assert result.returncode == 0, result.stdout + result.stderr
    return result


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def pe_kind(path):
    """(machine, optional-header magic) of a PE file."""
    data = path.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", path
    machine = struct.unpack_from("<H", data, pe + 4)[0]
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    return machine, magic


def verify(program, ca):
    return subprocess.run([OSSLSIGNCODE, "verify", "-CAfile", str(ca), "-in", str(program)],
                          capture_output=True, text=True, timeout=120)


def image_of(folder):
    """Where the tests put a media folder's image: beside it."""
    return folder.with_suffix(".iso")


def make_media_at(folder, *args, **kwargs):
    return make_media("--server", SERVER, "--out", folder, "--iso", image_of(folder),
                      "--probe-signer", "codesign", *args, **kwargs)


def xorriso(*args):
    result = subprocess.run([XORRISO, "-no_rc", "-local_charset", "UTF-8", *map(str, args)],
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


def extract(image, folder):
    """The image's files as Windows sees them: its Joliet tree."""
    xorriso("-osirrox", "on", "-read_fs", "norock", "-indev", image, "-extract", "/", folder)
    return folder


def tree(folder):
    """{relative path: bytes} of every file below the folder."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in folder.rglob("*") if p.is_file()}


@pytest.fixture(scope="module")
def first_media(tmp_path_factory):
    out = tmp_path_factory.mktemp("media") / "first"
    make_media_at(out)
    return out


@pytest.fixture
def data(tmp_path):
    """A Data folder for one account code."""
    folder = tmp_path / "data"
    (folder / "A001").mkdir(parents=True)
    (folder / "MORIVANE.ico").write_bytes(b"\0\0\1\0 an icon")
    (folder / "A001" / "MORIVANE_Aprication.accdb").write_bytes(b"application " * 3000)
    (folder / "A001" / "MORIVANE_Database.accdb").write_bytes(b"database " * 5000)
    return folder


class Pki:
    """A throwaway CA and a code-signing certificate it issued, made with openssl."""

    def __init__(self, folder):
        self.folder = folder
        self.ca, self.ca_key = folder / "ca.crt", folder / "ca.key"
        self.cert, self.key = folder / "signer.crt", folder / "signer.key"
        self.other_ca = folder / "other-ca.crt"
        (folder / "signer.ext").write_text("basicConstraints=CA:FALSE\n"
                                           "keyUsage=critical,digitalSignature\n"
                                           "extendedKeyUsage=codeSigning\n")
        for name, subject in (("ca", "Throwaway CA"), ("other-ca", "Another CA")):
            self._run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
                      "-keyout", f"{name}.key", "-out", f"{name}.crt", "-subj", f"/CN={subject}",
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign")
        self._run("req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-keyout", "signer.key",
                  "-out", "signer.csr", "-subj", "/CN=Throwaway signer")
        self._run("x509", "-req", "-sha256", "-days", "2", "-in", "signer.csr", "-CA", "ca.crt",
                  "-CAkey", "ca.key", "-set_serial", "7", "-out", "signer.crt",
                  "-extfile", "signer.ext")

    def _run(self, *args):
        subprocess.run([OPENSSL, *args], cwd=self.folder, check=True, capture_output=True)


def test_media_holds_the_32_bit_programs_built_for_the_server(first_media):
    assert sorted(p.name for p in first_media.iterdir()) == sorted(
        [*PROGRAMS, LICENCE, AUTORUN_INF, SUMS])
    assert (first_media / LICENCE).read_bytes() == (REPO / "media" / LICENCE).read_bytes()
    for name in PROGRAMS:
        assert pe_kind(first_media / name) == (IMAGE_FILE_MACHINE_I386, PE32_MAGIC), name
    # The server's address is the installer's only setting, built in as UTF-16.
    assert SERVER.encode("utf-16-le") in (first_media / "MoriVaneInstaller.exe").read_bytes()


def test_a_relinked_build_gives_identical_programs(first_media, tmp_path):
    # Link and resource compilation again, in a later second: what would carry
    # a time stamp or a path into the programs.
    linked = time.time()
    for path in [*(MEDIA_BUILD / name for name in PROGRAMS), *MEDIA_BUILD.rglob("*.rc.res")]:
        path.unlink()
    wait_for(lambda: int(time.time()) > int(linked), timeout=5, message="the next second")
    second = tmp_path / "second"
    make_media_at(second)
    for name in PROGRAMS:
        assert sha256(second / name) == sha256(first_media / name), name


def test_signed_media_verifies_against_the_signers_ca(first_media, tmp_path):
    pki = Pki(tmp_path)
    out = tmp_path / "signed"
    make_media_at(out, "--sign-key", pki.key, "--sign-cert", pki.cert, "--sign-ca", pki.ca)
    for name in PROGRAMS:
        program = out / name
        assert program.read_bytes() != (first_media / name).read_bytes()
        assert pe_kind(program) == (IMAGE_FILE_MACHINE_I386, PE32_MAGIC)
        result = verify(program, pki.ca)
        assert result.returncode == 0, result.stdout + result.stderr
        assert verify(program, pki.other_ca).returncode != 0


def test_without_a_server_it_fails_and_makes_nothing(tmp_path):
    out = tmp_path / "media"
    result = make_media("--out", out, check=False)
    assert result.returncode != 0
    assert "--server" in result.stderr
    assert not out.exists()


@pytest.mark.parametrize("args, message", [
    (["--server", "http://download.example.jp"], "https://host[:port]"),
    (["--server", "https://download.example.jp/morivane"], "no path"),
    (["--server", SERVER, "--sign-key", "k.pem"], "both --sign-key and --sign-cert"),
    (["--server"], "needs a value"),
    (["--server", SERVER, "--out", "build/x", "--iso", "build/x/MoriVane.iso"],
     "lies inside the media folder"),
])
def test_bad_arguments_are_refused(args, message):
    result = make_media(*args, check=False)
    assert result.returncode != 0
    assert message in result.stderr


@pytest.mark.parametrize("signer", [None, ""], ids=["not-given", "empty"])
def test_without_a_probe_publisher_it_fails_and_makes_nothing(tmp_path, signer):
    out = tmp_path / "media"
    given = [] if signer is None else ["--probe-signer", signer]
    result = make_media("--server", SERVER, "--out", out, "--iso", image_of(out), *given,
                        check=False)
    assert result.returncode != 0
    assert "--probe-signer" in result.stderr and "MORIVANE_PROBE_SIGNER" in result.stderr
    assert "ANY-TRUSTED-PUBLISHER" in result.stderr
    assert not out.exists() and not image_of(out).exists()


# The deliverables' preset names no probe publisher: a configure without one
# stops with the setting's name; the opt-out is one literal value.
@pytest.mark.parametrize("settings, passes", [
    ([], False),
    (["-DMORIVANE_PROBE_SIGNER="], False),
    (["-DMORIVANE_PROBE_SIGNER=ANY-TRUSTED-PUBLISHER"], True),
], ids=["none", "empty", "opt-out"])
def test_the_win32_preset_needs_a_probe_publisher(tmp_path, settings, passes):
    result = subprocess.run(["cmake", "--preset", "win32", "-B", str(tmp_path / "build"),
                             *settings], cwd=REPO, capture_output=True, text=True, timeout=600)
    assert (result.returncode == 0) == passes, result.stdout + result.stderr
    if not passes:
        assert "MORIVANE_PROBE_SIGNER is not set" in result.stderr
        assert "--probe-signer" in result.stderr and "ANY-TRUSTED-PUBLISHER" in result.stderr


def test_a_folder_that_is_not_media_is_never_replaced(tmp_path):
    out = tmp_path / "documents"
    out.mkdir()
    (out / "letter.txt").write_text("keep me")
    result = make_media("--server", SERVER, "--out", out, check=False)
    assert result.returncode != 0
    assert "neither empty nor an earlier media folder" in result.stderr
    assert [p.name for p in out.iterdir()] == ["letter.txt"]


# --- the image and the checksums -----------------------------------------------------------------

AUTORUN_LINES = ["[AutoRun]", "open=MoriVaneAutoRun.exe", "icon=MoriVaneAutoRun.exe,0",
                 "label=工事台帳作成システム【MORIVane】"]


def test_the_image_holds_the_media_folder_under_its_joliet_names(tmp_path, data):
    media = tmp_path / "media"
    make_media_at(media, "--data", data)

    files = tree(extract(image_of(media), tmp_path / "extracted"))
    assert files == tree(media)
    assert sorted(files) == sorted([*PROGRAMS, LICENCE, AUTORUN_INF, SUMS, "Data/MORIVANE.ico",
                                    "Data/A001/MORIVANE_Aprication.accdb",
                                    "Data/A001/MORIVANE_Database.accdb"])
    assert files["Data/A001/MORIVANE_Database.accdb"] == (
        data / "A001" / "MORIVANE_Database.accdb").read_bytes()
    # AutoPlay reads it as Unicode only with the UTF-16LE byte-order mark.
    inf = files[AUTORUN_INF]
    assert inf[:2] == b"\xff\xfe"
    assert inf[2:].decode("utf-16-le") == "".join(line + "\r\n" for line in AUTORUN_LINES)
    # The volume's name, as Windows shows the drive.
    assert "Volume Id    : MORIVANE\n" in xorriso("-indev", image_of(media), "-pvd_info")


def test_two_builds_with_one_epoch_give_one_image(tmp_path, data):
    first, second, later = tmp_path / "first", tmp_path / "second", tmp_path / "later"
    started = time.time()
    make_media_at(first, "--data", data, epoch=1_700_000_000)
    # Every file of the second is copied in a later second: a date taken from
    # the files or the clock would differ.
    wait_for(lambda: int(time.time()) > int(started), timeout=5, message="the next second")
    make_media_at(second, "--data", data, epoch=1_700_000_000)
    make_media_at(later, "--data", data, epoch=1_700_086_400)

    assert image_of(first).read_bytes() == image_of(second).read_bytes()
    assert image_of(later).read_bytes() != image_of(first).read_bytes()
    # Only the dates differ: the same files under the same names.
    assert tree(extract(image_of(later), tmp_path / "x")) == tree(first)


def sha256sum_check(folder, sums):
    return subprocess.run([SHA256SUM, "-c", "--strict", sums], cwd=folder, capture_output=True,
                          text=True, timeout=120)


def test_the_checksum_files_check_with_sha256sum(tmp_path, data):
    media = tmp_path / "media"
    make_media_at(media, "--data", data)
    image = image_of(media)

    result = sha256sum_check(media, SUMS)
    assert result.returncode == 0, result.stdout + result.stderr
    # Every file of the media but the list itself, by its path on the media.
    listed = [line.split("  ", 1)[1] for line in (media / SUMS).read_text("utf-8").splitlines()]
    assert sorted(listed) == sorted(p for p in tree(media) if p != SUMS)
    assert (image.parent / (image.name + ".sha256")).read_text() == (
        f"{sha256(image)}  {image.name}\n")
    result = sha256sum_check(image.parent, image.name + ".sha256")
    assert result.returncode == 0, result.stdout + result.stderr

    # The control: a changed file no longer checks.
    database = media / "Data" / "A001" / "MORIVANE_Database.accdb"
    database.write_bytes(database.read_bytes()[:-1] + b"!")
    result = sha256sum_check(media, SUMS)
    assert result.returncode != 0
    assert "Data/A001/MORIVANE_Database.accdb: FAILED" in result.stdout


def test_a_file_that_is_not_an_image_is_never_replaced(tmp_path):
    notes = tmp_path / "notes.iso"
    notes.write_text("keep me")
    result = make_media("--server", SERVER, "--out", tmp_path / "media", "--iso", notes,
                        check=False)
    assert result.returncode != 0
    assert "is not an ISO 9660 image" in result.stderr
    assert notes.read_text() == "keep me"
    assert not (tmp_path / "media").exists()


def test_a_name_longer_than_joliet_keeps_is_refused(tmp_path, data):
    long_name = "長" * 60 + ".accdb"  # 66 characters
    (data / "A001" / long_name).write_bytes(b"x")
    media = tmp_path / "media"
    result = make_media_at(media, "--data", data, check=False)
    assert result.returncode != 0
    assert f"'{long_name}' is longer than the 64 characters of a Joliet name" in result.stderr
    assert not media.exists() and not image_of(media).exists()
