#!/usr/bin/python3
"""Measures titlepage-cli against the tools a user would otherwise pick, on the three
benchmark documents, and writes every figure to one JSON file for compare_report.py.

  compare_run.py CLI BIN_DIR DOCS_DIR WORK_DIR OUT.json

Jobs: "set" (open, set the 30 properties, refresh every DOCPROPERTY field, save; on a fresh
copy each run, made untimed: a set that changes nothing writes nothing) and "show" (open and
read the 30 properties). Baselines and floors, measured in the same rounds:
  cp               `cp SRC NEW`, a copy into a new file;
  true             `true`, a program that does nothing: the baseline of show (starting a
                   process is the floor of any command);
  floor-par        BIN_DIR/bench_floor_parallel: the document saved in place on 8 threads
                   (unchanged entries by copy_file_range, the parts titlepage-cli's set
                   rewrites inflated and deflated at level 1 in 256 KiB blocks beside the
                   copy, new central directory, fsync, rename, folder fsync): the floor the
                   set targets name;
  floor            BIN_DIR/bench_floor: a copy into a new file, the same parts inflated and
                   deflated, fsync, on one thread.
Tools: titlepage (titlepage-cli set / show --json), python-docx (compare_docx.py: custom
properties part edited, fields not refreshed), LibreOffice running (compare_lo.py serve: a
client call in an office started once, timed inside the client) and LibreOffice cold
(compare_lo.py cold: start, job, quit as one process; small and medium only).
Every whole process is started the same way (compare_launch.py: a fresh copy and a sync,
untimed, then posix_spawn with its outputs on /dev/null and waitpid, timed). Each round runs
every tool once on every size, in an order shuffled per round (seeded), so that a slow spell
of the machine touches all alike; the peers (python-docx, LibreOffice) run in the first
COMPARE_PEER_RUNS rounds only. show also runs on entries.docx (164 zip entries); the peak
memory of set also on huge.docx (101 MB). Peak memory comes from further rounds under GNU
time, never from the timed ones. A target figure within 10 % of its line is measured twice
more (its own tools only, the same number of rounds) and reported as the median of the three.
Afterwards every tool's last output is checked: DOCPROPERTY results against the values, size
change, changed zip entries, and the values its own read job finds in it.
"""

import hashlib
import json
import os
import platform
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_check  # noqa: E402
import compare_targets  # noqa: E402
from compare_launch import spawn_wall  # noqa: E402

BENCH = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # the Debian interpreter: python3-uno and python3-docx live there
GNU_TIME = "/usr/bin/time"
SIZES = ["small", "medium", "large"]
SHOW_ONLY = ["entries"]  # documents only show is timed on
MEMORY_ONLY = ["huge"]   # documents only the peak memory of set is taken on
RUNS = int(os.environ.get("COMPARE_RUNS", "11"))
PEER_RUNS = min(RUNS, int(os.environ.get("COMPARE_PEER_RUNS", "3")))
MEMORY_RUNS = int(os.environ.get("COMPARE_MEMORY_RUNS", "3"))
# LibreOffice started cold takes 30 s and more a run on the large document; it runs on the
# two smaller ones only.
LO_COLD_SIZES = ["small", "medium"]
ROUND_SEED = 18
TIME_LIMIT_S = 600

# Fields 1 to 11 as a user types them; the persons in lower case, so that the engine's own
# name normalisation is part of the job.
INPUTS = {
    "тема": "Автоматизированная система учёта успеваемости студентов колледжа",
    "студ": "иванов иван игоревич",
    "рук": "петрова ольга дмитриевна",
    "рец": "сидоров борис львович",
    "конс": "кузнецова галина юрьевна",
    "зк": "николаев тимур рустамович",
    "нк": "фёдорова ксения шамилевна",
    "уч-груп": "4ПО-22Д",
    "уч-ном": "12",
    "год-поступления": "22",
    "уч-год": "27",
}
PERSONS = ["студ", "рук", "рец", "конс", "зк", "нк"]


def proper_case(word):
    return word[:1].upper() + word[1:].lower()


def two_digits(text):
    return "%02d" % int(text) if text.isdigit() else text


