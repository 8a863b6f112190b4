#!/usr/bin/python3
"""What a tool left in a document: DOCPROPERTY field results against the values set, and
which raw zip entries changed.

  compare_check.py fields FILE VALUES.json     prints {"fields": N, "current": M, "stale": [...]}
  compare_check.py entries BEFORE AFTER         prints {"changed": [...], "added": [...], ...}

Used as a module by compare_run.py.
"""

import hashlib
import json
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
_INSTRUCTION = re.compile(r'^\s*DOCPROPERTY\s+(?:"([^"]*)"|(\S+))(.*)$', re.IGNORECASE | re.DOTALL)
_CASE_SWITCH = re.compile(r'\\\*\s*(Upper|Lower|FirstCap|Caps)\b', re.IGNORECASE)
_LOCAL_HEADER = struct.Struct("<4s5H3L2H")


class _Field:
    def __init__(self, instruction="", in_result=False):
        self.instruction = instruction
        self.in_result = in_result
        self.result = []


def _story_fields(data):
    """(instruction, result text) of every field of one XML part, in document order.

    Complex fields (begin, instruction runs, separate, result, end) and simple fields both
    count; nested fields are found too, and an outer result includes the inner one's text.
    Deleted text (w:delText) is no result text.
    """
    found = []
    stack = []
    for event, element in ET.iterparse(data, events=("start", "end")):
        tag = element.tag
        if event == "start":
            if tag == W + "fldSimple":
                stack.append(_Field(element.get(W + "instr", ""), in_result=True))
            continue
        if tag == W + "fldChar":
            kind = element.get(W + "fldCharType")
            if kind == "begin":
                stack.append(_Field())
            elif kind == "separate" and stack:
                stack[-1].in_result = True
            elif kind == "end" and stack:
                field = stack.pop()
                found.append((field.instruction, "".join(field.result)))
        elif tag == W + "fldSimple" and stack:
            field = stack.pop()
            found.append((field.instruction, "".join(field.result)))
        elif tag == W + "instrText" and stack and not stack[-1].in_result:
            stack[-1].instruction += element.text or ""
        elif tag in (W + "t", W + "tab", W + "br", W + "cr"):
            text = (element.text or "") if tag == W + "t" else ("\t" if tag == W + "tab" else "\n")
            for field in stack:
                if field.in_result:
                    field.result.append(text)
        elif tag == W + "p":
            element.clear()  # keeps memory flat on a 12 MB body
    return found


def _apply_case(value, switches):
    match = _CASE_SWITCH.search(switches)
    if not match:
        return value
    kind = match.group(1).lower()
    if kind == "upper":
        return value.upper()
    if kind == "lower":
        return value.lower()
    if kind == "firstcap":
        return value[:1].upper() + value[1:]
    return " ".join(word[:1].upper() + word[1:] for word in value.split(" "))


def docproperty_fields(path):
    """[(part, property name, switches, result)] for every DOCPROPERTY field of the package."""
    fields = []
    with zipfile.ZipFile(path) as package:
        for info in package.infolist():
            if not (info.filename.startswith("word/") and info.filename.endswith(".xml")):
                continue
            with package.open(info) as data:
                for instruction, result in _story_fields(data):
                    match = _INSTRUCTION.match(instruction)
                    if match:
                        name = match.group(1) if match.group(1) is not None else match.group(2)
                        fields.append((info.filename, name, match.group(3), result))
    return fields


def check_fields(path, values):
    """How many DOCPROPERTY fields of the given keys show the value set (case switches applied).

    Property names compare case-insensitively, as Word looks them up.
    """
    wanted = {key.casefold(): value for key, value in values.items()}
    total, current, stale = 0, 0, []
    for part, name, switches, result in docproperty_fields(path):
        value = wanted.get(name.casefold())
        if value is None:
            continue
        total += 1
        if result == _apply_case(value, switches):
            current += 1
        elif len(stale) < 5:
            stale.append({"part": part, "name": name, "switches": switches.strip(),
                          "result": result})
    return {"fields": total, "current": current, "stale": stale}


def case_switch_count(path):
    """How many DOCPROPERTY fields carry a case switch (\\* Upper, Lower, FirstCap, Caps)."""
    return sum(1 for _, _, switches, _ in docproperty_fields(path)
               if _CASE_SWITCH.search(switches))


def raw_entries(path):
    """name -> (CRC-32, compressed size, SHA-1 of the compressed bytes) of every zip entry."""
    entries = {}
    with zipfile.ZipFile(path) as package, open(path, "rb") as raw:
        for info in package.infolist():
            raw.seek(info.header_offset)
            header = _LOCAL_HEADER.unpack(raw.read(_LOCAL_HEADER.size))
            name_length, extra_length = header[9], header[10]
            raw.seek(name_length + extra_length, 1)
            digest = hashlib.sha1(raw.read(info.compress_size)).hexdigest()
            entries[info.filename] = (info.CRC, info.compress_size, digest)
    return entries


def compare_entries(before_path, after_path):
    before, after = raw_entries(before_path), raw_entries(after_path)
    changed = sorted(name for name in before.keys() & after.keys() if before[name] != after[name])
    return {"total_before": len(before), "total_after": len(after), "changed": changed,
            "added": sorted(after.keys() - before.keys()),
            "removed": sorted(before.keys() - after.keys())}


def main(argv):
    if len(argv) == 3 and argv[0] == "fields":
        with open(argv[2], encoding="utf-8") as f:
            print(json.dumps(check_fields(argv[1], json.load(f)), ensure_ascii=False))
        return 0
    if len(argv) == 3 and argv[0] == "entries":
        print(json.dumps(compare_entries(argv[1], argv[2]), ensure_ascii=False))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
