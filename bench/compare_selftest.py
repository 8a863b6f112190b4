#!/usr/bin/python3
"""Checks the output checker of bench/compare before its figures are trusted: the field
reader against the results Word cached in the real documents of the shared corpus (listed in
its FIELDS.txt), on small fixtures of the tricky forms, and the raw zip entry comparison.

  compare_selftest.py [CORPUS_DIR]     (default: ../shared/corpus beside the source folder)
"""

import ast
import io
import os
import re
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_check  # noqa: E402

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "corpus")
W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"


def corpus_fields(corpus):
    """{file name: sorted [(part, instruction, cached result)]} from FIELDS.txt."""
    listed, current = {}, None
    entry = re.compile(r"^  (word/\S+\.xml) \[(?:complex|simple)\] ('.*') => ('.*')$")
    with open(os.path.join(corpus, "FIELDS.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("== "):
                current = line.split()[1]
                listed[current] = []
                continue
            match = entry.match(line.rstrip("\n"))
            if match and current:
                listed[current].append((match.group(1), ast.literal_eval(match.group(2)),
                                        ast.literal_eval(match.group(3))))
    return listed


def document(body):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<w:document xmlns:w="%s"><w:body>%s</w:body></w:document>' % (W_NS, body))


def run(text):
    return "<w:r><w:t xml:space=\"preserve\">%s</w:t></w:r>" % text


def char(kind):
    return '<w:r><w:fldChar w:fldCharType="%s"/></w:r>' % kind


def instr(text):
    return '<w:r><w:instrText xml:space="preserve">%s</w:instrText></w:r>' % text


def package(path, parts, compression=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", compression) as archive:
        for name, data in parts.items():
            archive.writestr(name, data)


class CorpusFields(unittest.TestCase):
    """Every DOCPROPERTY field that FIELDS.txt lists, with Word's cached result, is found in
    its part with that result, and no other."""

    def test_every_listed_field_and_result(self):
        corpus = os.environ.get("COMPARE_CORPUS", CORPUS)
        if not os.path.exists(os.path.join(corpus, "FIELDS.txt")):
            self.skipTest("no corpus at %s" % corpus)
        listed = corpus_fields(corpus)
        checked = 0
        for folder in ("word", "libreoffice"):
            directory = os.path.join(corpus, folder)
            for name in sorted(os.listdir(directory)):
                if not name.endswith(".docx") or name not in listed:
                    continue
                with self.subTest(file=name):
                    found = [(part, field_name, result) for part, field_name, _, result in
                             compare_check.docproperty_fields(os.path.join(directory, name))]
                    for part, instruction, result in listed[name]:
                        match = next((item for item in found if item[0] == part and
                                      item[2] == result and
                                      item[1].casefold() in instruction.casefold()), None)
                        self.assertIsNotNone(match, (part, instruction, result, found))
                        found.remove(match)
                    self.assertEqual(found, [], "fields FIELDS.txt does not list")
                    checked += 1
        self.assertGreater(checked, 0, "FIELDS.txt named none of the corpus documents")


class FixtureFields(unittest.TestCase):
    VALUES = {"тема": "Новая тема", "код": "КЕДР.092200.012ПЗ", "студ": "Иванов Иван Игоревич"}

    CASES = [
        # (name, body, fields of the keys, fields showing the value)
        ("complex field, instruction and result split over runs",
         char("begin") + instr(" DOCPROP") + instr('ERTY "те') + instr('ма" ') + char("separate")
         + run("Новая ") + run("тема") + char("end"), 1, 1),
        ("stale complex field", char("begin") + instr(' DOCPROPERTY "код" ') + char("separate")
         + run("старый") + char("end"), 1, 0),
        ("simple field, unquoted name in another case",
         '<w:fldSimple w:instr=" DOCPROPERTY ТЕМА "><w:r><w:t>Новая тема</w:t></w:r>'
         '</w:fldSimple>', 1, 1),
        ("upper-case switch applied to the value",
         '<w:fldSimple w:instr=" DOCPROPERTY тема \\* Upper "><w:r><w:t>НОВАЯ ТЕМА</w:t></w:r>'
         '</w:fldSimple>', 1, 1),
        ("upper-case switch, result left in the plain case",
         '<w:fldSimple w:instr=" DOCPROPERTY тема \\* Upper "><w:r><w:t>Новая тема</w:t></w:r>'
         '</w:fldSimple>', 1, 0),
        ("deleted text is no result",
         char("begin") + instr(" DOCPROPERTY код ") + char("separate")
         + '<w:del><w:r><w:delText>старый</w:delText></w:r></w:del>' + run("КЕДР.092200.012ПЗ")
         + char("end"), 1, 1),
        ("field nested in the result of another",
         char("begin") + instr(" IF 1 = 1 ") + char("separate") + char("begin")
         + instr(" DOCPROPERTY студ ") + char("separate") + run("Иванов Иван Игоревич")
         + char("end") + char("end"), 1, 1),
        ("result over two paragraphs",
         char("begin") + instr(" DOCPROPERTY тема ") + char("separate") + run("Новая")
         + "</w:p><w:p>" + run(" тема") + char("end"), 1, 1),
        ("other properties and other fields do not count",
         '<w:fldSimple w:instr=" DOCPROPERTY Author "><w:r><w:t>x</w:t></w:r></w:fldSimple>'
         + char("begin") + instr(" PAGE ") + char("separate") + run("3") + char("end"), 0, 0),
    ]

    def test_cases(self):
        with tempfile.TemporaryDirectory() as work:
            for name, body, fields, current in self.CASES:
                with self.subTest(name):
                    path = os.path.join(work, "fixture.docx")
                    package(path, {"word/document.xml": document("<w:p>%s</w:p>" % body)})
                    result = compare_check.check_fields(path, self.VALUES)
                    self.assertEqual((result["fields"], result["current"]), (fields, current),
                                     result["stale"])


class Entries(unittest.TestCase):
    PARTS = {"[Content_Types].xml": "<Types/>", "word/document.xml": document("<w:p/>"),
             "docProps/custom.xml": "<Properties/>"}

    def compare(self, after_parts, compression=zipfile.ZIP_DEFLATED):
        with tempfile.TemporaryDirectory() as work:
            before, after = os.path.join(work, "before.docx"), os.path.join(work, "after.docx")
            package(before, self.PARTS)
            package(after, after_parts, compression)
            return compare_check.compare_entries(before, after)

    def test_cases(self):
        changed_part = dict(self.PARTS, **{"docProps/custom.xml": "<Properties><p/></Properties>"})
        fewer = {k: v for k, v in self.PARTS.items() if k != "docProps/custom.xml"}
        more = dict(self.PARTS, **{"word/styles.xml": "<w:styles/>"})
        cases = [
            ("same parts written again", self.PARTS, zipfile.ZIP_DEFLATED, [], [], []),
            ("one part changed", changed_part, zipfile.ZIP_DEFLATED, ["docProps/custom.xml"],
             [], []),
            ("same text, stored instead of deflated", self.PARTS, zipfile.ZIP_STORED,
             sorted(self.PARTS), [], []),
            ("a part removed", fewer, zipfile.ZIP_DEFLATED, [], [], ["docProps/custom.xml"]),
            ("a part added", more, zipfile.ZIP_DEFLATED, [], ["word/styles.xml"], []),
        ]
        for name, parts, compression, changed, added, removed in cases:
            with self.subTest(name):
                result = self.compare(parts, compression)
                self.assertEqual((result["changed"], result["added"], result["removed"]),
                                 (changed, added, removed))

    def test_reads_raw_bytes_after_a_long_local_header(self):
        # The local header's extra field may differ from the central directory's; the raw
        # bytes must be read after the local one.
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            info = zipfile.ZipInfo("word/document.xml")
            info.extra = b"\xfe\xca\x04\x00abcd"
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, document("<w:p/>"))
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "extra.docx")
            with open(path, "wb") as f:
                f.write(buffer.getvalue())
            entries = compare_check.raw_entries(path)
            with zipfile.ZipFile(path) as archive:
                info = archive.getinfo("word/document.xml")
            self.assertEqual(entries["word/document.xml"][:2], (info.CRC, info.compress_size))
            plain = os.path.join(work, "plain.docx")
            package(plain, {"word/document.xml": document("<w:p/>")})
            self.assertEqual(compare_check.raw_entries(plain)["word/document.xml"][2],
                             entries["word/document.xml"][2])


if __name__ == "__main__":
    if len(sys.argv) > 1:
        os.environ["COMPARE_CORPUS"] = sys.argv.pop(1)
    unittest.main(verbosity=1)
