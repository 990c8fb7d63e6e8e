#!/usr/bin/python3
"""Reads every cell of every sheet with openpyxl in read-only mode and prints
the seconds taken, the process's peak memory in KiB and the cell count."""
import resource
import sys
import time

import openpyxl


def main():
    start = time.perf_counter()
    workbook = openpyxl.load_workbook(sys.argv[1], read_only=True)
    cells = 0
    for sheet in workbook.worksheets:
        for row in sheet.iter_rows(values_only=True):
            cells += sum(1 for value in row if value is not None)
    workbook.close()
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"{seconds:.4f} {peak} {cells}")


if __name__ == "__main__":
    main()
