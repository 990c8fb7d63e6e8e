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

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PACKAGE_RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
SHEET_TYPE = RELS + "/worksheet"
STRINGS_TYPE = RELS + "/sharedStrings"


def package(path, sheets, strings=None, workbook_rels_extra="", strings_writer=None):
    """A minimal package made by hand: sheets is a list of sheet XML bodies
    (the text inside <sheetData>) or callables writing a whole sheet part to
    a stream; strings the shared texts, or strings_writer writing that part."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("[Content_Types].xml",
                         '<?xml version="1.0" encoding="UTF-8"?>'
                         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                         '<Default Extension="xml" ContentType="application/xml"/>'
                         '<Default Extension="rels" ContentType="application/'
                         'vnd.openxmlformats-package.relationships+xml"/></Types>')
        archive.writestr("_rels/.rels",
                         f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PACKAGE_RELS}">'
                         f'<Relationship Id="rId1" Type="{RELS}/officeDocument" Target="xl/workbook.xml"/>'
                         '</Relationships>')
        entries = "".join(f'<sheet name="s{i + 1}" sheetId="{i + 1}" r:id="rId{i + 1}"/>'
                          for i in range(len(sheets)))
        archive.writestr("xl/workbook.xml",
                         f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{MAIN}" xmlns:r="{RELS}">'
                         f'<sheets>{entries}</sheets></workbook>')
        links = "".join(f'<Relationship Id="rId{i + 1}" Type="{SHEET_TYPE}" '
                        f'Target="worksheets/sheet{i + 1}.xml"/>' for i in range(len(sheets)))
        if strings is not None or strings_writer is not None:
            links += f'<Relationship Id="rIdS" Type="{STRINGS_TYPE}" Target="sharedStrings.xml"/>'
        archive.writestr("xl/_rels/workbook.xml.rels",
                         f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PACKAGE_RELS}">'
                         f'{links}{workbook_rels_extra}</Relationships>')
        for i, sheet in enumerate(sheets):
            name = f"xl/worksheets/sheet{i + 1}.xml"
            if callable(sheet):
                with archive.open(name, "w", force_zip64=True) as stream:
                    sheet(stream)
            else:
                archive.writestr(name, f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN}">'
                                       f'<sheetData>{sheet}</sheetData></worksheet>')
        if strings is not None:
            archive.writestr("xl/sharedStrings.xml",
                             f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{MAIN}">'
                             + "".join(f"<si><t>{text}</t></si>" for text in strings) + "</sst>")
        if strings_writer is not None:
            with archive.open("xl/sharedStrings.xml", "w", force_zip64=True) as stream:
                strings_writer(stream)


SHEET = "xl/worksheets/sheet1.xml"
STRINGS = "xl/sharedStrings.xml"
HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        f'<worksheet xmlns="{MAIN}" xmlns:r="{RELS}">')


def column_letters(column):
    letters = ""
    while column:
        column, rest = divmod(column - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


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


def with_comment(path, comment_bytes):
    """A one-cell workbook whose zip carries an archive comment."""
    package(path, ['<row r="1"><c r="A1"><v>1</v></c></row>'])
    with zipfile.ZipFile(path, "a") as archive:
        archive.comment = b"c" * comment_bytes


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

    # Files that once cost far more memory or time than their size.
    package(os.path.join(folder, "farrows.xlsx"),
            ['<row r="1048576"><c r="XFD1048576"><v>7</v></c></row>'] * 100)
    columns = [column_letters(c) for c in range(16384, 0, -1)]
    package(os.path.join(folder, "descending.xlsx"), ["".join(
        f'<row r="{row}">' + "".join(f'<c r="{letters}{row}"><v>{row}</v></c>' for letters in columns)
        + "</row>" for row in range(1, 11))])
    package(os.path.join(folder, "longtext.xlsx"), ['<row r="1"><c r="A1" t="s"><v>0</v></c></row>'],
            strings=["x" * (17 << 20)])
    # 70,000 texts, their count not declared, in more than a mebibyte.
    package(os.path.join(folder, "manystrings.xlsx"), ['<row r="1"><c r="A1" t="s"><v>0</v></c></row>'],
            strings=[str(i % 10) for i in range(70000)])
    # One text, but 16 M declared: refused before any text is read.
    package(os.path.join(folder, "declaredstrings.xlsx"), ['<row r="1"><c r="A1" t="s"><v>0</v></c></row>'],
            strings_writer=lambda stream: stream.write(
                f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{MAIN}" count="16000000" '
                'uniqueCount="16000000"><si><t>a</t></si></sst>'.encode()))
    links = "".join(f'<Relationship Id="rIdL{i}" Type="{STRINGS_TYPE}" Target="sharedStrings.xml"/>'
                    for i in range(5000))
    package(os.path.join(folder, "sharedlinks.xlsx"), ['<row r="1"><c r="A1" t="s"><v>49</v></c></row>'],
            strings=[f"text{i}" for i in range(50)], workbook_rels_extra=links)
    with_comment(os.path.join(folder, "comment65514.xlsx"), 65514)
    with_comment(os.path.join(folder, "comment65535.xlsx"), 65535)
    with zipfile.ZipFile(os.path.join(folder, "comment65535.xlsx")) as archive:
        assert len(archive.comment) == 65535
    package(os.path.join(folder, "onepart.xlsx"), ['<row r="1"><c r="A1"><v>1</v></c></row>'])
    replaced(os.path.join(folder, "onepart.xlsx"), os.path.join(folder, "twosheetsonepart.xlsx"), {
        "xl/workbook.xml": workbook.format('<sheet name="a" sheetId="1" r:id="rId1"/>'
                                           '<sheet name="b" sheetId="2" r:id="rId1"/>')})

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
