#!/usr/bin/python3
"""The `.doc` set target of bench/compare: bench_office's warm set of each `.doc` against
LibreOffice alone doing the same job in the same instance, in the same run.

  compare_office.py BENCH_OFFICE DOCS_DIR WORK_DIR OUT.json [--rounds N]

DOCS_DIR holds sample.docx, small.docx and medium.docx; bench_office writes each as `.doc`
into WORK_DIR (WORK_DIR/sample.doc is then the sample of the `.doc` batch) and prints its
table, read here. The target's figure is the ratio on small.doc; a figure within 10 % of the
line is measured twice more (a whole run of bench_office each) and reported as the median of
the three. Every row of the last run is kept for the report.
"""

import json
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_targets  # noqa: E402

TIME_LIMIT_S = 900
_ROW = re.compile(r"^\|(?P<job>[^|]*)\|(?P<median>[^|]*)\|(?P<baseline>[^|]*)\|"
                  r"\s*(?P<ratio>[\d.]+)×\s*\|(?P<target>[^|]*)\|(?P<verdict>[^|]*)\|$")


def rows_of(table):
    rows = []
    for line in table.splitlines():
        found = _ROW.match(line.strip())
        if found:
            rows.append({key: value.strip() for key, value in found.groupdict().items()})
    return rows


def alone_ratio(rows, name):
    """The ratio of the row "the same set of NAME" against LibreOffice alone."""
    for row in rows:
        if row["job"] == "the same set of %s" % name and "alone" in row["baseline"]:
            return float(row["ratio"])
    return None


def main(argv):
    if len(argv) not in (4, 6) or (len(argv) == 6 and argv[4] != "--rounds"):
        sys.stderr.write(__doc__)
        return 2
    program, documents, work, out = argv[:4]
    rounds = argv[5] if len(argv) == 6 else "5"
    runs = []

    def measure():
        # bench_office stops the instances it starts; its table is its only output.
        result = subprocess.run([program, documents, work, rounds], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=TIME_LIMIT_S,
                                env=dict(os.environ, XDG_CACHE_HOME=os.path.join(work,
                                                                                 "cache")))
        if result.returncode != 0:
            raise RuntimeError("bench_office exited with %d: %s" % (result.returncode,
                                                                    result.stderr[-2000:]))
        runs.append(rows_of(result.stdout))
        print("compare: bench_office run %d" % len(runs), file=sys.stderr)
        return alone_ratio(runs[-1], "small.doc")

    figure, figures = compare_targets.settled("doc-set", measure)
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"figure": figure, "figures": figures, "rounds": int(rounds),
                   "rows": runs[-1]}, f, ensure_ascii=False, indent=1)
    return 0


if __name__ == "__main__":
    # A stop request unwinds like an error: the program being timed is stopped with it.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    sys.exit(main(sys.argv[1:]))
