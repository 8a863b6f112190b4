#!/usr/bin/python3
"""python-docx as a peer of titlepage-cli.

  compare_docx.py set FILE VALUES.json    writes the custom properties and saves FILE
  compare_docx.py show FILE KEYS.json     prints the values read as JSON (null when missing)

python-docx has no API for custom properties: this edits the custom properties part through
its package and part objects (creating the part and its relationship when the document has
none). It has no notion of fields either, so the DOCPROPERTY results keep their old text.
"""

import json
import sys

from docx import Document
from docx.opc.constants import CONTENT_TYPE, RELATIONSHIP_TYPE
from docx.opc.packuri import PackURI
from docx.opc.part import Part
from lxml import etree

CUSTOM_NS = "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties"
VT_NS = "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"
FMTID = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}"
EMPTY_PART = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
              '<Properties xmlns="%s" xmlns:vt="%s"/>' % (CUSTOM_NS, VT_NS)).encode()


def custom_part(document, create):
    package = document.part.package
    for rel in package.rels.values():
        if rel.reltype == RELATIONSHIP_TYPE.CUSTOM_PROPERTIES and not rel.is_external:
            return rel.target_part
    if not create:
        return None
    part = Part(PackURI("/docProps/custom.xml"), CONTENT_TYPE.OFC_CUSTOM_PROPERTIES,
                EMPTY_PART, package)
    package.relate_to(part, RELATIONSHIP_TYPE.CUSTOM_PROPERTIES)
    return part


def by_name(root):
    """Property elements by case-folded name, as Word compares names."""
    return {element.get("name", "").casefold(): element
            for element in root.iterchildren("{%s}property" % CUSTOM_NS)}


def set_properties(path, values):
    document = Document(path)
    part = custom_part(document, create=True)
    root = etree.fromstring(part.blob)
    existing = by_name(root)
    next_pid = max([int(e.get("pid", "1")) for e in existing.values()] + [1]) + 1
    for key, value in values.items():
        element = existing.get(key.casefold())
        if element is None:
            element = etree.SubElement(root, "{%s}property" % CUSTOM_NS,
                                       fmtid=FMTID, pid=str(next_pid), name=key)
            next_pid += 1
        for child in list(element):
            element.remove(child)
        etree.SubElement(element, "{%s}lpwstr" % VT_NS).text = value
    part._blob = etree.tostring(root, xml_declaration=True, encoding="UTF-8", standalone=True)
    document.save(path)


def read_properties(path, keys):
    document = Document(path)
    part = custom_part(document, create=False)
    existing = by_name(etree.fromstring(part.blob)) if part is not None else {}
    values = {}
    for key in keys:
        element = existing.get(key.casefold())
        values[key] = None if element is None or len(element) == 0 else (element[0].text or "")
    return values


def main(argv):
    if len(argv) == 3 and argv[0] in ("set", "show"):
        with open(argv[2], encoding="utf-8") as f:
            values = json.load(f)
        if argv[0] == "set":
            set_properties(argv[1], values)
        else:
            json.dump(read_properties(argv[1], list(values)), sys.stdout, ensure_ascii=False)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
