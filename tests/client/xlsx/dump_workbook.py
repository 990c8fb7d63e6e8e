#!/usr/bin/python3
"""Prints what openpyxl reads from an .xlsx workbook, as JSON on stdout.

For every sheet in order: its name, every stored cell (value, openpyxl's
data type, font name and size, horizontal alignment) and the widths of the
columns that have one.
"""
import json
import sys

import openpyxl


def dump_sheet(sheet):
    cells = {}
    # _cells holds only the cells stored in the file; iter_rows() would
    # invent the missing ones.
    for (row, column), cell in sorted(sheet._cells.items()):
        cells[cell.coordinate] = {
            "value": cell.value,
            "type": cell.data_type,
            "font": cell.font.name,
            "size": cell.font.sz,
            "align": cell.alignment.horizontal,
        }
    widths = {key: dim.width for key, dim in sheet.column_dimensions.items()
              if dim.customWidth}
    return {"name": sheet.title, "cells": cells, "widths": widths}


def main():
    workbook = openpyxl.load_workbook(sys.argv[1])
    json.dump([dump_sheet(sheet) for sheet in workbook.worksheets], sys.stdout,
              ensure_ascii=False)


if __name__ == "__main__":
    main()
