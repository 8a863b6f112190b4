#!/usr/bin/python3
"""The two documents bench/compare needs beside make_documents.py's three, written by the same
generator:

  compare_documents.py OUT_DIR

    entries.docx  the small document's text with 150 small pictures: 164 zip entries, for
                  show at many entries
    huge.docx     about 101 MB: twice the text and the pictures of large.docx, for the peak
                  memory of set

Each is written only when it is missing or older than the generators; the same seed gives
the same bytes.
"""

import os
import sys
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_documents as md  # noqa: E402

EXTRA = {size.name: size for size in getattr(md, "EXTRA_SIZES", [])}
DOCUMENTS = [
    md.Size("entries", fields=50, document_xml=110_000, images=150, image_bytes=600_000,
            table_every=0),
    EXTRA.get("huge") or md.Size("huge", fields=330, document_xml=24_000_000, images=144,
                                 image_bytes=99_700_000, table_every=40),
]
SEED = 1


def up_to_date(path):
    if not path.exists():
        return False
    here = Path(__file__).resolve().parent
    sources = [here / "make_documents.py", here / "compare_documents.py",
               here.parent / "tools" / "make_examples.py"]
    return all(path.stat().st_mtime > source.stat().st_mtime for source in sources)


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    out = Path(argv[0])
    out.mkdir(parents=True, exist_ok=True)
    for size in DOCUMENTS:
        path = out / ("%s.docx" % size.name)
        if not up_to_date(path):
            md.build(out, size, SEED)
        print(md.describe(path), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
