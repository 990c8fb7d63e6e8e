#!/usr/bin/python3
"""Writes the workbooks that the reading tests open, into the folder given.

plain.xlsx is made by openpyxl itself (shared strings, numbers, booleans,
gaps, a formula, two sheets). The other files are that package with one part
replaced, for what openpyxl does not write (inline strings, rich text, cells
without references, a huge dimension) and for damaged files.
"""
import os
import re
import sys
import zipfile

import openpyxl

SHEET = "xl/worksheets/sheet1.xml"
STRINGS = "xl/sharedStrings.xml"
HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">')


def sheet_xml(rows, dimension="A1:C3"):
    return f'{HEAD}<dimension ref="{dimension}"/><sheetData>{rows}</sheetData></worksheet>'


def make_plain(path):
    workbook = openpyxl.Workbook()
    data = workbook.active
    data.title = "Data"
    data.append(["Num", "Time", "Label", "FPS", "ok", "batTemp[°C]"])
    data.append([1, "2024-01-01_10:00:01", "label1", 59.5, True, 36.6])
    data.append([2, "2024-01-01_10:00:02", None, 60.25, False, "宋体"])
    data.append([3, "2024-01-01_10:00:03", "label1", -1.5e-3, None, 1e20])
    data["G10"] = "far"
    data["D5"] = "=D2+D3"
    zones = workbook.create_sheet("thermalZone")
    zones["A1"] = "zone0"
    zones["A2"] = 36500
    workbook.save(path)


def replaced(source, target, parts):
    """Copies the package, putting the given texts in place of its parts."""
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as new:
        for item in old.infolist():
            new.writestr(item, parts.get(item.filename, old.read(item.filename)))