def expected_values():
    """The 30 values the window's Save stores for INPUTS, worked out independently of the
    engine: full names proper-cased, surname and initials split off, the document code."""
    values = {key: INPUTS[key] for key in ("тема", "уч-груп", "уч-ном", "год-поступления",
                                           "уч-год")}
    for person in PERSONS:
        words = (INPUTS[person].split() + ["", "", ""])[:3]
        words = [proper_case(word) for word in words]
        values[person] = " ".join(words)
        values[person + "-ф"] = words[0]
        values[person + "-и"] = words[1][:1]
        values[person + "-о"] = words[2][:1]
    values["код"] = ("КЕДР.09" + two_digits(INPUTS["год-поступления"]) + "00.0" +
                     two_digits(INPUTS["уч-ном"]) + "ПЗ")
    return values


def run_memory(argv, memory_file, before=None):
    """Peak resident KiB of one whole process, from GNU time (its own child, so that the
    figure is not the high-water mark of this script); before, if given, runs first."""
    if before is not None:
        before()
    subprocess.run([GNU_TIME, "-f", "%M", "-o", memory_file, *argv], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIME_LIMIT_S,
                   check=True)
    with open(memory_file) as f:
        return int(f.read().split()[-1])


def digest(path):
    sha = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            sha.update(block)
    return sha.hexdigest()


class Tools:
    """The command lines of each whole-process tool and how to read its show output."""

    def __init__(self, cli, bin_dir, work):
        self.cli = cli
        self.floor = os.path.join(bin_dir, "bench_floor")
        self.floor_parallel = os.path.join(bin_dir, "bench_floor_parallel")
        self.floor_entries = {}  # the entries titlepage-cli's set rewrites, found by a first run
        self.work = work
        self.values = expected_values()
        self.values_file = os.path.join(work, "values.json")
        with open(self.values_file, "w", encoding="utf-8") as f:
            json.dump(self.values, f, ensure_ascii=False)
        self.profile = os.path.join(work, "lo-profile")
        self.piddir = os.path.join(work, "pids")
        self.assignments = ["%s=%s" % item for item in INPUTS.items()]

    def set_argv(self, tool, path):
        if tool == "titlepage":
            return [self.cli, "set", path, *self.assignments]
        if tool == "python-docx":
            return [PYTHON, os.path.join(BENCH, "compare_docx.py"), "set", path,
                    self.values_file]
        if tool == "lo-cold":
            return [PYTHON, os.path.join(BENCH, "compare_lo.py"), "cold", "set", path,
                    self.values_file, self.profile, self.piddir]
        raise KeyError(tool)

    def show_argv(self, tool, path):
        if tool == "titlepage":
            return [self.cli, "show", path, "--json"]
        if tool == "python-docx":
            return [PYTHON, os.path.join(BENCH, "compare_docx.py"), "show", path,
                    self.values_file]
        if tool == "lo-cold":
            return [PYTHON, os.path.join(BENCH, "compare_lo.py"), "cold", "show", path,
                    self.values_file, self.profile, self.piddir]
        raise KeyError(tool)

    def read_back(self, tool, path):
        """The values the tool's read job finds in path: how many of the 30 are the ones set."""
        result = subprocess.run(self.show_argv(tool, path), capture_output=True, text=True,
                                timeout=TIME_LIMIT_S, check=True)
        found = json.loads(result.stdout)
        if tool == "titlepage":
            found = {item["key"]: item["value"] for item in found["properties"]}
        return sum(1 for key, value in self.values.items() if found.get(key) == value)


def output_checks(tools, tool, source, output):
    fields = compare_check.check_fields(output, tools.values)
    switches = {name: compare_check.case_switch_count(path)
                for name, path in (("before", source), ("after", output))}
    entries = compare_check.compare_entries(source, output)
    return {"fields": fields, "entries": entries,
            "fields_before": compare_check.check_fields(source, tools.values)["current"],
            "case_switches": switches,
            "size_before": os.path.getsize(source), "size_after": os.path.getsize(output),
            "read_back": tools.read_back("lo-cold" if tool.startswith("lo-") else tool,
                                         output)}


class RunningOffice:
    """compare_lo.py serve: one soffice for the whole measuring, asked for one job at a time."""

    def __init__(self, tools, warmup):
        self.process = subprocess.Popen(
            # A profile of its own: an soffice started on the profile of a running one hands
            # its job to that one, and its quit would end it.
            [PYTHON, os.path.join(BENCH, "compare_lo.py"), "serve", tools.values_file,
             tools.profile + "-running", tools.piddir, warmup],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("LibreOffice did not start")

    def ask(self, request):
        os.sync()
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("LibreOffice ended during %s" % request)
        return json.loads(line)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=120)


