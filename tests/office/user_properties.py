#!/usr/bin/python3
"""Prints the user-defined properties of a Word 97-2003 file, one "name<TAB>value" a line.

An independent reader of what the office backend writes: olefile opens the compound file and
this script parses the second section of the DocumentSummaryInformation property set (its
dictionary names the properties, in the code page the section declares).
"""
import struct
import sys

import olefile

USER_DEFINED = "D5CDD505-2E9C-101B-9397-08002B2CF9AE"
VT_I2, VT_I4, VT_R8, VT_BOOL, VT_LPSTR, VT_LPWSTR, VT_FILETIME = 2, 3, 5, 11, 30, 31, 64


def guid(raw):
    a, b, c = struct.unpack("<IHH", raw[:8])
    d = raw[8:]
    return "%08X-%04X-%04X-%s-%s" % (a, b, c, d[:2].hex().upper(), d[2:].hex().upper())


def section(data, offset):
    size, count = struct.unpack_from("<II", data, offset)
    entries = [struct.unpack_from("<II", data, offset + 8 + 8 * i) for i in range(count)]
    return {pid: offset + at for pid, at in entries}


def codec_of(code_page):
    return {1200: "utf-16-le", 65001: "utf-8"}.get(code_page, "cp%d" % code_page)


def value(data, at, codec):
    vtype = struct.unpack_from("<I", data, at)[0] & 0xFFFF
    if vtype == VT_I2:
        return struct.unpack_from("<h", data, at + 4)[0]
    if vtype == VT_I4:
        return struct.unpack_from("<i", data, at + 4)[0]
    if vtype == VT_R8:
        return struct.unpack_from("<d", data, at + 4)[0]
    if vtype == VT_BOOL:
        return struct.unpack_from("<h", data, at + 4)[0] != 0
    if vtype == VT_LPSTR:
        n = struct.unpack_from("<I", data, at + 4)[0]
        raw = data[at + 8:at + 8 + n]
        if codec == "utf-16-le":
            return raw.decode(codec).rstrip("\0")
        return raw.split(b"\0")[0].decode(codec)
    if vtype == VT_LPWSTR:
        n = struct.unpack_from("<I", data, at + 4)[0]
        return data[at + 8:at + 8 + 2 * n].decode("utf-16-le").rstrip("\0")
    if vtype == VT_FILETIME:
        return "filetime:%d" % struct.unpack_from("<Q", data, at + 4)[0]
    return "type:%d" % vtype


def main(path):
    ole = olefile.OleFileIO(path)
    data = ole.openstream("\x05DocumentSummaryInformation").read()
    count = struct.unpack_from("<I", data, 24)[0]
    for i in range(count):
        raw = data[28 + 20 * i:28 + 20 * i + 16]
        (offset,) = struct.unpack_from("<I", data, 28 + 20 * i + 16)
        if guid(raw) != USER_DEFINED:
            continue
        props = section(data, offset)
        code_page = struct.unpack_from("<h", data, props[1] + 4)[0] & 0xFFFF if 1 in props else 1252
        codec = codec_of(code_page)
        names = {}
        at = props[0]
        (entries,) = struct.unpack_from("<I", data, at)
        at += 4
        for _ in range(entries):
            pid, n = struct.unpack_from("<II", data, at)
            at += 8
            if codec == "utf-16-le":
                names[pid] = data[at:at + 2 * n].decode(codec).rstrip("\0")
                at += 2 * n
                at += (4 - at % 4) % 4
            else:
                names[pid] = data[at:at + n].split(b"\0")[0].decode(codec)
                at += n
        for pid, name in names.items():
            if pid in props:
                print("%s\t%s" % (name, value(data, props[pid], codec)))


if __name__ == "__main__":
    main(sys.argv[1])
