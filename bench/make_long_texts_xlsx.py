#!/usr/bin/python3
"""Writes a workbook whose column A holds long inline texts of one script, for timing the text
conversion of a load: the same number of UTF-8 bytes in ASCII, Thai (none of it in code page 936),
Chinese or emoji. The texts repeat, so the file stays small (about 1 MB for 1 GiB of text).

Usage: bench/make_long_texts_xlsx.py OUT.xlsx ascii|thai|chinese|emoji [TEXTS [MIB]] [--shared]
       (defaults: 16 texts of 16 MiB of UTF-8 each; with --shared, each text a shared string of its
       own, led by its row number, for the memory a load takes near the bound: /usr/bin/time -v)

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


SHARED_RELS = WORKBOOK_RELS.replace(
    "</Relationships>",
    '<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings"'
    ' Target="sharedStrings.xml"/></Relationships>')


def shared_chunks(texts, mib, unit):
    yield ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="http://schemas.openxmlformats.org'
           '/spreadsheetml/2006/main" count="%d" uniqueCount="%d">' % (texts, texts))
    # Room for the row number, within the limit of one text.
    repeats = (mib * 1024 * 1024 - 16) // len(unit.encode("utf-8"))
    chunk = unit * max(1, 65536 // len(unit))
    for row in range(1, texts + 1):
        yield "<si><t>%d" % row
        left = repeats
        while left > 0:
            take = min(left, len(chunk) // len(unit))
            yield chunk[:take * len(unit)]
            left -= take
        yield "</t></si>"
    yield "</sst>"


def shared_sheet_chunks(texts):
    yield SHEET_HEAD.replace("{rows}", str(texts))
    for row in range(1, texts + 1):
        yield '<row r="%d"><c r="A%d" t="s"><v>%d</v></c></row>' % (row, row, row - 1)
    yield SHEET_TAIL


def main():
    shared = "--shared" in sys.argv
    args = [a for a in sys.argv if a != "--shared"]
    if len(args) < 3 or args[2] not in UNITS:
        sys.exit(__doc__)
    texts = int(args[3]) if len(args) > 3 else 16
    mib = int(args[4]) if len(args) > 4 else 16
    with zipfile.ZipFile(args[1], "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        content_types = CONTENT_TYPES if shared else CONTENT_TYPES.replace(
            '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>', "")
        for name, text in [("[Content_Types].xml", content_types),
                           ("_rels/.rels", ROOT_RELS), ("xl/workbook.xml", WORKBOOK),
                           ("xl/_rels/workbook.xml.rels", SHARED_RELS if shared else WORKBOOK_RELS),
                           ("xl/styles.xml", STYLES)]:
            write_streamed(archive, name, [text])
        if shared:
            write_streamed(archive, "xl/sharedStrings.xml", shared_chunks(texts, mib, UNITS[args[2]]))
            write_streamed(archive, "xl/worksheets/sheet1.xml", shared_sheet_chunks(texts))
        else:
            write_streamed(archive, "xl/worksheets/sheet1.xml", sheet_chunks(texts, mib, UNITS[args[2]]))


if __name__ == "__main__":
    main()
