#!/usr/bin/env python3
"""Checks that built huzoflash.exe files import no function the older Windows systems lack.

A function named in the import table must exist when the program is loaded, or Windows
refuses to start it at all ("The procedure entry point ... could not be located"). The
32-bit program must start on both families (Windows 95/98/Me with ASPI, and NT 4.0 and
later with pass-through); the 64-bit one on every 64-bit Windows (XP x64 and later).
Functions that only later systems have are looked up at run time (GetProcAddress) and
never imported. The import table is read with the mingw-w64 objdump (-p).

    tests/wine/check-imports.py build/win32/bin/huzoflash.exe build/win64/bin/huzoflash.exe

The common Open dialog (comdlg32: GetOpenFileNameA) and the shell's file drop (shell32:
DragAcceptFiles, DragQueryFileA, DragFinish) are imported plainly: both libraries and these
functions are there from Windows 95 and NT 4.0 on.

Exits 1 with one line per such function, saying whether the program's own code imports it
(look it up at run time instead) or the toolchain's runtime brings it in (the POSIX thread
model's threads library, std::filesystem, mingw-w64's libmingwex: the build must keep
them out, as the Win32 thread model toolchain and CLI11 without std::filesystem do).
"""
import os
import re
import shutil
import subprocess
import sys

# Functions that the oldest systems lack, with the first systems that have them, as
# Microsoft's documentation gives them ("Requirements" of each function; for the oldest
# systems the MSDN Library of 1998-2000, whose "Requirements" still named Windows 95/98
# and NT 4.0). Family "9x": missing from Windows 95 (some from 98/Me too); "NT4": missing
# from Windows NT 4.0; "XP64": missing from Windows XP x64 / Server 2003 (the oldest 64-bit
# Windows).
LATER_FUNCTIONS = {
    # kernel32
    "GetTickCount64": ("Vista", {"9x", "NT4", "XP64"}),
    "SetThreadExecutionState": ("98 and 2000", {"9x", "NT4"}),
    "GetSystemPowerStatus": ("95 and 2000", {"NT4"}),
    "AddVectoredExceptionHandler": ("XP", {"9x", "NT4"}),
    "RemoveVectoredExceptionHandler": ("XP", {"9x", "NT4"}),
    "CreateHardLinkW": ("2000", {"9x", "NT4"}),
    "FindFirstVolumeW": ("2000", {"9x", "NT4"}),
    "FindNextVolumeW": ("2000", {"9x", "NT4"}),
    "FindVolumeClose": ("2000", {"9x", "NT4"}),
    "GetFileSizeEx": ("2000", {"9x", "NT4"}),
    "TryEnterCriticalSection": ("NT 4.0 (never the 9x family)", {"9x"}),
    "InitializeCriticalSectionEx": ("Vista", {"9x", "NT4", "XP64"}),
    "CreateEventExA": ("Vista", {"9x", "NT4", "XP64"}),
    "CreateEventExW": ("Vista", {"9x", "NT4", "XP64"}),
    "CancelIoEx": ("Vista", {"9x", "NT4", "XP64"}),
    "CancelSynchronousIo": ("Vista", {"9x", "NT4", "XP64"}),
    "GetQueuedCompletionStatusEx": ("Vista", {"9x", "NT4", "XP64"}),
    "InitializeSRWLock": ("Vista", {"9x", "NT4", "XP64"}),
    "AcquireSRWLockExclusive": ("Vista", {"9x", "NT4", "XP64"}),
    "ReleaseSRWLockExclusive": ("Vista", {"9x", "NT4", "XP64"}),
    "SleepConditionVariableSRW": ("Vista", {"9x", "NT4", "XP64"}),
    "SleepConditionVariableCS": ("Vista", {"9x", "NT4", "XP64"}),
    "WakeAllConditionVariable": ("Vista", {"9x", "NT4", "XP64"}),
    "WakeConditionVariable": ("Vista", {"9x", "NT4", "XP64"}),
    "InitOnceExecuteOnce": ("Vista", {"9x", "NT4", "XP64"}),
    "GetThreadId": ("Vista", {"9x", "NT4", "XP64"}),
    "SetThreadDescription": ("10 1607", {"9x", "NT4", "XP64"}),
    "QueryFullProcessImageNameA": ("Vista", {"9x", "NT4", "XP64"}),
    # user32
    "ShutdownBlockReasonCreate": ("Vista", {"9x", "NT4", "XP64"}),
    "ShutdownBlockReasonDestroy": ("Vista", {"9x", "NT4", "XP64"}),
    "ShutdownBlockReasonQuery": ("Vista", {"9x", "NT4", "XP64"}),
    "SetProcessDPIAware": ("Vista", {"9x", "NT4", "XP64"}),
    "SetProcessDpiAwarenessContext": ("10 1703", {"9x", "NT4", "XP64"}),
    "GetDpiForWindow": ("10 1607", {"9x", "NT4", "XP64"}),
    "ChangeWindowMessageFilter": ("Vista", {"9x", "NT4", "XP64"}),
    # comctl32 (4.70, with Internet Explorer 3.0; Windows 95 and NT 4.0 shipped 4.00)
    "InitCommonControlsEx": ("98, or 95 and NT 4.0 with Internet Explorer 3.0", {"9x", "NT4"}),
    # shcore
    "SetProcessDpiAwareness": ("8.1", {"9x", "NT4", "XP64"}),
}