def removed(path):
    """A step that removes path first: cp and the one-thread floor write a new file."""
    def before():
        if os.path.exists(path):
            os.remove(path)
    return before


def fresh_copy(source, path):
    """A step that works on a fresh copy of source at path: a set that changes nothing writes
    nothing, and a save in place needs the old document back."""
    return lambda: shutil.copyfile(source, path)


def core_steps(tools, documents, samples, size, jobs=("set", "show")):
    """The runs of one round that the targets rest on, for one document: the set job and its
    floors, the show job and its baseline."""
    source = documents[size]
    row = samples[size]
    work = tools.work
    steps = []
    if "set" in jobs:
        cp_target = os.path.join(work, "cp-%s.docx" % size)
        floor_target = os.path.join(work, "floor-%s.docx" % size)
        in_place = os.path.join(work, "floor-par-%s.docx" % size)
        ours = os.path.join(work, "titlepage-%s.docx" % size)
        entries = tools.floor_entries[size]
        steps += [
            ("cp", lambda: row["cp"]["set"].append(
                spawn_wall(["cp", source, cp_target], removed(cp_target)))),
            ("floor", lambda: row["floor"]["set"].append(
                spawn_wall([tools.floor, source, floor_target, *entries],
                           removed(floor_target)))),
            ("floor-par", lambda: row["floor-par"]["set"].append(
                spawn_wall([tools.floor_parallel, in_place, *entries],
                           fresh_copy(source, in_place)))),
            ("titlepage", lambda: row["titlepage"]["set"].append(
                spawn_wall(tools.set_argv("titlepage", ours), fresh_copy(source, ours)))),
        ]
    if "show" in jobs:
        steps += [
            ("true", lambda: row["true"]["show"].append(spawn_wall(["true"]))),
            ("titlepage", lambda: row["titlepage"]["show"].append(
                spawn_wall(tools.show_argv("titlepage", source)))),
        ]
    return steps


def peer_steps(tools, documents, samples, outputs, office, size):
    """The runs of one round of the peers on one document."""
    source = documents[size]
    row = samples[size]
    steps = []
    for tool in ["python-docx"] + (["lo-cold"] if size in LO_COLD_SIZES else []):
        fresh = os.path.join(tools.work, "%s-%s.docx" % (tool, size))

        def set_job(tool=tool, fresh=fresh):
            row[tool]["set"].append(spawn_wall(tools.set_argv(tool, fresh),
                                               fresh_copy(source, fresh)))
            outputs[(tool, size)] = fresh

        def show_job(tool=tool):
            row[tool]["show"].append(spawn_wall(tools.show_argv(tool, source)))

        steps += [(tool, set_job), (tool, show_job)]

    def office_set():
        fresh = os.path.join(tools.work, "lo-warm-%s.docx" % size)
        shutil.copyfile(source, fresh)
        answer = office.ask({"job": "set", "path": fresh})
        row["lo-warm"]["set"].append(answer["seconds"])
        row["lo-warm"].setdefault("phases", []).append(answer["phases"])
        outputs[("lo-warm", size)] = fresh

    readonly = os.path.join(tools.work, "lo-show-%s.docx" % size)
    shutil.copyfile(source, readonly)

    def office_show():
        row["lo-warm"]["show"].append(office.ask({"job": "show", "path": readonly})["seconds"])

    return steps + [("lo-warm", office_set), ("lo-warm", office_show)]


def run_rounds(order, rounds, make_steps, label):
    for index in range(rounds):
        steps = make_steps(index)
        order.shuffle(steps)
        for _, action in steps:
            action()
        print("compare: %s round %d/%d" % (label, index + 1, rounds), file=sys.stderr)


def timed_rounds(tools, documents, samples, outputs, office):
    def steps(index):
        found = []
        for size in SIZES:
            found += core_steps(tools, documents, samples, size)
            if index < PEER_RUNS:
                found += peer_steps(tools, documents, samples, outputs, office, size)
        for document in SHOW_ONLY:
            found += core_steps(tools, documents, samples, document, jobs=("show",))
        return found

    run_rounds(random.Random(ROUND_SEED), RUNS, steps, "timed")


def empty_samples(documents):
    tool_names = ["cp", "true", "floor", "floor-par", "titlepage", "python-docx", "lo-warm",
                  "lo-cold"]
    return {size: {tool: {"set": [], "show": []} for tool in tool_names} for size in documents}


