#!/usr/bin/python3
"""Writes a workbook whose column A holds long inline texts of one script, for timing the text
conversion of a load: the same number of UTF-8 bytes in ASCII, Thai (none of it in code page 936),
Chinese or emoji. The texts repeat, so the file stays small (about 1 MB for 1 GiB of text).

Usage: bench/make_long_texts_xlsx.py OUT.xlsx ascii|thai|chinese|emoji [TEXTS [MIB]]
       (defaults: 16 texts of 16 MiB of UTF-8 each)

    for script in ascii thai; do
      bench/make_long_texts_xlsx.py /tmp/$script.xlsx $script
      build/linux/bench/load_bench /tmp/$script.xlsx
    done
"""
import sys
import zipfile

from make_big_xlsx import CONTENT_TYPES, ROOT_RELS, SHEET_HEAD, SHEET_TAIL, STYLES, WORKBOOK, write_streamed

UNITS = {"ascii": "abcdefghijkl", "thai": "ภาษาไทย", "chinese": "中文名单", "emoji": "😀🎉"}

WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>"""


def sheet_chunks(texts, mib, unit):
    yield SHEET_HEAD.replace("{rows}", str(texts))
    repeats = mib * 1024 * 1024 // len(unit.encode("utf-8"))
    chunk = unit * max(1, 65536 // len(unit))
    for row in range(1, texts + 1):
        yield '<row r="%d"><c r="A%d" t="inlineStr"><is><t>' % (row, row)
        left = repeats
        while left > 0:
            take = min(left, len(chunk) // len(unit))
            yield chunk[:take * len(unit)]
            left -= take
        yield "</t></is></c></row>"
    yield SHEET_TAIL


def main():
    if len(sys.argv) < 3 or sys.argv[2] not in UNITS:
        sys.exit(__doc__)
    texts = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    mib = int(sys.argv[4]) if len(sys.argv) > 4 else 16
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for name, text in [("[Content_Types].xml", CONTENT_TYPES.replace(
                               '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>', "")),
                           ("_rels/.rels", ROOT_RELS), ("xl/workbook.xml", WORKBOOK),
                           ("xl/_rels/workbook.xml.rels", WORKBOOK_RELS), ("xl/styles.xml", STYLES)]:
            write_streamed(archive, name, [text])
        write_streamed(archive, "xl/worksheets/sheet1.xml", sheet_chunks(texts, mib, UNITS[sys.argv[2]]))


if __name__ == "__main__":
    main()
