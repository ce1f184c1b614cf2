#!/usr/bin/python3
"""Reads an xlsx workbook with openpyxl and prints what the report tests check as JSON:
per sheet (in workbook order) its title, orientation, merged ranges, column widths, row
heights and every cell with its value, type, number format and fill colour."""
import datetime
import json
import sys

import openpyxl


def cell_value(value):
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%d %H:%M:%S")
    return value


def main(path):
    book = openpyxl.load_workbook(path)
    sheets = []
    for sheet in book.worksheets:
        cells = {}
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                fill = cell.fill.fgColor.rgb if cell.fill and cell.fill.fill_type == "solid" else None
                cells[cell.coordinate] = {
                    "value": cell_value(cell.value),
                    "type": cell.data_type,
                    "format": cell.number_format,
                    "fill": fill if isinstance(fill, str) else None,
                    "border": bool(cell.border and cell.border.left and cell.border.left.style == "thin"),
                }
        widths = {}
        for key, dim in sheet.column_dimensions.items():
            if dim.width is not None and dim.customWidth:
                for index in range(dim.min or 0, (dim.max or 0) + 1):
                    if index > 0:
                        widths[openpyxl.utils.get_column_letter(index)] = dim.width
        heights = {str(key): dim.height for key, dim in sheet.row_dimensions.items() if dim.height}
        sheets.append({
            "title": sheet.title,
            "orientation": sheet.page_setup.orientation,
            "merged": sorted(str(r) for r in sheet.merged_cells.ranges),
            "widths": widths,
            "heights": heights,
            "cells": cells,
        })
    # Date cells of openpyxl are converted with the workbook's epoch; the raw serials are
    # what the reports write, so they are given too.
    raw = openpyxl.load_workbook(path)
    for sheet, out in zip(raw.worksheets, sheets):
        for row in sheet.iter_rows():
            for cell in row:
                if getattr(cell, "is_date", False) and cell.coordinate in out["cells"]:
                    value = cell.value
                    if isinstance(value, datetime.datetime):
                        delta = value - datetime.datetime(1899, 12, 30)
                        out["cells"][cell.coordinate]["serial"] = delta.total_seconds() / 86400.0
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
