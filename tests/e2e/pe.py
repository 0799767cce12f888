"""Reads what the tests check in a PE file: resources, imports and exports."""

import struct
import subprocess

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class PeFile:
    def __init__(self, path):
        self.path = path
        self.data = path.read_bytes()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path} is not a PE file")
        self.machine, sections = struct.unpack_from("<HH", self.data, pe + 4)
        optional_size = struct.unpack_from("<H", self.data, pe + 20)[0]
        optional = pe + 24
        magic = struct.unpack_from("<H", self.data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.resource_rva = struct.unpack_from("<I", self.data, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            name, vsize, rva, rawsize, rawptr = struct.unpack_from("<8sIIII", self.data,
                                                                   table + 40 * i)
            self.sections.append((rva, max(vsize, rawsize), rawptr))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} outside the sections")

    def _entries(self, directory):
        base = self.offset(self.resource_rva)
        named, ids = struct.unpack_from("<HH", self.data, base + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
            yield name, target

    def resources(self, rtype):
        """{id: bytes} of one resource type (first language of each)."""
        found = {}
        for type_id, type_dir in self._entries(0):
            if type_id != rtype:
                continue
            for res_id, res_dir in self._entries(type_dir & 0x7FFFFFFF):
                _, leaf = next(self._entries(res_dir & 0x7FFFFFFF))
                base = self.offset(self.resource_rva)
                rva, size = struct.unpack_from("<II", self.data, base + leaf)
                start = self.offset(rva)
                found[res_id] = self.data[start:start + size]
        return found


def objdump_private(path, bits):
    tool = "x86_64-w64-mingw32-objdump" if bits == 64 else "i686-w64-mingw32-objdump"
    return subprocess.run([tool, "-p", str(path)], check=True, capture_output=True,
                          text=True).stdout


def imported_dlls(path, bits):
    return sorted({line.split(":", 1)[1].strip() for line in
                   objdump_private(path, bits).splitlines() if "DLL Name:" in line})


def exported_names(path, bits):
    """Names of the export table (objdump's "[Ordinal/Name Pointer] Table")."""
    names, in_table = [], False
    for line in objdump_private(path, bits).splitlines():
        if "Name Pointer] Table" in line:
            in_table = True
            continue
        if in_table:
            if not line.strip():
                break
            names.append(line.split("]")[-1].strip())
    return names


def fixed_file_info(version):
    """(file version, product version) as 4-tuples from a VS_VERSIONINFO."""
    at = version.find(struct.pack("<I", 0xFEEF04BD))
    fields = struct.unpack_from("<IIIIII", version, at)
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return split(fields[2], fields[3]), split(fields[4], fields[5])


def translation(version):
    """The language and code page of the VarFileInfo Translation value."""
    key = "Translation".encode("utf-16-le") + b"\0\0"
    at = version.find(key) + len(key)
    at += (4 - at % 4) % 4
    return struct.unpack_from("<HH", version, at)


def icon_group_sizes(group):
    """(width, bit count) of each image of an RT_GROUP_ICON; 0 means 256."""
    count = struct.unpack_from("<H", group, 4)[0]
    sizes = []
    for i in range(count):
        width, _, _, _, _, bits, _, _ = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        sizes.append((width or 256, bits))
    return sizes
