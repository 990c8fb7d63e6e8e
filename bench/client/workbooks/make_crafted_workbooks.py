#!/usr/bin/python3
"""Writes hostile and unusual workbooks into the folder given, for the
crafted-workbook benchmark: small files that once cost the reader gigabytes
or minutes (among them 16 M shared strings in 0.7 MB), a workbook whose label changes on every row, zips with long
archive comments and a FIFO named like a workbook. Prints the names of the files it made, one a line.

    make_crafted_workbooks.py FOLDER [NAME...]
"""
import os
import sys

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../tests/client/xlsx"))
from make_workbooks import MAIN, STRINGS_TYPE, column_letters, package, with_comment  # noqa: E402


def far_rows(path, sheets):
    """Every sheet holds one cell, in the last row."""
    package(path, ['<row r="1048576"><c r="A1048576"><v>1</v></c></row>'] * sheets)


def long_strings(path):
    """Two texts of 500 MB each, one shared and one inline, compressed to
    well under a megabyte; each part stays below the reader's cap on one
    part."""
    size = 500000000
    block = b"x" * (1 << 20)

    def text(stream):
        for _ in range(size // len(block)):
            stream.write(block)
        stream.write(b"x" * (size % len(block)))

    def strings(stream):
        stream.write(f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{MAIN}"><si><t>'.encode())
        text(stream)
        stream.write(b"</t></si></sst>")

    def sheet(stream):
        stream.write(f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN}"><sheetData>'
                     '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>'.encode())
        text(stream)
        stream.write(b"</t></is></c></row></sheetData></worksheet>")
    package(path, [sheet], strings_writer=strings)


def many_strings(path, count, declared):
    """count shared strings of one digit each, their count declared in the
    part as every writer does, or not; well under a megabyte compressed."""
    per_block = 10000
    block = "".join(f"<si><t>{i % 10}</t></si>" for i in range(per_block)).encode()

    def strings(stream):
        counts = f' count="{count}" uniqueCount="{count}"' if declared else ""
        stream.write(f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{MAIN}"{counts}>'.encode())
        for _ in range(count // per_block):
            stream.write(block)
        stream.write(b"</sst>")
    package(path, ['<row r="1"><c r="A1" t="s"><v>0</v></c></row>'], strings_writer=strings)


def shared_links(path):
    """5,000 relationships naming the same shared-strings part."""
    extra = "".join(f'<Relationship Id="rIdL{i}" Type="{STRINGS_TYPE}" Target="sharedStrings.xml"/>'
                    for i in range(5000))
    package(path, ['<row r="1"><c r="A1" t="s"><v>0</v></c></row>'],
            strings=[f"s{i:08d}" for i in range(20000)], workbook_rels_extra=extra)


def wide_rows(path, descending):
    """100 rows of 16,384 numbers, their cells in descending or ascending
    column order."""
    columns = [column_letters(c) for c in range(1, 16385)]
    if descending:
        columns.reverse()

    def write(stream):
        stream.write(f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{MAIN}"><sheetData>'.encode())
        for row in range(1, 101):
            cells = "".join(f'<c r="{letters}{row}"><v>{row}</v></c>' for letters in columns)
            stream.write(f'<row r="{row}">{cells}</row>'.encode())
        stream.write(b"</sheetData></worksheet>")
    package(path, [write])


def label_per_row(path, rows):
    """A session workbook saved with a device whose label changes on every
    row."""
    workbook = openpyxl.Workbook(write_only=True)
    sheet = workbook.create_sheet()
    sheet.append(["Packge Name"])
    sheet.append(["Device Type"])
    sheet.append(["Mi 10", "PolicyNum:3", "4", "3", "1"])
    sheet.append(["Stat"])
    sheet.append(["Avg(FPS)", "Avg(Power)[mW]", "Sum(Battery)[mWh]"])
    sheet.append([])
    sheet.append(["Num", "Time", "Label", "FPS"])
    for i in range(rows):
        sheet.append([i + 1, f"2024-05-01_00:00:{i % 60:02d}", f"label{i + 1}", 50 + i % 11])
    sheet.append([])
    sheet.append([None, None, None, "FPS"])
    sheet.append([None, None, "Avg", 55])
    sheet.append([None, None, "MAX", 60])
    sheet.append([None, None, "MIN", 50])
    workbook.save(path)


MAKERS = {
    "farrow100.xlsx": lambda path: far_rows(path, 100),
    "farrow1000.xlsx": lambda path: far_rows(path, 1000),
    "longstrings.xlsx": long_strings,
    "strings16m.xlsx": lambda path: many_strings(path, 16000000, True),
    "strings16m-undeclared.xlsx": lambda path: many_strings(path, 16000000, False),
    "sharedlinks.xlsx": shared_links,
    "descending.xlsx": lambda path: wide_rows(path, True),
    "ascending.xlsx": lambda path: wide_rows(path, False),
    "labels1000.xlsx": lambda path: label_per_row(path, 1000),
    "labels5000.xlsx": lambda path: label_per_row(path, 5000),
    "labels20000.xlsx": lambda path: label_per_row(path, 20000),
    "comment65514.xlsx": lambda path: with_comment(path, 65514),
    "comment65535.xlsx": lambda path: with_comment(path, 65535),
    "fifo.xlsx": os.mkfifo,
}


def main():
    folder = sys.argv[1]
    for name in sys.argv[2:] or MAKERS:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            MAKERS[name](path)
        print(name)


if __name__ == "__main__":
    main()
