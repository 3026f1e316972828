#!/usr/bin/python3
"""Checks an NSIS installer the way the installer checks itself when it starts.

Usage: installer_integrity.py SETUP.exe; exit status 0 when the installer would start, 1 with the
reason otherwise. NSIS (Source/exehead/fileform.h, fileform.c) puts its first header at a
512-byte boundary after the stub: flags, 0xDEADBEEF, "NullsoftInst", the header's length and the
length of everything from the first header on, the last 4 bytes of which are the CRC-32 of the
file from byte 512 up to them. The installer refuses to run ("Installer integrity check has
failed") when that value does not match.
"""
import struct
import sys
import zlib

BLOCK = 512
FIRST_HEADER = struct.Struct("<II12sII")
SIGNATURE = 0xDEADBEEF
MAGIC = b"NullsoftInst"
KNOWN_FLAGS = 0xF
FLAG_NO_CRC = 4
FLAG_FORCE_CRC = 8


def problem(data: bytes) -> str:
    """What makes the installer refuse to start, or "" when it would start."""
    for offset in range(BLOCK, len(data) - FIRST_HEADER.size + 1, BLOCK):
        flags, signature, magic, _, following = FIRST_HEADER.unpack_from(data, offset)
        if signature != SIGNATURE or magic != MAGIC or flags & ~KNOWN_FLAGS:
            continue
        if following > len(data) - offset or following < FIRST_HEADER.size + 4:
            return f"the data after the first header at {offset} is cut short"
        if flags & FLAG_NO_CRC and not flags & FLAG_FORCE_CRC:
            return "the installer was built without its integrity value (CRCCheck off)"
        end = offset + following - 4
        (stored,) = struct.unpack_from("<I", data, end)
        computed = zlib.crc32(data[BLOCK:end])
        if stored != computed:
            return f"the stored CRC-32 {stored:08x} at {end} does not match the body's {computed:08x}"
        return ""
    return "no NSIS first header"


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as installer:
        reason = problem(installer.read())
    if reason:
        print(f"{sys.argv[1]}: integrity check fails: {reason}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
