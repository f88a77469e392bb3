#!/usr/bin/python3
"""Reads orvelle.exe's resources with an independent PE reader and checks them.

usage: windows_resources.py EXE ICO VERSION BUILD

ICO is the icon file the build drew; VERSION the project version (major.minor.patch) and BUILD
its build number, the version block's fourth field.
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def resources(pe, type_id):
    """{name or id: bytes of the first language} for one resource type."""
    found = {}
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != type_id:
            continue
        for item in entry.directory.entries:
            key = str(item.name) if item.name is not None else item.id
            data = item.directory.entries[0].data.struct
            found[key] = pe.get_data(data.OffsetToData, data.Size)
    return found


def ico_images(ico):
    reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
    images = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        images.append((w or 256, h or 256, bits, ico[offset:offset + size]))
    return (reserved, kind), images


def main():
    exe, ico_path, version, build = sys.argv[1:5]
    pe = pefile.PE(exe)
    with open(ico_path, "rb") as f:
        (reserved, kind), drawn = ico_images(f.read())
    check((reserved, kind) == (0, 1), "the drawn icon file is no icon file")

    check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
          "orvelle.exe is not a windowed program: a console would open with it")

    # The icon group: eight sizes, each image the PNG that the icon export drew.
    groups = resources(pe, RT_GROUP_ICON)
    icons = resources(pe, RT_ICON)
    check(list(groups) == ["GLFW_ICON"], f"icon groups: {list(groups)}")
    if groups:
        group = next(iter(groups.values()))
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        check(kind == 1 and count == len(ICON_SIZES), f"icon group kind {kind} count {count}")
        sizes = []
        for i in range(count):
            w, h, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            sizes.append(w or 256)
            image = icons.get(icon_id, b"")
            check(len(image) == size, f"icon {icon_id}: {len(image)} bytes, group says {size}")
            check(image.startswith(PNG_SIGNATURE), f"icon {icon_id} is not a PNG image")
            check(bits == 32 and (w or 256) == (h or 256), f"icon {icon_id}: {w}x{h}, {bits} bits")
            if i < len(drawn):
                check(image == drawn[i][3], f"icon {icon_id} differs from the drawn {drawn[i][0]}-pixel picture")
        check(sizes == ICON_SIZES, f"icon sizes {sizes}")

    # Nothing to ship beside the exe: every DLL it loads is one of the system's, and each of them
    # is in every edition. Media Foundation is missing from the N and KN editions without the
    # Media Feature Pack, the WLAN API from Windows Server without its WLAN service: those the
    # program looks up when it first needs them, so that it starts without them.
    system_dlls = {"advapi32.dll", "bcrypt.dll", "gdi32.dll", "iphlpapi.dll", "kernel32.dll", "msvcrt.dll",
                   "ole32.dll", "opengl32.dll", "shell32.dll", "user32.dll", "ws2_32.dll", "imm32.dll",
                   "shlwapi.dll", "oleaut32.dll", "comdlg32.dll", "winmm.dll", "version.dll", "dwmapi.dll",
                   "uxtheme.dll", "propsys.dll", "usp10.dll"}
    looked_up_later = {"mfplat.dll", "mf.dll", "mfreadwrite.dll", "wlanapi.dll", "evr.dll"}
    imported = {entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    delayed = {entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])}
    check(imported and imported <= system_dlls,
          f"orvelle.exe needs DLLs that not every Windows has: {sorted(imported - system_dlls)}")
    check(not (imported & looked_up_later), f"orvelle.exe imports {sorted(imported & looked_up_later)} directly")
    check(not delayed, f"orvelle.exe delay-loads {sorted(delayed)}: a missing one would end it at the first call")

    # The release program ships stripped: no COFF symbol table, no debugging sections.
    check(pe.FILE_HEADER.PointerToSymbolTable == 0 and pe.FILE_HEADER.NumberOfSymbols == 0,
          f"orvelle.exe keeps a symbol table of {pe.FILE_HEADER.NumberOfSymbols} symbols")
    debug_sections = [s.Name.rstrip(b"\0").decode(errors="replace") for s in pe.sections
                      if s.Name.startswith(b".debug") or s.Name.startswith(b"/")]
    check(not debug_sections, f"orvelle.exe keeps debugging sections {debug_sections}")

    # The version block: the project version, then the build number.
    major, minor, patch = (int(p) for p in version.split("."))
    number = int(build)
    full = f"{version}.{number}"
    fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
    check(fixed is not None, "no version block")
    if fixed:
        for name in ("FileVersion", "ProductVersion"):
            ms, ls = getattr(fixed, name + "MS"), getattr(fixed, name + "LS")
            check((ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF) == (major, minor, patch, number),
                  f"{name} {ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key, want in (("ProductName", "Orvelle"), ("FileVersion", full), ("ProductVersion", full),
                      ("OriginalFilename", "orvelle.exe")):
        check(strings.get(key) == want, f"{key} is {strings.get(key)!r}, not {want!r}")

    # The manifest.
    manifests = resources(pe, RT_MANIFEST)
    check(list(manifests) == [1], f"manifests: {list(manifests)}")
    if 1 in manifests:
        root = ElementTree.fromstring(manifests[1])
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "w16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
        level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
        check(level is not None and level.get("level") == "asInvoker", "execution level is not asInvoker")
        controls = [a for a in root.iterfind("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
                    if a.get("name") == "Microsoft.Windows.Common-Controls"]
        check(len(controls) == 1 and controls[0].get("version") == "6.0.0.0", "no common controls 6")
        dpi = root.find("v3:application/v3:windowsSettings/w16:dpiAwareness", ns)
        check(dpi is not None and dpi.text.split(",")[0].strip() == "PerMonitorV2", "not per-monitor DPI aware")
        identity = root.find("v1:assemblyIdentity", ns)
        check(identity is not None and identity.get("version") == full,
              f"the manifest's version is {identity.get('version') if identity is not None else None!r}, not {full!r}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