def own_imports(exe):
    """The functions the program's own code imports: the undefined __imp_ symbols of the
    objects and libraries of this build that the link of huzoflash.exe names (its
    objects.a and linkLibs.rsp), as opposed to what the toolchain's runtime (the static C
    and C++ runtime, the threads library behind std::mutex) brings in."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(exe)))
    link_dir = os.path.join(build, "src", "app", "win32")
    target = os.path.join(link_dir, "CMakeFiles", "huzoflash.dir")
    archives = [os.path.join(target, "objects.a")]
    rsp = os.path.join(target, "linkLibs.rsp")
    if os.path.exists(rsp):
        for token in open(rsp).read().split():
            if token.endswith(".a"):
                archives.append(os.path.normpath(os.path.join(link_dir, token)))
    archives = [a for a in archives if os.path.exists(a)]
    if len(archives) < 2:
        raise SystemExit(f"{exe}: the program's own libraries were not found under {build}")
    nm = shutil.which("x86_64-w64-mingw32-nm") or shutil.which("nm")
    text = subprocess.run([nm, "-A"] + archives, check=True, capture_output=True, text=True).stdout
    names = set()
    for line in text.splitlines():
        # __imp_Name (x86-64) or __imp__Name@N (i386, stdcall)
        m = re.search(r"\bU __imp__?([A-Za-z0-9_]+?)(?:@\d+)?$", line)
        if m:
            names.add(m.group(1))
    return names


def objdump_for(path):
    for tool in ("x86_64-w64-mingw32-objdump", "i686-w64-mingw32-objdump", "objdump"):
        found = shutil.which(tool)
        if found:
            return found
    raise SystemExit("no objdump for PE files (binutils-mingw-w64)")


def imports(path):
    """(dll, function) pairs of the import table."""
    text = subprocess.run([objdump_for(path), "-p", path], check=True, capture_output=True,
                          text=True).stdout
    machine = "x86-64" if re.search(r"file format pei-x86-64", text) else "i386"
    result = []
    dll = None
    for line in text.splitlines():
        m = re.match(r"\s*DLL Name:\s*(\S+)", line)
        if m:
            dll = m.group(1).lower()
            continue
        m = re.match(r"\s*[0-9a-fA-F]+\s+\d+\s+(\S+)\s*$", line)
        if m and dll:
            result.append((dll, m.group(1)))
        elif line.strip() == "" or line.startswith("The Export Tables") or "Delay Import" in line:
            pass
    return machine, result


def main(paths):
    faults = []
    for path in paths:
        machine, table = imports(path)
        if not table:
            faults.append(f"{path}: no imports read (not a PE program?)")
            continue
        oldest = {"9x", "NT4"} if machine == "i386" else {"XP64"}
        own = own_imports(path)
        for dll, function in table:
            entry = LATER_FUNCTIONS.get(function)
            if entry is None or not (entry[1] & oldest):
                continue
            since, _ = entry
            line = f"{path}: imports {dll}!{function}, which Windows has only from {since} on"
            if function in own:
                faults.append(line + ": the program's code imports it; look it up at run time instead")
            else:
                faults.append(line + ": the toolchain's runtime brings it in; keep that part of it out")
        print(f"{path} ({machine}): {len(table)} imported functions read")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    sys.exit(main(sys.argv[1:]))