def with_shared_strings(source, target):
    """Moves the inline texts of the first sheet into a shared-string part,
    the way spreadsheet programs store texts."""
    with zipfile.ZipFile(source) as archive:
        sheet = archive.read(SHEET).decode()
        relationships = archive.read("xl/_rels/workbook.xml.rels").decode()
        types = archive.read("[Content_Types].xml").decode()
    texts = []

    def shared(match):
        texts.append(match.group(2))
        return f'<c r="{match.group(1)}" t="s"><v>{len(texts) - 1}</v></c>'

    sheet = re.sub(r'<c r="([A-Z]+[0-9]+)" t="inlineStr"><is><t>(.*?)</t></is></c>', shared, sheet)
    strings = ('<?xml version="1.0" encoding="UTF-8"?>'
               '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
               + "".join(f"<si><t>{text}</t></si>" for text in texts) + "</sst>")
    relationships = relationships.replace("</Relationships>", (
        '<Relationship Id="rId99" Target="sharedStrings.xml" Type="http://schemas.openxmlformats.org'
        '/officeDocument/2006/relationships/sharedStrings"/></Relationships>'))
    types = types.replace("</Types>", (
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>'))
    replaced(source, target, {SHEET: sheet, "xl/_rels/workbook.xml.rels": relationships,
                              "[Content_Types].xml": types})
    with zipfile.ZipFile(target, "a", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(STRINGS, strings)


def flip_entry_bytes(source, target, name):
    """Damages the compressed data of one entry, leaving the archive's
    directory intact."""
    data = bytearray(open(source, "rb").read())
    with zipfile.ZipFile(source) as archive:
        info = archive.getinfo(name)
    name_length = int.from_bytes(data[info.header_offset + 26:info.header_offset + 28], "little")
    extra_length = int.from_bytes(data[info.header_offset + 28:info.header_offset + 30], "little")
    start = info.header_offset + 30 + name_length + extra_length
    for offset in range(info.compress_size // 3, info.compress_size // 3 + 16):
        data[start + offset] ^= 0x5A
    open(target, "wb").write(data)


def patch_headers(source, target, name, local_offset, central_offset, value):
    """Writes the 4-byte value at the given offsets of the entry's local
    header and of its record in the archive's directory."""
    data = bytearray(open(source, "rb").read())
    with zipfile.ZipFile(source) as archive:
        info = archive.getinfo(name)
    data[info.header_offset + local_offset:info.header_offset + local_offset + 4] = value
    central = data.find(b"PK\x01\x02")
    while central >= 0:
        name_length = int.from_bytes(data[central + 28:central + 30], "little")
        if data[central + 46:central + 46 + name_length] == name.encode():
            data[central + central_offset:central + central_offset + 4] = value
        central = data.find(b"PK\x01\x02", central + 4)
    open(target, "wb").write(data)


def break_checksum(source, target, name):
    """Gives one entry a wrong CRC in both of its headers: it inflates
    cleanly and only the checksum tells the damage."""
    with zipfile.ZipFile(source) as archive:
        crc = archive.getinfo(name).CRC
    patch_headers(source, target, name, 14, 16, (crc ^ 0xFFFFFFFF).to_bytes(4, "little"))


def main():
    folder = sys.argv[1]
    plain = os.path.join(folder, "plain.xlsx")
    make_plain(plain)

    shared = os.path.join(folder, "shared.xlsx")
    with_shared_strings(plain, shared)

    def variant(name, parts, source=plain):
        replaced(source, os.path.join(folder, name), parts)

    variant("inline.xlsx", {SHEET: sheet_xml(
        '<row r="1"><c r="A1" t="inlineStr"><is><t>inline text</t></is></c>'
        '<c r="B1" t="inlineStr"><is><r><rPr><b/></rPr><t>bold</t></r>'
        '<r><t xml:space="preserve"> and plain</t></r></is></c>'
        '<c r="C1" t="str"><f>CONCAT("a","b")</f><v>ab</v></c></row>'
        '<row><c t="b"><v>1</v></c><c><v>2.5</v></c><c t="n"><v>7</v></c></row>'
        '<row r="3"><c r="C3" t="e"><v>#N/A</v></c><c r="A3" t="inlineStr"><is><t>&lt;&amp;&gt;</t></is></c></row>')})
    variant("richtext.xlsx", {STRINGS: (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">'
        '<si><r><rPr><b/></rPr><t>Lab</t></r><r><t>el</t></r><rPh sb="0" eb="1"><t>ignored</t></rPh></si>'
        '<si><t xml:space="preserve">  spaced  </t></si></sst>'),
        SHEET: sheet_xml('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>')},
        shared)
    with zipfile.ZipFile(plain) as archive:
        plain_sheet = archive.read(SHEET).decode()
    variant("hugedimension.xlsx", {SHEET: plain_sheet.replace(
        'ref="A1:G10"', 'ref="A1:XFD1048576"')})

    variant("badreference.xlsx", {SHEET: sheet_xml('<row r="1"><c r="XFE1"><v>1</v></c></row>')})
    variant("badrow.xlsx", {SHEET: sheet_xml('<row r="1048577"><c><v>1</v></c></row>')})
    variant("badsharedindex.xlsx", {SHEET: sheet_xml('<row r="1"><c r="A1" t="s"><v>99</v></c></row>')},
            shared)
    variant("badnumber.xlsx", {SHEET: sheet_xml('<row r="1"><c r="A1"><v>twelve</v></c></row>')})
    variant("badboolean.xlsx", {SHEET: sheet_xml('<row r="1"><c r="A1" t="b"><v>yes</v></c></row>')})
    variant("badxml.xlsx", {SHEET: HEAD + '<sheetData><row r="1"><c r="A1"><v>1</v></c>'})
    workbook = ('<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
                '<sheets>{}</sheets></workbook>')
    variant("nosheet.xlsx", {"xl/workbook.xml": workbook.format("")})
    variant("manysheets.xlsx", {"xl/workbook.xml": workbook.format("".join(
        f'<sheet name="s{i}" sheetId="{i + 1}" r:id="rId1"/>' for i in range(1001)))})

    flip_entry_bytes(plain, os.path.join(folder, "corrupt.xlsx"), SHEET)
    break_checksum(plain, os.path.join(folder, "badchecksum.xlsx"), "xl/worksheets/sheet2.xml")
    data = open(plain, "rb").read()
    open(os.path.join(folder, "truncated.xlsx"), "wb").write(data[:len(data) // 2])
    open(os.path.join(folder, "notzip.xlsx"), "w").write("Num,Time,Label\n1,2,3\n")
    open(os.path.join(folder, "empty.xlsx"), "wb").close()
    with zipfile.ZipFile(os.path.join(folder, "noworkbook.xlsx"), "w") as archive:
        archive.writestr("readme.txt", "no workbook here")


if __name__ == "__main__":
    main()
