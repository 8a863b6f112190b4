#!/usr/bin/python3
"""Measures titlepage-cli against the tools a user would otherwise pick, on the three
benchmark documents, and writes every figure to one JSON file for compare_report.py.

  compare_run.py CLI DOCS_DIR WORK_DIR OUT.json

Jobs: "set" (open, set the 30 properties, refresh every DOCPROPERTY field, save) and "show"
(open and read the 30 properties). Tools:
  cp               copy of the file, the baseline of every ratio;
  titlepage        titlepage-cli set / show --json;
  python-docx      compare_docx.py (custom properties part edited, fields not refreshed);
  LibreOffice      compare_lo.py, warm (timed inside one running soffice) and cold (start,
                   job, quit as one process).
Whole processes run under GNU time, which gives their peak resident memory; their wall time
is taken around that, after a sync. The rounds run the whole-process tools side by side, size by size, so
that a slow spell of the machine touches all of them alike. Afterwards every tool's last
output is checked: DOCPROPERTY results against the values, size change, changed zip entries,
and the values its own read job finds in it.
"""

import hashlib
import json
import os
import platform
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
RUNS = int(os.environ.get("COMPARE_RUNS", "7"))
LO_WARM_RUNS = {"small": 7, "medium": 5, "large": 2}
LO_COLD_RUNS = {"small": 3, "medium": 3, "large": 2}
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


def run_timed(argv, memory_file):
    """One whole process under GNU time: (wall seconds, peak resident KiB).

    Dirty pages of earlier runs are written out first, untimed: otherwise a tool that calls
    fsync pays for the writes of the tool before it."""
    os.sync()
    start = time.perf_counter()
    result = subprocess.run([GNU_TIME, "-f", "%M", "-o", memory_file, *argv],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, timeout=TIME_LIMIT_S)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        raise RuntimeError("%s exited with %d: %s" % (" ".join(argv), result.returncode,
                                                      result.stderr.decode(errors="replace")))
    with open(memory_file) as f:
        return elapsed, int(f.read().split()[-1])


def digest(path):
    sha = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            sha.update(block)
    return sha.hexdigest()


class Tools:
    """The command lines of each whole-process tool and how to read its show output."""

    def __init__(self, cli, work):
        self.cli = cli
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


def whole_process_rounds(tools, documents, samples, outputs):
    memory_file = os.path.join(tools.work, "time.out")
    for index in range(RUNS):
        for size in SIZES:
            source = documents[size]
            row = samples[size]
            target = os.path.join(tools.work, "cp-" + size + ".docx")
            if os.path.exists(target):
                os.remove(target)
            row["cp"]["copy"].append(run_timed(["cp", source, target], memory_file))
            for tool in ("titlepage", "python-docx"):
                fresh = os.path.join(tools.work, "%s-%s.docx" % (tool, size))
                shutil.copyfile(source, fresh)
                row[tool]["set"].append(run_timed(tools.set_argv(tool, fresh), memory_file))
                row[tool]["show"].append(run_timed(tools.show_argv(tool, source), memory_file))
                outputs[(tool, size)] = fresh
        print("compare: round %d/%d of cp, titlepage-cli, python-docx" % (index + 1, RUNS),
              file=sys.stderr)


def cold_office_runs(tools, documents, samples, outputs):
    memory_file = os.path.join(tools.work, "time.out")
    for size in SIZES:
        source = documents[size]
        fresh = os.path.join(tools.work, "lo-cold-%s.docx" % size)
        for _ in range(LO_COLD_RUNS[size]):
            shutil.copyfile(source, fresh)
            samples[size]["lo-cold"]["set"].append(
                run_timed(tools.set_argv("lo-cold", fresh), memory_file))
            samples[size]["lo-cold"]["show"].append(
                run_timed(tools.show_argv("lo-cold", source), memory_file))
        outputs[("lo-cold", size)] = fresh
        print("compare: LibreOffice cold, %s done" % size, file=sys.stderr)


def warm_office_runs(tools, documents, samples, outputs):
    out = os.path.join(tools.work, "lo-warm.json")
    argv = [PYTHON, os.path.join(BENCH, "compare_lo.py"), "warm", tools.values_file,
            tools.profile, tools.piddir, out]
    argv += ["%s:%d:%s" % (size, LO_WARM_RUNS[size], documents[size]) for size in SIZES]
    subprocess.run(argv, check=True, timeout=TIME_LIMIT_S * 3)
    with open(out, encoding="utf-8") as f:
        warm = json.load(f)
    for size in SIZES:
        row = samples[size]["lo-warm"]
        peak = warm[size]["peak_kib"]
        row["set"] = [(seconds, peak) for seconds in warm[size]["set"]]
        row["show"] = [(seconds, peak) for seconds in warm[size]["show"]]
        row["phases"] = {phase: statistics.median(run[phase] for run in warm[size]["phases"])
                         for phase in warm[size]["phases"][0]}
        outputs[("lo-warm", size)] = warm[size]["output"]
    print("compare: LibreOffice warm done", file=sys.stderr)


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


def summarize(samples):
    summary = {}
    for size, tools in samples.items():
        summary[size] = {}
        for tool, jobs in tools.items():
            entry = {}
            for job in ("copy", "set", "show"):
                runs = jobs.get(job) or []
                if runs:
                    entry[job] = {"median_s": statistics.median(s for s, _ in runs),
                                  "peak_kib": statistics.median(k for _, k in runs),
                                  "runs": len(runs)}
            if "phases" in jobs:
                entry["phases"] = jobs["phases"]
            summary[size][tool] = entry
    return summary


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    cli, docs_dir, work, out_path = argv
    os.makedirs(work, exist_ok=True)
    documents = {size: os.path.abspath(os.path.join(docs_dir, size + ".docx")) for size in SIZES}
    tools = Tools(os.path.abspath(cli), os.path.abspath(work))
    before = {size: digest(path) for size, path in documents.items()}
    load_at_start = os.getloadavg()[0]

    # A profile made once, so that the cold runs time a start of an installed office, not
    # the creation of a new user profile.
    subprocess.run(tools.show_argv("lo-cold", documents["small"]), check=True,
                   stdout=subprocess.DEVNULL, timeout=TIME_LIMIT_S)

    tool_names = ["cp", "titlepage", "python-docx", "lo-warm", "lo-cold"]
    samples = {size: {tool: {"copy": [], "set": [], "show": []} for tool in tool_names}
               for size in SIZES}
    outputs = {}
    whole_process_rounds(tools, documents, samples, outputs)
    warm_office_runs(tools, documents, samples, outputs)
    cold_office_runs(tools, documents, samples, outputs)

    untouched = {size: digest(path) == before[size] for size, path in documents.items()}
    checks = {size: {} for size in SIZES}
    for (tool, size), output in sorted(outputs.items()):
        checks[size][tool] = output_checks(tools, tool, documents[size], output)
    print("compare: output checks done", file=sys.stderr)

    result = {"summary": summarize(samples), "checks": checks, "sources_untouched": untouched,
              "sizes": {size: os.path.getsize(path) for size, path in documents.items()},
              "values": tools.values, "inputs": INPUTS,
              "machine": dict(machine(cli), load=(load_at_start, os.getloadavg()[0])),
              "runs": {"whole": RUNS, "lo-warm": LO_WARM_RUNS, "lo-cold": LO_COLD_RUNS}}
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(result, f, ensure_ascii=False, indent=1)
    return 0


if __name__ == "__main__":
    # A stop request unwinds like an error: started processes are killed, offices closed.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    sys.exit(main(sys.argv[1:]))
