#!/usr/bin/python3
"""Checks that a Windows program imports only functions Windows 7 SP1 has: every DLL!function in
its import table must be in windows7_imports.txt. Usage: windows7_imports.py PROGRAM.exe"""
import pathlib
import re
import subprocess
import sys

allowed_file = pathlib.Path(__file__).with_name("windows7_imports.txt")
allowed = {line.strip().upper() for line in allowed_file.read_text().splitlines()
           if line.strip() and not line.startswith("#")}

dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", sys.argv[1]], check=True, capture_output=True,
                      text=True).stdout
imports = set()
dll = None
for line in dump.splitlines():
    if match := re.match(r"\tDLL Name: (\S+)", line):
        dll = match.group(1).upper()
    elif dll and (match := re.match(r"\t[0-9a-f]+\t +\d+ +(\S+)$", line)):
        imports.add(f"{dll}!{match.group(1)}".upper())
    elif line.startswith("The Export Tables") or line.startswith("PE File Base Relocations"):
        dll = None

if not imports:
    sys.exit(f"{sys.argv[1]}: no import table found")
unknown = sorted(imports - allowed)
if unknown:
    print(f"{sys.argv[1]} imports what windows7_imports.txt does not allow (newer than Windows 7 SP1?"
          " look it up at run time, or check it and add it):")
    print("\n".join("  " + name for name in unknown))
    sys.exit(1)
print(f"{sys.argv[1]}: all {len(imports)} imports are in Windows 7 SP1")
