"""The install media of tools/make_media.sh (no Wine): 32-bit programs built
for the given server, byte-identical from build to build, optionally signed."""

import hashlib
import struct
import subprocess
import time

import pytest

from harness import REPO, wait_for

MAKE_MEDIA = REPO / "tools" / "make_media.sh"
MEDIA_BUILD = REPO / "build" / "media-win32"
SERVER = "https://media-test.example.jp:8443"
PROGRAMS = ("MoriVaneInstaller.exe", "MoriVaneAutoRun.exe")
LICENCE = "使用許諾契約書.txt"
OPENSSL = "/usr/bin/openssl"
OSSLSIGNCODE = "/usr/bin/osslsigncode"
IMAGE_FILE_MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B


def make_media(*args, check=True):
    result = subprocess.run([str(MAKE_MEDIA), *map(str, args)], capture_output=True, text=True,
                            timeout=1800)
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


@pytest.fixture(scope="module")
def first_media(tmp_path_factory):
    out = tmp_path_factory.mktemp("media") / "first"
    make_media("--server", SERVER, "--out", out)
    return out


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
    assert sorted(p.name for p in first_media.iterdir()) == sorted([*PROGRAMS, LICENCE])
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
    make_media("--server", SERVER, "--out", second)
    for name in PROGRAMS:
        assert sha256(second / name) == sha256(first_media / name), name


def test_signed_media_verifies_against_the_signers_ca(first_media, tmp_path):
    pki = Pki(tmp_path)
    out = tmp_path / "signed"
    make_media("--server", SERVER, "--out", out, "--sign-key", pki.key, "--sign-cert", pki.cert,
               "--sign-ca", pki.ca)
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
])
def test_bad_arguments_are_refused(args, message):
    result = make_media(*args, check=False)
    assert result.returncode != 0
    assert message in result.stderr


def test_a_folder_that_is_not_media_is_never_replaced(tmp_path):
    out = tmp_path / "documents"
    out.mkdir()
    (out / "letter.txt").write_text("keep me")
    result = make_media("--server", SERVER, "--out", out, check=False)
    assert result.returncode != 0
    assert "neither empty nor an earlier media folder" in result.stderr
    assert [p.name for p in out.iterdir()] == ["letter.txt"]
