#!/usr/bin/python3
"""The batch targets of bench/compare, each beside what it is measured against in the same run:

  compare_batch.py CLI BIN_DIR WORK_DIR OUT.json [--rounds N] [--doc-sample FILE]
                   [--doc-rows N]

  docx   `titlepage-cli batch` of 1,000 copies of examples/diploma.docx on every core against
         its floor, BIN_DIR/bench_batch_floor on as many jobs (each document's rewritten parts
         inflated and deflated again, the new file written without a name, fsynced, named and
         renamed over the document; one sync of the folder), in alternating rounds; the
         figure is the ratio of the medians. The entries the floor rewrites are those one
         untimed batch changed.
  doc    `titlepage-cli batch` of --doc-rows copies (default 300) of the .doc --doc-sample on
         every core, in rows per second (median of the rounds), after one untimed batch of
         two rows a core that makes the profiles of LibreOffice's instances; skipped without a
         sample.

Every run starts from fresh copies of the sample and a sync, untimed; every program is
started the same way (compare_launch.py). A figure within 10 % of its line is measured twice
more and reported as the median of the three (compare_targets.py).
"""

import json
import os
import random
import shutil
import signal
import statistics
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_targets  # noqa: E402
from compare_launch import spawn_wall  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOCX_SAMPLE = os.path.join(SOURCE, "examples", "diploma.docx")
COPIES = 1000
SEED = 26


class Batch:
    """copies documents made from sample in folder, the table that names them, and the list
    the floor reads."""

    def __init__(self, sample, folder, copies):
        self.sample = sample
        self.folder = folder
        extension = sample.rsplit(".", 1)[-1]
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.documents = [os.path.join(folder, "d%d.%s" % (i, extension))
                          for i in range(1, copies + 1)]
        self.table = os.path.join(folder, "table.csv")
        with open(self.table, "w", encoding="utf-8") as f:
            f.write("файл;студ;уч-ном;тема\n")
            for i in range(1, copies + 1):
                f.write("d%d.%s;студент%d имя отчество;%d;Тема номер %d\n" % (
                    i, extension, i, i % 100, i))
        self.listing = os.path.join(folder, "documents.txt")
        with open(self.listing, "w", encoding="utf-8") as f:
            f.write("".join(path + "\n" for path in self.documents))

    def fresh(self):
        for path in self.documents:
            shutil.copyfile(self.sample, path)


def changed_entries(before, after):
    with zipfile.ZipFile(before) as old, zipfile.ZipFile(after) as new:
        crcs = {info.filename: info.CRC for info in old.infolist()}
        return sorted(info.filename for info in new.infolist()
                      if crcs.get(info.filename) != info.CRC)


def docx_batch(cli, bin_dir, work, rounds, cores, order):
    batch = Batch(DOCX_SAMPLE, os.path.join(work, "batch-docx"), COPIES)
    ours = [cli, "batch", batch.table, "--jobs=%d" % cores]
    spawn_wall(ours, batch.fresh)
    entries = changed_entries(DOCX_SAMPLE, batch.documents[0])
    if not entries:
        raise RuntimeError("titlepage-cli batch changed nothing in %s" % batch.documents[0])
    floor = [os.path.join(bin_dir, "bench_batch_floor"), str(cores), batch.listing, *entries]
    measured = []

    def measure():
        times = {"titlepage": [], "floor": []}
        for index in range(rounds):
            steps = [("titlepage", ours), ("floor", floor)]
            order.shuffle(steps)
            for name, argv in steps:
                times[name].append(spawn_wall(argv, batch.fresh))
            print("compare: batch round %d/%d" % (index + 1, rounds), file=sys.stderr)
        measured.append({name: statistics.median(values) for name, values in times.items()})
        return measured[-1]["titlepage"] / measured[-1]["floor"]

    figure, figures = compare_targets.settled("batch-floor", measure)
    shutil.rmtree(batch.folder, ignore_errors=True)
    return {"copies": COPIES, "rounds": rounds, "cores": cores, "entries": entries,
            "figure": figure, "figures": figures, "medians": measured}


def doc_batch(cli, work, rounds, cores, sample, rows):
    batch = Batch(sample, os.path.join(work, "batch-doc"), rows)
    # LibreOffice's cache and profile folders of these runs stay inside the work folder.
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "batch-doc-cache"))
    ours = [cli, "batch", batch.table, "--jobs=%d" % cores]
    # The instances' first start makes their profiles, once per cache folder: not the batch's.
    warm = Batch(sample, os.path.join(work, "batch-doc-warm"), 2 * cores)
    spawn_wall([cli, "batch", warm.table, "--jobs=%d" % cores], warm.fresh, env=env)
    shutil.rmtree(warm.folder, ignore_errors=True)
    measured = []

    def measure():
        times = []
        for index in range(rounds):
            times.append(spawn_wall(ours, batch.fresh, env=env))
            print("compare: .doc batch round %d/%d" % (index + 1, rounds), file=sys.stderr)
        measured.append(statistics.median(times))
        return rows / measured[-1]

    figure, figures = compare_targets.settled("doc-batch", measure)
    shutil.rmtree(batch.folder, ignore_errors=True)
    return {"rows": rows, "rounds": rounds, "cores": cores, "figure": figure,
            "figures": figures, "medians_s": measured}


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    cli, bin_dir, work, out = (os.path.abspath(argv[0]), os.path.abspath(argv[1]),
                               os.path.abspath(argv[2]), argv[3])
    options = dict(zip(argv[4::2], argv[5::2]))
    rounds = int(options.get("--rounds", "5"))
    doc_sample = options.get("--doc-sample")
    doc_rows = int(options.get("--doc-rows", "300"))
    cores = os.cpu_count()
    order = random.Random(SEED)
    load = os.getloadavg()[0]
    result = {"load": load, "docx": docx_batch(cli, bin_dir, work, rounds, cores, order)}
    if doc_sample and os.path.exists(doc_sample):
        result["doc"] = doc_batch(cli, work, max(1, rounds // 2 + 1), cores,
                                  os.path.abspath(doc_sample), doc_rows)
    with open(out, "w", encoding="utf-8") as f:
        json.dump(result, f, ensure_ascii=False, indent=1)
    return 0


if __name__ == "__main__":
    # A stop request unwinds like an error: the program being timed is stopped with it.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    sys.exit(main(sys.argv[1:]))
