#!/usr/bin/python3
"""Writes session workbooks as another program would, into the folder given.

session.xlsx is made by openpyxl in the session layout: the device block
(three clusters of 4, 3 and 1 cores), the header in row 7 and 100 data rows
whose values follow the row index i (see value()), the label changing from
label1 to label2 at i = 20, and the statistics rows below. The other files
vary it: texts as shared strings or rich text, no device block, cells that
hold no number, a huge policy count, and damaged or oversized packages.
"""
import os
import sys
import zipfile

import openpyxl

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xlsx"))
from make_workbooks import (SHEET, STRINGS, flip_entry_bytes, patch_headers, replaced,  # noqa: E402
                            with_shared_strings)

ROWS = 100
HEADERS = (["FPS"] + [f"CPUClock{j}[MHz]" for j in range(8)]
           + ["current[mA]", "voltage[mV]", "power[mW]", "batTemp[°C]", "virTemp[°C]"]
           + [f"CPUUsage{j}[%]" for j in range(8)])


def value(header, i):
    """The value of the column in data row i (from 0)."""
    if header == "FPS":
        return (i % 7) * 10 + 0.5
    if header.startswith("CPUClock"):
        return 1000 + 100 * int(header[8]) + i
    if header.startswith("CPUUsage"):
        return (i + 10 * int(header[8])) % 100
    return {"current[mA]": -50 + i, "voltage[mV]": 3900, "power[mW]": (-50 + i) * 4,
            "batTemp[°C]": 30 + i / 4, "virTemp[°C]": 40 + i / 8}[header]


def make_session(path, device=True, edit=None):
    workbook = openpyxl.Workbook()
    sheet = workbook.active
    sheet["A1"] = "Packge Name"
    sheet["A2"] = "Device Type"
    row = 3
    if device:
        sheet.append(["Mi 10", "PolicyNum:3", "4", "3", "1"])
        row = 4
    sheet.cell(row, 1, "Stat")
    for column, caption in enumerate(["Avg(FPS)", "Avg(Power)[mW]", "Sum(Battery)[mWh]"], 1):
        sheet.cell(row + 1, column, caption)
    header = row + 3
    for column, text in enumerate(["Num", "Time", "Label"] + HEADERS, 1):
        sheet.cell(header, column, text)
    for i in range(ROWS):
        cells = [i + 1, f"2024-01-31_12:{i // 60:02d}:{i % 60:02d}", "label1" if i < 20 else "label2"]
        sheet.append(cells + [value(h, i) for h in HEADERS])
    statistics = header + ROWS + 3
    for offset, caption in enumerate(["Avg", "MAX", "MIN"]):
        sheet.cell(statistics + offset, 3, caption)
    if edit:
        edit(sheet, header)
    workbook.save(path)


def non_numbers(sheet, header):
    """FPS cells of rows 0 to 5 that hold no plain number."""
    for i, cell in enumerate(["n/a", "45.5", "inf", "nan", True, None]):
        sheet.cell(header + 1 + i, 4).value = cell
    sheet.cell(header + 1, 5, "1e400")


def huge_policies(sheet, header):
    sheet["B3"] = "PolicyNum:2147483647"
    sheet["C3"] = "1000000"
    sheet["D3"] = -5
    sheet["E3"] = 4


def rich_text(source, target):
    """Writes the FPS header and the label1 texts as runs of rich text."""
    with zipfile.ZipFile(source) as archive:
        strings = archive.read(STRINGS).decode()
    strings = strings.replace("<si><t>FPS</t></si>",
                              "<si><r><rPr><b/></rPr><t>FP</t></r><r><t>S</t></r></si>")
    strings = strings.replace("<si><t>label1</t></si>",
                              '<si><r><t>lab</t></r><r><rPr><i/></rPr><t>el1</t></r>'
                              '<rPh sb="0" eb="1"><t>x</t></rPh></si>')
    replaced(source, target, {STRINGS: strings})


def declare_huge_sheet(source, target):
    """Claims in both zip headers that the sheet inflates to nearly 4 GiB."""
    patch_headers(source, target, SHEET, 22, 24, (0xFFFFFF00).to_bytes(4, "little"))


def main():
    folder = sys.argv[1]
    path = lambda name: os.path.join(folder, name)  # noqa: E731
    make_session(path("session.xlsx"))
    with_shared_strings(path("session.xlsx"), path("shared.xlsx"))
    rich_text(path("shared.xlsx"), path("richtext.xlsx"))
    make_session(path("nodevice.xlsx"), device=False)
    make_session(path("textcells.xlsx"), edit=non_numbers)
    make_session(path("hugepolicy.xlsx"), edit=huge_policies)

    other = openpyxl.Workbook()
    other.active["A1"] = "Name"
    other.active["C20"] = "Avg"
    other.save(path("other.xlsx"))

    flip_entry_bytes(path("session.xlsx"), path("corrupt.xlsx"), SHEET)
    data = open(path("session.xlsx"), "rb").read()
    open(path("truncated.xlsx"), "wb").write(data[:len(data) // 2])
    declare_huge_sheet(path("session.xlsx"), path("hugesheet.xlsx"))
    open(path("notzip.xlsx"), "w").write("Num,Time,Label\n1,2,3\n")


if __name__ == "__main__":
    main()
