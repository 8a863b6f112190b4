#!/usr/bin/python3
"""The floor programs of the benchmarks save real packages: every entry reads back as it was,
the file is replaced whole (a new inode, its permission bits kept, nothing left beside it), and
a document they cannot save stays byte for byte as it was.

  floor_programs_test.py BENCH_FLOOR_PARALLEL BENCH_BATCH_FLOOR
"""

import hashlib
import io
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

PARALLEL = ""
BATCH = ""
BLOCK = 256 * 1024


class Unseekable(io.RawIOBase):
    """A sink zipfile cannot seek in, so that it writes data descriptors after the data."""

    def __init__(self):
        super().__init__()
        self.buffer = io.BytesIO()

    def writable(self):
        return True

    def write(self, data):
        return self.buffer.write(data)


def text_of(length, seed):
    """Word-like XML text of exactly length bytes, different for each seed."""
    words = ("<w:r><w:t>слово%d</w:t></w:r>" % seed).encode()
    return (words * (length // len(words) + 1))[:length]


def package(path, entries, descriptors=False):
    """Writes entries (name, bytes, method) as a zip; with descriptors every entry carries
    its sizes and CRC after its data."""
    if descriptors:
        sink = Unseekable()
        with zipfile.ZipFile(sink, "w") as archive:
            for name, data, method in entries:
                archive.writestr(zipfile.ZipInfo(name), data, compress_type=method)
        data = sink.buffer.getvalue()
        with open(path, "wb") as f:
            f.write(data)
        return
    with zipfile.ZipFile(path, "w") as archive:
        for name, data, method in entries:
            archive.writestr(name, data, compress_type=method)


def contents(path):
    with zipfile.ZipFile(path) as archive:
        if archive.testzip() is not None:
            raise AssertionError("%s: a damaged entry" % path)
        return [(info.filename, archive.read(info)) for info in archive.infolist()]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


DEFLATED = zipfile.ZIP_DEFLATED
STORED = zipfile.ZIP_STORED
STORY = [("[Content_Types].xml", b"<Types/>", DEFLATED),
         ("word/document.xml", text_of(3 * BLOCK + 12345, 1), DEFLATED),
         ("word/media/image1.png", os.urandom(200_000), STORED),
         ("word/header1.xml", text_of(900, 2), DEFLATED),
         ("docProps/custom.xml", text_of(4000, 3), DEFLATED)]

# Packages the parallel floor must save whole: (row, entries, rewritten, descriptors, args).
SAVE_ROWS = [
    ("the story parts of a document rewritten on 8 threads", STORY,
     ["word/document.xml", "word/header1.xml", "docProps/custom.xml"], False, []),
    ("the same on one thread", STORY,
     ["word/document.xml", "word/header1.xml", "docProps/custom.xml"], False, ["--threads", "1"]),
    ("an entry of exactly two blocks and an empty one",
     [("a.xml", text_of(2 * BLOCK, 4), DEFLATED), ("empty.xml", b"", DEFLATED),
      ("b.bin", os.urandom(5000), STORED)], ["a.xml", "empty.xml"], False, []),
    ("one byte past a block", [("a.xml", text_of(BLOCK + 1, 5), DEFLATED)], ["a.xml"], False, []),
    ("a stored entry rewritten", [("x.xml", text_of(3000, 6), STORED), ("y.xml", b"<y/>", DEFLATED)],
     ["x.xml"], False, []),
    ("entries with data descriptors, kept and rewritten", STORY,
     ["word/document.xml", "docProps/custom.xml"], True, []),
    ("the first and the last entry rewritten", STORY,
     ["[Content_Types].xml", "docProps/custom.xml"], False, []),
    ("nothing rewritten", STORY, [], False, []),
]


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="floor-")
        self.addCleanup(shutil.rmtree, self.folder)

    def leftovers(self, expected):
        return sorted(set(os.listdir(self.folder)) - set(expected))


class ParallelFloorSaves(Folder):
    def test_every_entry_reads_back_as_it_was(self):
        for row, entries, rewritten, descriptors, args in SAVE_ROWS:
            with self.subTest(row):
                path = os.path.join(self.folder, "doc.docx")
                package(path, entries, descriptors)
                os.chmod(path, 0o640)
                before = os.stat(path)
                result = subprocess.run([PARALLEL, *args, path, *rewritten], capture_output=True,
                                        text=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(contents(path), [(n, d) for n, d, _ in entries])
                after = os.stat(path)
                self.assertNotEqual(after.st_ino, before.st_ino, "replaced, not overwritten")
                self.assertEqual(stat.S_IMODE(after.st_mode), 0o640)
                self.assertEqual(self.leftovers(["doc.docx"]), [])
                with zipfile.ZipFile(path) as archive:
                    for name in rewritten:
                        info = archive.getinfo(name)
                        self.assertEqual(info.compress_type, DEFLATED, name)
                        self.assertEqual(info.CRC, zlib.crc32(dict(
                            (n, d) for n, d, _ in entries)[name]), name)


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def damaged_crc(path):
    """Flips a byte of the CRC of word/header1.xml in both its headers."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    with zipfile.ZipFile(io.BytesIO(bytes(data))) as archive:
        info = archive.getinfo("word/header1.xml")
    crc = info.CRC.to_bytes(4, "little")
    for at in range(len(data) - 4):
        if data[at:at + 4] == crc:
            data[at] ^= 0xff
    with open(path, "wb") as f:
        f.write(bytes(data))


# Documents the parallel floor must refuse, leaving them as they were: (row, make, rewritten).
REFUSE_ROWS = [
    ("an entry the package does not hold", lambda path: package(path, STORY),
     ["word/document.xml", "word/footer9.xml"]),
    ("not a zip", lambda path: write_bytes(path, b"plain text, not a package" * 100),
     ["word/document.xml"]),
    ("a rewritten entry whose CRC does not match",
     lambda path: (package(path, STORY), damaged_crc(path)), ["word/header1.xml"]),
]


class ParallelFloorRefuses(Folder):
    def test_a_document_it_cannot_save_stays_as_it_was(self):
        for row, make, rewritten in REFUSE_ROWS:
            with self.subTest(row):
                path = os.path.join(self.folder, "doc.docx")
                make(path)
                before = digest(path)
                result = subprocess.run([PARALLEL, path, *rewritten], capture_output=True,
                                        text=True)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("bench_floor_parallel:", result.stderr)
                self.assertEqual(digest(path), before)
                self.assertEqual(self.leftovers(["doc.docx"]), [])


class BatchFloor(Folder):
    def documents(self, count):
        paths = [os.path.join(self.folder, "d%d.docx" % i) for i in range(count)]
        for path in paths:
            package(path, STORY)
            os.chmod(path, 0o604)
        return paths

    def run_batch(self, paths, jobs):
        listing = os.path.join(self.folder, "list.txt")
        with open(listing, "w") as f:
            f.write("".join(path + "\n" for path in paths))
        return subprocess.run([BATCH, str(jobs), listing, "word/document.xml",
                               "docProps/custom.xml"], capture_output=True, text=True)

    def test_every_document_saved_whole(self):
        for jobs in (1, 4):
            with self.subTest(jobs=jobs):
                paths = self.documents(12)
                inodes = [os.stat(path).st_ino for path in paths]
                result = self.run_batch(paths, jobs)
                self.assertEqual(result.returncode, 0, result.stderr)
                for path, inode in zip(paths, inodes):
                    self.assertEqual(contents(path), [(n, d) for n, d, _ in STORY], path)
                    self.assertNotEqual(os.stat(path).st_ino, inode, path)
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o604, path)
                names = [os.path.basename(path) for path in paths] + ["list.txt"]
                self.assertEqual(self.leftovers(names), [])

    def test_a_document_it_cannot_save_is_named_and_the_others_saved(self):
        paths = self.documents(5)
        broken = paths[2]
        with open(broken, "wb") as f:
            f.write(b"not a package" * 50)
        before = digest(broken)
        result = self.run_batch(paths, 3)
        self.assertEqual(result.returncode, 1)
        self.assertIn(broken, result.stderr)
        self.assertEqual(digest(broken), before)
        for path in paths[:2] + paths[3:]:
            self.assertEqual(contents(path), [(n, d) for n, d, _ in STORY], path)
        names = [os.path.basename(path) for path in paths] + ["list.txt"]
        self.assertEqual(self.leftovers(names), [])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PARALLEL, BATCH = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
