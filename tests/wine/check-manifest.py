#!/usr/bin/env python3
"""Checks the application manifest inside built huzoflash.exe files.

Reads the RT_MANIFEST resource from each program's resource section (the PE format as
Microsoft publishes it) and checks what Windows will read there: administrator rights
asked for, the supported Windows versions (Vista to 10/11) and per-monitor DPI awareness
(PerMonitorV2 with PerMonitor as the fallback). Exits 1 with a line per fault.

    tests/wine/check-manifest.py build/win32/bin/huzoflash.exe build/win64/bin/huzoflash.exe
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_MANIFEST = 24
MACHINES = {0x014C: "i386", 0x8664: "x86-64"}
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
WS2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
WS2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"


class PeImage:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + {0x10B: 96, 0x20B: 112}[magic]
        self.resource_rva, self.resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            _, virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
                "<8sIIII", data, table + 40 * i)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_pointer))

    def offset(self, rva):
        for address, size, pointer in self.sections:
            if address <= rva < address + size:
                return pointer + rva - address
        raise ValueError("address 0x%x is in no section" % rva)

    def directory(self, at):
        """The entries of the resource directory at offset at: (id or None, is_directory, offset)."""
        base = self.offset(self.resource_rva)
        named, ids = struct.unpack_from("<HH", self.data, base + at + 12)
        entries = []
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)
            entries.append((None if name & 0x80000000 else name, bool(target & 0x80000000), target & 0x7FFFFFFF))
        return entries

    def resources(self, type_id):
        """Every (id, language, bytes) of the resource type."""
        found = []
        base = self.offset(self.resource_rva)
        for kind, _, kind_at in self.directory(0):
            if kind != type_id:
                continue
            for name, _, name_at in self.directory(kind_at):
                for language, _, data_at in self.directory(name_at):
                    rva, size = struct.unpack_from("<II", self.data, base + data_at)
                    start = self.offset(rva)
                    found.append((name, language, self.data[start:start + size]))
        return found


def check(path):
    faults = []
    with open(path, "rb") as f:
        image = PeImage(f.read())
    manifests = image.resources(RT_MANIFEST)
    if len(manifests) != 1:
        return ["%d RT_MANIFEST resources, not 1" % len(manifests)], image
    name, _, text = manifests[0]
    if name != 1:
        faults.append("the manifest is resource %s, not 1 (CREATEPROCESS_MANIFEST_RESOURCE_ID)" % name)
    try:
        root = ET.fromstring(text)
    except ET.ParseError as error:
        return faults + ["the manifest is not well-formed XML: %s" % error], image
    if root.tag != "{%s}assembly" % ASM_V1 or root.get("manifestVersion") != "1.0":
        faults.append("the root is not an asm.v1 assembly of manifest version 1.0")

    levels = root.findall("{0}trustInfo/{0}security/{0}requestedPrivileges/{0}requestedExecutionLevel".format(
        "{%s}" % ASM_V3))
    if [(e.get("level"), e.get("uiAccess")) for e in levels] != [("requireAdministrator", "false")]:
        faults.append("requested execution level: %s" % [(e.get("level"), e.get("uiAccess")) for e in levels])

    ids = [e.get("Id") for e in root.findall("{0}compatibility/{0}application/{0}supportedOS".format(
        "{%s}" % COMPAT))]
    if sorted(ids) != sorted(SUPPORTED_OS):
        faults.append("supported systems: %s" % ids)

    settings = "{%s}application/{%s}windowsSettings/" % (ASM_V3, ASM_V3)
    aware = [e.text for e in root.findall(settings + "{%s}dpiAware" % WS2005)]
    awareness = [e.text for e in root.findall(settings + "{%s}dpiAwareness" % WS2016)]
    if aware != ["true/pm"]:
        faults.append("dpiAware: %s" % aware)
    if [[v.strip() for v in a.split(",")] for a in awareness] != [["PerMonitorV2", "PerMonitor"]]:
        faults.append("dpiAwareness: %s" % awareness)
    return faults, image


def main(paths):
    if not paths:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    failed = False
    for path in paths:
        try:
            faults, image = check(path)
        except (OSError, ValueError, struct.error, KeyError) as error:
            faults, image = ["cannot read the program: %s" % error], None
        machine = MACHINES.get(image.machine, hex(image.machine)) if image else "?"
        for fault in faults:
            print("%s: %s" % (path, fault))
        if faults:
            failed = True
        else:
            print("%s (%s): manifest ok: requireAdministrator, %d supported systems, PerMonitorV2 with "
                  "PerMonitor fallback" % (path, machine, len(SUPPORTED_OS)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