def ratio_of(samples, size, tool, job, base):
    runs, base_runs = samples[size][tool][job], samples[size][base][job]
    if not runs or not base_runs:
        return None
    return statistics.median(runs) / statistics.median(base_runs)


def settle_targets(tools, documents, samples, memory):
    """Every target of the set and show jobs and of the peak memory, with the figures of the
    rounds above; a figure close to its line is measured twice more by rounds of its own
    tools, and the median of the three is the one reported."""
    order = random.Random(ROUND_SEED + 1)
    result = {}

    def again(size, job, tool, base):
        fresh = empty_samples([size])
        run_rounds(order, RUNS, lambda _: core_steps(tools, documents, fresh, size, (job,)),
                   "%s on %s, again" % (job, size))
        return ratio_of(fresh, size, tool, job, base)

    for size in SIZES:
        key = "set-" + size
        first = ratio_of(samples, size, "titlepage", "set", "floor-par")
        figure, figures = compare_targets.settled(
            key, lambda size=size: again(size, "set", "titlepage", "floor-par"), first)
        result[key] = {"figure": figure, "figures": figures}
    for document in SIZES + SHOW_ONLY:
        key = "show-" + document
        first = ratio_of(samples, document, "titlepage", "show", "true")
        figure, figures = compare_targets.settled(
            key, lambda document=document: again(document, "show", "titlepage", "true"), first)
        result[key] = {"figure": figure, "figures": figures}

    def memory_again():
        peaks = [run_memory(tools.set_argv("titlepage", fresh), memory_file,
                            fresh_copy(documents["huge"], fresh)) for _ in range(MEMORY_RUNS)]
        return max(peaks) / 1024

    memory_file = os.path.join(tools.work, "time.out")
    fresh = os.path.join(tools.work, "memory-titlepage-huge.docx")
    peaks = memory["huge"]["titlepage"]["set"]
    figure, figures = compare_targets.settled("memory-huge", memory_again,
                                              max(peaks) / 1024 if peaks else None)
    result["memory-huge"] = {"figure": figure, "figures": figures}
    return result


def memory_rounds(tools, documents, memory, peers):
    memory_file = os.path.join(tools.work, "time.out")
    for index in range(MEMORY_RUNS):
        for size in SIZES + SHOW_ONLY + MEMORY_ONLY:
            source = documents[size]
            target = os.path.join(tools.work, "cp-%s.docx" % size)
            if size != "entries":
                memory[size]["cp"]["set"].append(run_memory(["cp", source, target], memory_file,
                                                            removed(target)))
            tools_here = ["titlepage"]
            if peers and index < PEER_RUNS and size in SIZES:
                tools_here += ["python-docx"] + (["lo-cold"] if size in LO_COLD_SIZES else [])
            for tool in tools_here:
                fresh = os.path.join(tools.work, "memory-%s-%s.docx" % (tool, size))
                if size != "entries":
                    memory[size][tool]["set"].append(run_memory(
                        tools.set_argv(tool, fresh), memory_file, fresh_copy(source, fresh)))
                if size not in MEMORY_ONLY:
                    memory[size][tool]["show"].append(run_memory(tools.show_argv(tool, source),
                                                                 memory_file))
    print("compare: peak memory measured", file=sys.stderr)


def _first_line(argv):
    try:
        result = subprocess.run(argv, capture_output=True, text=True, timeout=60)
        return (result.stdout or result.stderr).strip().splitlines()[0]
    except (OSError, subprocess.SubprocessError, IndexError):
        return "unknown"


def machine(cli):
    info = {"cores": os.cpu_count(), "kernel": platform.release()}
    with open("/proc/cpuinfo") as f:
        info["cpu"] = next((line.split(":", 1)[1].strip() for line in f
                            if line.startswith("model name")), platform.processor())
    with open("/proc/meminfo") as f:
        kib = next(int(line.split()[1]) for line in f if line.startswith("MemTotal:"))
    info["ram_gib"] = round(kib / 1024 / 1024, 1)
    with open("/etc/debian_version") as f:
        info["debian"] = f.read().strip()
    info["libreoffice"] = _first_line(["soffice", "--version"])
    info["python_docx"] = _first_line([PYTHON, "-c", "import docx; print(docx.__version__)"])
    info["hunspell"] = _first_line(["hunspell", "-v"])
    version = re.search(r"Hunspell [\d.]+", info["hunspell"])
    info["hunspell"] = version.group(0) if version else info["hunspell"]
    info["titlepage"] = _first_line([cli, "--version"])
    info["commit"] = _first_line(["git", "-C", os.path.dirname(BENCH), "describe", "--always",
                                  "--dirty"])
    return info


