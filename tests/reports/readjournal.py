#!/usr/bin/python3
"""Reads a journal export as other programs do and prints it as JSON.

csv FILE:  {"bom": bool, "rows": [[field, ...], ...]} by Python's csv module (delimiter ";").
html FILE: {"head": [th texts], "rows": [[td texts], ...], "tbody": inner HTML of tbody},
           through lxml's HTML parser and XPath.
"""
import csv
import json
import sys


def read_csv(path):
    with open(path, 'rb') as f:
        bom = f.read(3) == b'\xef\xbb\xbf'
    with open(path, newline='', encoding='utf-8-sig') as f:
        rows = [row for row in csv.reader(f, delimiter=';')]
    return {"bom": bom, "rows": rows}


def read_html(path):
    import lxml.html
    with open(path, 'rb') as f:
        data = f.read()
    doc = lxml.html.fromstring(data.decode('utf-8'))
    rows = [[td.text_content() for td in tr.xpath('td')] for tr in doc.xpath('//tbody/tr')]
    tbody = doc.xpath('//tbody')
    inner = ''
    if tbody:
        inner = (tbody[0].text or '') + ''.join(
            lxml.html.tostring(child, encoding='unicode') for child in tbody[0])
    return {"head": [th.text_content() for th in doc.xpath('//thead/tr/th')],
            "title": doc.xpath('string(//title)'),
            "paragraph": doc.xpath('string(//body/p)'),
            "rows": rows, "tbody": inner}


if __name__ == '__main__':
    kind, path = sys.argv[1], sys.argv[2]
    result = read_csv(path) if kind == 'csv' else read_html(path)
    json.dump(result, sys.stdout, ensure_ascii=False)
