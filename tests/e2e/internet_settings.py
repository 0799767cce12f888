"""The prefix's Internet settings (Internet Options' connection settings), as
Windows stores them: the DefaultConnectionSettings blob under
Internet Settings\\Connections and the older ProxyEnable, ProxyServer and
ProxyOverride values beside it."""

from __future__ import annotations

import struct

KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
CONNECTIONS = KEY + r"\Connections"
MACHINE_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"

# The blob's flags.
DIRECT = 0x1
PROXY = 0x2
AUTO_CONFIG_URL = 0x4
AUTO_DETECT = 0x8
VERSION = 0x46


def _counted(text: str) -> bytes:
    data = text.encode("ascii")
    return struct.pack("<I", len(data)) + data


def connection_settings(proxy: str = "", bypass: str = "", pac_url: str = "",
                        auto_detect: bool = False, counter: int = 1) -> bytes:
    """The DefaultConnectionSettings value: version, change counter, flags,
    then the proxy list, the bypass list and the script URL, each counted,
    and the detection's own data (none yet)."""
    flags = DIRECT
    if proxy:
        flags |= PROXY
    if pac_url:
        flags |= AUTO_CONFIG_URL
    if auto_detect:
        flags |= AUTO_DETECT
    return (struct.pack("<III", VERSION, counter, flags) + _counted(proxy) + _counted(bypass)
            + _counted(pac_url) + bytes(32))


def winhttp_settings(proxy: str, bypass: str = "") -> bytes:
    """The machine's WinHTTP setting (WinHttpSettings, as `netsh winhttp set
    proxy` writes it)."""
    flags = 0x3 if proxy else 0x1
    return (struct.pack("<III", 0x18, 0, flags) + _counted(proxy) + _counted(bypass))


class InternetSettings:
    """Writes the settings into the prefix and removes them again."""

    def __init__(self, wine):
        self.wine = wine

    def _reg(self, *args: str) -> None:
        self.wine.run("reg", list(args), timeout=120)

    def set_user(self, proxy: str = "", bypass: str = "", pac_url: str = "",
                 auto_detect: bool = False) -> None:
        blob = connection_settings(proxy, bypass, pac_url, auto_detect).hex()
        self._reg("add", CONNECTIONS, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY",
                  "/d", blob, "/f")
        self._reg("add", KEY, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d",
                  "1" if proxy else "0", "/f")
        if proxy:
            self._reg("add", KEY, "/v", "ProxyServer", "/t", "REG_SZ", "/d", proxy, "/f")
        if bypass:
            self._reg("add", KEY, "/v", "ProxyOverride", "/t", "REG_SZ", "/d", bypass, "/f")
        if pac_url:
            self._reg("add", KEY, "/v", "AutoConfigURL", "/t", "REG_SZ", "/d", pac_url, "/f")

    def set_machine(self, proxy: str, bypass: str = "") -> None:
        self._reg("add", MACHINE_KEY, "/v", "WinHttpSettings", "/t", "REG_BINARY", "/d",
                  winhttp_settings(proxy, bypass).hex(), "/f")

    def clear(self) -> None:
        for key, value in ((CONNECTIONS, "DefaultConnectionSettings"), (KEY, "ProxyEnable"),
                           (KEY, "ProxyServer"), (KEY, "ProxyOverride"), (KEY, "AutoConfigURL"),
                           (MACHINE_KEY, "WinHttpSettings")):
            self.wine.run("reg", ["delete", key, "/v", value, "/f"], timeout=120, check=False)
