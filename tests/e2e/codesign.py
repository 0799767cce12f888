"""Authenticode signing of the test programs with osslsigncode.

A code-signing certificate issued by the test CA (trusted in the test prefix)
and one issued by the rogue CA (trusted nowhere), made with openssl once per
folder. Variants of a program: signed, unsigned, tampered (a byte changed after
signing) and signed under the untrusted root, and signed by another publisher under the
trusted CA.
"""

from __future__ import annotations

import shutil
import subprocess
from pathlib import Path

OPENSSL = "/usr/bin/openssl"
OSSLSIGNCODE = "/usr/bin/osslsigncode"

SIGNED = "signed"
UNSIGNED = "unsigned"
TAMPERED = "tampered"
UNTRUSTED_ROOT = "untrusted-root"
# Trusted chain, but not the publisher the test builds pin ("codesign").
OTHER_PUBLISHER = "other-publisher"
VARIANTS = (SIGNED, UNSIGNED, TAMPERED, UNTRUSTED_ROOT, OTHER_PUBLISHER)
BAD_VARIANTS = (UNSIGNED, TAMPERED, UNTRUSTED_ROOT, OTHER_PUBLISHER)

_EXTENSIONS = ("basicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=codeSigning\n")


class CodeSigning:
    """Signing certificates below `ca_folder`'s CAs ("ca" and "rogue-ca", each
    as NAME.crt and NAME.key), kept in `folder`."""

    def __init__(self, ca_folder: Path, folder: Path):
        self.ca_folder = Path(ca_folder)
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        for leaf, ca in (("codesign", "ca"), ("rogue-codesign", "rogue-ca"),
                         ("other-publisher", "ca")):
            if not (self.folder / f"{leaf}.crt").exists():
                self._make_leaf(leaf, ca)

    def _run(self, *args: str) -> None:
        subprocess.run([OPENSSL, *args], cwd=self.folder, check=True, capture_output=True)

    def _make_leaf(self, name: str, ca: str) -> None:
        (self.folder / f"{name}.ext").write_text(_EXTENSIONS)
        ca_crt = self.ca_folder / f"{ca}.crt"
        ca_key = self.ca_folder / f"{ca}.key"
        self._run("req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-keyout", f"{name}.key",
                  "-out", f"{name}.csr", "-subj", f"/O=MORIVane Tests/CN={name}")
        self._run("x509", "-req", "-sha256", "-days", "825", "-in", f"{name}.csr",
                  "-CA", str(ca_crt), "-CAkey", str(ca_key), "-set_serial", "0x" + name.encode().hex()[:16],
                  "-out", f"{name}.crt.tmp", "-extfile", f"{name}.ext")
        # Renamed last: its presence marks a complete certificate.
        (self.folder / f"{name}.crt.tmp").rename(self.folder / f"{name}.crt")

    def _sign(self, source: Path, target: Path, leaf: str, ca: str) -> None:
        target.unlink(missing_ok=True)
        subprocess.run([OSSLSIGNCODE, "sign", "-certs", str(self.folder / f"{leaf}.crt"),
                        "-ac", str(self.ca_folder / f"{ca}.crt"),
                        "-key", str(self.folder / f"{leaf}.key"), "-h", "sha256",
                        "-in", str(source), "-out", str(target)],
                       check=True, capture_output=True)

    def make(self, source: Path, target: Path, variant: str) -> Path:
        """Writes `target` as the given variant of the program `source`."""
        target.parent.mkdir(parents=True, exist_ok=True)
        if variant == UNSIGNED:
            shutil.copyfile(source, target)
        elif variant == SIGNED:
            self._sign(source, target, "codesign", "ca")
        elif variant == UNTRUSTED_ROOT:
            self._sign(source, target, "rogue-codesign", "rogue-ca")
        elif variant == OTHER_PUBLISHER:
            self._sign(source, target, "other-publisher", "ca")
        elif variant == TAMPERED:
            self._sign(source, target, "codesign", "ca")
            data = bytearray(target.read_bytes())
            # Inside the program's own bytes, which the signature's digest covers.
            data[source.stat().st_size // 2] ^= 0xFF
            target.write_bytes(bytes(data))
        else:
            raise ValueError(f"unknown variant {variant!r}")
        return target