def summarize(samples, memory, office_peaks):
    summary = {}
    for size, tools in samples.items():
        summary[size] = {}
        for tool, jobs in tools.items():
            entry = {}
            for job in ("set", "show"):
                runs = jobs.get(job) or []
                peaks = memory[size].get(tool, {}).get(job) or []
                if not runs and not peaks:
                    continue
                entry[job] = {"median_s": statistics.median(runs) if runs else None,
                              "runs": len(runs), "min_s": min(runs, default=None),
                              "max_s": max(runs, default=None),
                              "peak_kib": max(peaks) if peaks else None}
                if tool == "lo-warm":
                    entry[job]["peak_kib"] = office_peaks.get(size)
            if jobs.get("phases"):
                entry["phases"] = {phase: statistics.median(run[phase] for run in jobs["phases"])
                                   for phase in jobs["phases"][0]}
            summary[size][tool] = entry
    return summary


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    cli, bin_dir, docs_dir, work, out_path = argv
    os.makedirs(work, exist_ok=True)
    all_documents = SIZES + SHOW_ONLY + MEMORY_ONLY
    documents = {size: os.path.abspath(os.path.join(docs_dir, size + ".docx"))
                 for size in all_documents}
    tools = Tools(os.path.abspath(cli), os.path.abspath(bin_dir), os.path.abspath(work))
    before = {size: digest(path) for size, path in documents.items()}
    load_at_start = os.getloadavg()[0]
    peers = PEER_RUNS > 0

    if peers:
        # A profile made once, so that the cold runs time a start of an installed office, not
        # the creation of a new user profile.
        subprocess.run(tools.show_argv("lo-cold", documents["small"]), check=True,
                       stdout=subprocess.DEVNULL, timeout=TIME_LIMIT_S)
    # One untimed set a size: it must succeed, and it names the entries the floors rewrite.
    for size in SIZES:
        fresh = os.path.join(tools.work, "first-%s.docx" % size)
        spawn_wall(tools.set_argv("titlepage", fresh), fresh_copy(documents[size], fresh))
        changed = compare_check.compare_entries(documents[size], fresh)
        tools.floor_entries[size] = changed["changed"]

    samples = empty_samples(all_documents)
    memory = empty_samples(all_documents)
    outputs = {}
    office_peaks = {}
    office = RunningOffice(tools, documents["small"]) if peers else None
    try:
        timed_rounds(tools, documents, samples, outputs, office)
        if office is not None:
            # The office's peak so far; its largest document was the large one.
            office_peaks = {size: office.ask({"job": "peak"})["peak_kib"] for size in ["large"]}
    finally:
        if office is not None:
            office.close()
    memory_rounds(tools, documents, memory, peers)
    targets = settle_targets(tools, documents, samples, memory)
    for size in SIZES:
        outputs[("titlepage", size)] = os.path.join(tools.work, "titlepage-%s.docx" % size)

    untouched = {size: digest(path) == before[size] for size, path in documents.items()}
    checks = {size: {} for size in SIZES}
    for (tool, size), output in sorted(outputs.items()):
        checks[size][tool] = output_checks(tools, tool, documents[size], output)
    print("compare: output checks done", file=sys.stderr)

    result = {"summary": summarize(samples, memory, office_peaks), "checks": checks,
              "targets": targets, "sources_untouched": untouched,
              "sizes": {size: os.path.getsize(path) for size, path in documents.items()},
              "entries": {size: len(zipfile.ZipFile(path).namelist())
                          for size, path in documents.items()},
              "values": tools.values, "inputs": INPUTS, "floor_entries": tools.floor_entries,
              "machine": dict(machine(cli), load=(load_at_start, os.getloadavg()[0])),
              "runs": {"whole": RUNS, "peers": PEER_RUNS, "memory": MEMORY_RUNS,
                       "lo-cold-sizes": LO_COLD_SIZES}}
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(result, f, ensure_ascii=False, indent=1)
    return 0


if __name__ == "__main__":
    # A stop request unwinds like an error: started processes are killed, offices closed.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    sys.exit(main(sys.argv[1:]))
