#!/usr/bin/python3
"""Measures titlepage-cli against the tools a user would otherwise pick, on the three
benchmark documents, and writes every figure to one JSON file for compare_report.py.

  compare_run.py CLI FLOOR DOCS_DIR WORK_DIR OUT.json

Jobs: "set" (open, set the 30 properties, refresh every DOCPROPERTY field, save; on a fresh
copy each run, made untimed: a set that changes nothing writes nothing) and "show" (open and
read the 30 properties). Baselines and floors, measured in the same rounds:
  cp               `cp SRC NEW`, a copy into a new file: the baseline of every set ratio;
  true             `true`, a program that does nothing: the baseline of show (starting a
                   process is the floor of any command);
  floor            FLOOR (bench_floor): copy the file as cp does, inflate the parts that
                   titlepage-cli's set rewrites, deflate them at level 1, fsync the file and
                   its folder, on one thread: the physical floor of set.
Tools: titlepage (titlepage-cli set / show --json), python-docx (compare_docx.py: custom
properties part edited, fields not refreshed), LibreOffice running (compare_lo.py serve: a
client call in an office started once, timed inside the client) and LibreOffice cold
(compare_lo.py cold: start, job, quit as one process; small and medium only).
Every whole process is started the same way: subprocess.run of its command line, after a
sync (so that a tool that calls fsync does not pay for the writes of the one before), its wall
time taken around that and nothing else. Each round runs every tool once on every size, in an
order shuffled per round (seeded), so that a slow spell of the machine touches all alike.
Peak memory comes from further rounds under GNU time, never from the timed ones. Afterwards
every tool's last output is checked: DOCPROPERTY results against the values, size change,
changed zip entries, and the values its own read job finds in it.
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
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_check  # noqa: E402

BENCH = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # the Debian interpreter: python3-uno and python3-docx live there
GNU_TIME = "/usr/bin/time"
SIZES = ["small", "medium", "large"]
RUNS = int(os.environ.get("COMPARE_RUNS", "11"))
MEMORY_RUNS = 3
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


def run_wall(argv):
    """Wall seconds of one whole process, output discarded.

    Dirty pages of earlier runs are written out first, untimed: otherwise a tool that calls
    fsync pays for the writes of the tool before it."""
    os.sync()
    start = time.perf_counter()
    result = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, timeout=TIME_LIMIT_S)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        raise RuntimeError("%s exited with %d: %s" % (" ".join(argv), result.returncode,
                                                      result.stderr.decode(errors="replace")))
    return elapsed


def run_memory(argv, memory_file):
    """Peak resident KiB of one whole process, from GNU time (its own child, so that the
    figure is not the high-water mark of this script)."""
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

    def __init__(self, cli, floor, work):
        self.cli = cli
        self.floor = floor
        self.floor_entries = []  # the entries titlepage-cli's set rewrites, found by a first run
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


def round_steps(tools, documents, samples, outputs, office):
    """Every run of one round as (label, action); the caller shuffles them."""
    steps = []
    for size in SIZES:
        source = documents[size]
        row = samples[size]

        def copy(size=size, source=source, row=row):
            target = os.path.join(tools.work, "cp-%s.docx" % size)
            if os.path.exists(target):
                os.remove(target)
            row["cp"]["set"].append(run_wall(["cp", source, target]))

        def floor(size=size, source=source, row=row):
            target = os.path.join(tools.work, "floor-%s.docx" % size)
            if os.path.exists(target):
                os.remove(target)
            row["floor"]["set"].append(run_wall([tools.floor, source, target,
                                                 *tools.floor_entries[size]]))

        def nothing(row=row):
            row["true"]["show"].append(run_wall(["true"]))

        steps += [("cp", copy), ("floor", floor), ("true", nothing)]
        tools_here = ["titlepage", "python-docx"] + (["lo-cold"] if size in LO_COLD_SIZES else [])
        for tool in tools_here:
            def set_job(tool=tool, size=size, source=source, row=row):
                fresh = os.path.join(tools.work, "%s-%s.docx" % (tool, size))
                shutil.copyfile(source, fresh)
                row[tool]["set"].append(run_wall(tools.set_argv(tool, fresh)))
                outputs[(tool, size)] = fresh

            def show_job(tool=tool, source=source, row=row):
                row[tool]["show"].append(run_wall(tools.show_argv(tool, source)))

            steps += [(tool, set_job), (tool, show_job)]

        def office_set(size=size, source=source, row=row):
            fresh = os.path.join(tools.work, "lo-warm-%s.docx" % size)
            shutil.copyfile(source, fresh)
            answer = office.ask({"job": "set", "path": fresh})
            row["lo-warm"]["set"].append(answer["seconds"])
            row["lo-warm"].setdefault("phases", []).append(answer["phases"])
            outputs[("lo-warm", size)] = fresh

        readonly = os.path.join(tools.work, "lo-show-%s.docx" % size)
        shutil.copyfile(source, readonly)

        def office_show(readonly=readonly, row=row):
            row["lo-warm"]["show"].append(office.ask({"job": "show", "path": readonly})["seconds"])

        steps += [("lo-warm", office_set), ("lo-warm", office_show)]
    return steps


def timed_rounds(tools, documents, samples, outputs, office):
    order = random.Random(ROUND_SEED)
    for index in range(RUNS):
        steps = round_steps(tools, documents, samples, outputs, office)
        order.shuffle(steps)
        for _, action in steps:
            action()
        print("compare: round %d/%d" % (index + 1, RUNS), file=sys.stderr)


def memory_rounds(tools, documents, memory):
    memory_file = os.path.join(tools.work, "time.out")
    for _ in range(MEMORY_RUNS):
        for size in SIZES:
            source = documents[size]
            target = os.path.join(tools.work, "cp-%s.docx" % size)
            if os.path.exists(target):
                os.remove(target)
            memory[size]["cp"]["set"].append(run_memory(["cp", source, target], memory_file))
            for tool in ["titlepage", "python-docx"] + (["lo-cold"] if size in LO_COLD_SIZES
                                                        else []):
                fresh = os.path.join(tools.work, "memory-%s-%s.docx" % (tool, size))
                shutil.copyfile(source, fresh)
                memory[size][tool]["set"].append(run_memory(tools.set_argv(tool, fresh),
                                                            memory_file))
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
                if not runs:
                    continue
                peaks = memory[size].get(tool, {}).get(job) or []
                entry[job] = {"median_s": statistics.median(runs), "runs": len(runs),
                              "min_s": min(runs), "max_s": max(runs),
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
    cli, floor, docs_dir, work, out_path = argv
    os.makedirs(work, exist_ok=True)
    documents = {size: os.path.abspath(os.path.join(docs_dir, size + ".docx")) for size in SIZES}
    tools = Tools(os.path.abspath(cli), os.path.abspath(floor), os.path.abspath(work))
    before = {size: digest(path) for size, path in documents.items()}
    load_at_start = os.getloadavg()[0]

    # A profile made once, so that the cold runs time a start of an installed office, not
    # the creation of a new user profile.
    subprocess.run(tools.show_argv("lo-cold", documents["small"]), check=True,
                   stdout=subprocess.DEVNULL, timeout=TIME_LIMIT_S)
    # One untimed set a size: it must succeed, and it names the entries the floor rewrites.
    tools.floor_entries = {}
    for size in SIZES:
        fresh = os.path.join(tools.work, "first-%s.docx" % size)
        shutil.copyfile(documents[size], fresh)
        run_wall(tools.set_argv("titlepage", fresh))
        changed = compare_check.compare_entries(documents[size], fresh)
        tools.floor_entries[size] = changed["changed"]

    tool_names = ["cp", "true", "floor", "titlepage", "python-docx", "lo-warm", "lo-cold"]
    samples = {size: {tool: {"set": [], "show": []} for tool in tool_names} for size in SIZES}
    memory = {size: {tool: {"set": [], "show": []} for tool in tool_names} for size in SIZES}
    outputs = {}
    office = RunningOffice(tools, documents["small"])
    office_peaks = {}
    try:
        timed_rounds(tools, documents, samples, outputs, office)
        # The office's peak so far; its largest document was the large one.
        office_peaks = {size: office.ask({"job": "peak"})["peak_kib"] for size in ["large"]}
    finally:
        office.close()
    memory_rounds(tools, documents, memory)

    untouched = {size: digest(path) == before[size] for size, path in documents.items()}
    checks = {size: {} for size in SIZES}
    for (tool, size), output in sorted(outputs.items()):
        checks[size][tool] = output_checks(tools, tool, documents[size], output)
    print("compare: output checks done", file=sys.stderr)

    result = {"summary": summarize(samples, memory, office_peaks), "checks": checks,
              "sources_untouched": untouched,
              "sizes": {size: os.path.getsize(path) for size, path in documents.items()},
              "values": tools.values, "inputs": INPUTS, "floor_entries": tools.floor_entries,
              "machine": dict(machine(cli), load=(load_at_start, os.getloadavg()[0])),
              "runs": {"whole": RUNS, "memory": MEMORY_RUNS, "lo-cold-sizes": LO_COLD_SIZES}}
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(result, f, ensure_ascii=False, indent=1)
    return 0


if __name__ == "__main__":
    # A stop request unwinds like an error: started processes are killed, offices closed.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    sys.exit(main(sys.argv[1:]))
