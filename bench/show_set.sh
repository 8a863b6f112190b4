#!/usr/bin/env bash
# Times whole titlepage-cli processes against a plain copy of the same file.
#
#   bench/show_set.sh [--runs N] [--cli PATH] [--floor PATH] [--strict]
#
# Builds titlepage-cli with the release preset (or takes the one given by --cli), generates the
# three benchmark documents into the build folder, then runs, side by side in every round:
#   cp SRC COPY                      the baseline
#   titlepage-cli show SRC           must leave SRC byte-identical
#   titlepage-cli set COPY KEY=...   on a fresh copy each round (the copying is not timed)
#   bench_floor_parallel COPY PARTS  the parallel in-place floor of that set, on a fresh copy
# over the three benchmark documents and huge.docx (101 MB, 164 entries: show at many entries
# and the memory target); bench_floor_parallel is built beside titlepage-cli (or --floor).
# It prints a Markdown table of the medians, their ratios to cp, the peak resident memory of
# show and set (a few more rounds under GNU time, Debian package "time"), and the targets with
# their verdicts (show at most 2.5 times `true`, set at most 1.3 times the parallel floor, the
# peak memory of set on huge.docx at most 100 MiB): a quick reading, bench/compare gives the
# report's figures. --strict makes a missed target an exit code of 3.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$source_dir/build/release"
runs=15
cli=""
floor=""
strict=0

usage() { sed -n '2,17p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

while (($#)); do
  case "$1" in
    --runs) runs="${2:?--runs needs a number}"; shift 2 ;;
    --cli) cli="${2:?--cli needs a path}"; shift 2 ;;
    --floor) floor="${2:?--floor needs a path}"; shift 2 ;;
    --strict) strict=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "show_set: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "show_set: --runs must be a positive number" >&2; exit 2; }

targets=()
[[ -z "$cli" ]] && targets+=(titlepage-cli)
[[ -z "$floor" ]] && targets+=(bench_floor_parallel)
if ((${#targets[@]})); then
  echo "show_set: building ${targets[*]} (release preset)" >&2
  log="$build_dir/show_set-build.log"
  mkdir -p "$build_dir"
  if ! (cd "$source_dir" && cmake --preset release && cmake --build --preset release \
    --target "${targets[@]}") >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "show_set: could not build ${targets[*]}; the build log is $log" >&2
    exit 1
  fi
  [[ -z "$cli" ]] && cli=$(find "$build_dir" -type f -name titlepage-cli -perm -u+x -print -quit)
  [[ -z "$floor" ]] &&
    floor=$(find "$build_dir" -type f -name bench_floor_parallel -perm -u+x -print -quit)
fi
for program in "$cli" "$floor"; do
  if [[ -z "$program" || ! -x "$program" ]]; then
    echo "show_set: no titlepage-cli or bench_floor_parallel binary${program:+ at $program}" >&2
    exit 1
  fi
done

gnu_time=$(type -P time || true)
if [[ -z "$gnu_time" ]] || ! "$gnu_time" --version 2>&1 | grep -q GNU; then
  echo "show_set: GNU time (Debian package time) is missing: run tools/setup.sh" >&2
  exit 1
fi

documents="$build_dir/bench-documents"
python3 "$source_dir/bench/make_documents.py" "$documents"
python3 "$source_dir/bench/make_documents.py" "$documents" --only huge

exec python3 - "$source_dir" "$cli" "$documents" "$runs" "$strict" "$gnu_time" "$floor" <<'PYTHON'
import datetime
import hashlib
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

source_dir, cli, documents = Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3])
runs, strict = int(sys.argv[4]), sys.argv[5] == "1"
GNU_TIME, FLOOR = sys.argv[6], sys.argv[7]
SIZES = ["small", "medium", "large", "huge"]
NEW_TOPIC = "Автоматизация учёта заявок на ремонт оборудования"
SET_ARGS = [f"тема={NEW_TOPIC}", "студ=иванова мария сергеевна", "уч-ном=12",
            "год-поступления=22"]
TIME_LIMIT = 120
MEMORY_ROUNDS = 3


class TimeLimit(Exception):
    pass


def on_alarm(signum, frame):
    raise TimeLimit()


signal.signal(signal.SIGALRM, on_alarm)


def run(argv, *, prefix=()):
    """Runs one process with its output discarded; returns its wall time in ms."""
    argv = [*prefix, *argv]
    devnull = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter_ns()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=devnull)
    signal.alarm(TIME_LIMIT)
    try:
        _, status = os.waitpid(pid, 0)
    except TimeLimit:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        sys.exit(f"show_set: {' '.join(argv)} ran longer than {TIME_LIMIT} s")
    finally:
        signal.alarm(0)
    elapsed = (time.perf_counter_ns() - start) / 1e6
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"show_set: {' '.join(argv)} exited with {code}; run it by hand to see why")
    return elapsed


def peak_memory(argv, work):
    """Peak resident memory in MiB, as GNU time reports it.

    Not from our own wait4: a child spawned by this interpreter inherits the interpreter's
    high-water mark, which would hide anything smaller; GNU time is a few hundred KiB.
    """
    report = work / "time.out"
    run(argv, prefix=(GNU_TIME, "-f", "%M", "-o", str(report)))
    return int(report.read_text().split()[-1]) / 1024


def digest(path):
    sha = hashlib.sha256()
    with path.open("rb") as stream:
        while block := stream.read(1 << 20):
            sha.update(block)
    return sha.hexdigest()


def check_once(work):
    """One plain run of each command before timing, so that a failure shows its message."""
    for size in SIZES:
        source = documents / f"{size}.docx"
        result = subprocess.run([cli, "show", str(source)], capture_output=True, text=True,
                                timeout=TIME_LIMIT)
        if result.returncode != 0:
            sys.exit(f"show_set: show {size}.docx failed ({result.returncode}): "
                     f"{result.stderr.strip()}")
        copy = work / f"check-{size}.docx"
        shutil.copyfile(source, copy)
        result = subprocess.run([cli, "set", str(copy), *SET_ARGS], capture_output=True,
                                text=True, timeout=TIME_LIMIT)
        if result.returncode != 0:
            sys.exit(f"show_set: set {size}.docx failed ({result.returncode}): "
                     f"{result.stderr.strip()}")
        with zipfile.ZipFile(copy) as archive:
            custom = archive.read("docProps/custom.xml").decode("utf-8")
            body = archive.read("word/document.xml").decode("utf-8")
            after = {info.filename: info.CRC for info in archive.infolist()}
        if NEW_TOPIC not in custom or NEW_TOPIC.upper() not in body:
            sys.exit(f"show_set: set {size}.docx did not store the new topic and refresh "
                     "its fields; timing it would mean nothing")
        # The floor rewrites the very parts this set rewrote.
        with zipfile.ZipFile(source) as archive:
            before = {info.filename: info.CRC for info in archive.infolist()}
        REWRITTEN[size] = sorted(name for name, crc in after.items() if before.get(name) != crc)


REWRITTEN = {}


def measure(work):
    """Medians of the wall times over the rounds, the three commands side by side in each;
    then a few untimed rounds under GNU time for the peak memory."""
    samples = {size: {"cp": [], "sync": [], "true": [], "show": [], "set": [], "floor": []}
               for size in SIZES}
    for round_index in range(runs):
        for size in SIZES:
            source = documents / f"{size}.docx"
            copy_target = work / f"cp-{size}.docx"
            copy_target.unlink(missing_ok=True)
            samples[size]["cp"].append(run(["cp", str(source), str(copy_target)]))
            # What a durable save costs at least: the copy forced to the disk with its folder.
            samples[size]["sync"].append(run(["sync", str(copy_target), str(work)]))
            # What starting any process costs: the floor under a whole-process `show`.
            samples[size]["true"].append(run(["true"]))
            samples[size]["show"].append(run([cli, "show", str(source)]))
            fresh = work / f"set-{size}.docx"
            shutil.copyfile(source, fresh)
            samples[size]["set"].append(run([cli, "set", str(fresh), *SET_ARGS]))
            shutil.copyfile(source, fresh)
            samples[size]["floor"].append(run([FLOOR, str(fresh), *REWRITTEN[size]]))
        print(f"show_set: round {round_index + 1}/{runs}", file=sys.stderr)
    results = {size: {key: statistics.median(values) for key, values in row.items()}
               for size, row in samples.items()}
    for size in SIZES:
        source = documents / f"{size}.docx"
        show_peaks, set_peaks = [], []
        for _ in range(MEMORY_ROUNDS):
            show_peaks.append(peak_memory([cli, "show", str(source)], work))
            fresh = work / f"set-{size}.docx"
            shutil.copyfile(source, fresh)
            set_peaks.append(peak_memory([cli, "set", str(fresh), *SET_ARGS], work))
        results[size]["show_rss"], results[size]["set_rss"] = max(show_peaks), max(set_peaks)
    return results


def machine():
    model = ""
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{model or platform.processor()}, {os.cpu_count()} CPUs, Linux {platform.release()}"


def version():
    try:
        return subprocess.run(["git", "-C", str(source_dir), "describe", "--always", "--dirty"],
                              capture_output=True, text=True, timeout=10).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return ""


def size_text(path):
    size = path.stat().st_size
    return f"{size / 1e6:.1f} MB" if size >= 1e6 else f"{size / 1e3:.0f} KB"


def ms(value):
    return f"{value:.1f} ms" if value >= 10 else f"{value:.2f} ms"


def ratio(value):
    return f"{value:.2f}×"


def report(results):
    lines = [f"Medians of {runs} rounds, {datetime.date.today().isoformat()}, commit "
             f"{version() or 'unknown'}; {machine()}. Peak memory: the largest resident set "
             f"of {MEMORY_ROUNDS} rounds under GNU time, in MiB.", "",
             "| Document | Size | cp | show | show / cp | set | set / cp | show peak | set peak |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for size in SIZES:
        r = results[size]
        lines.append(f"| {size}.docx | {size_text(documents / f'{size}.docx')} | {ms(r['cp'])} | "
                     f"{ms(r['show'])} | {ratio(r['show'] / r['cp'])} | {ms(r['set'])} | "
                     f"{ratio(r['set'] / r['cp'])} | {r['show_rss']:.1f} MiB | "
                     f"{r['set_rss']:.1f} MiB |")
    slowest = max(results.values(), key=lambda r: r["show"] / r["true"])
    targets = [
        ("show ≤ 2.5 × true on every size", ratio(slowest["show"] / slowest["true"]),
         all(r["show"] <= 2.5 * r["true"] for r in results.values())),
    ]
    targets += [(f"set on {size} ≤ 1.3 × the parallel floor",
                 ratio(results[size]["set"] / results[size]["floor"]),
                 results[size]["set"] <= 1.3 * results[size]["floor"])
                for size in ("small", "medium", "large")]
    targets.append(("peak memory of set on huge ≤ 100 MiB", f"{results['huge']['set_rss']:.1f} MiB",
                    results["huge"]["set_rss"] <= 100))
    lines += ["", "| Target | Measured | Met |", "|---|---:|---|"]
    lines += [f"| {name} | {value} | {'yes' if met else '**no**'} |"
              for name, value, met in targets]
    lines += ["", "Floors measured in the same rounds: starting a process (`true`) and forcing a copy "
              "to the disk (`cp` then `sync FILE FOLDER`, which a save that survives a power cut "
              "must also do).", "",
              "| Document | true | show / true | cp + sync | set / (cp + sync) |",
              "|---|---:|---:|---:|---:|"]
    for size in SIZES:
        r = results[size]
        durable = r["cp"] + r["sync"]
        lines.append(f"| {size}.docx | {ms(r['true'])} | {ratio(r['show'] / r['true'])} | "
                     f"{ms(durable)} | {ratio(r['set'] / durable)} |")
    lines += ["", "The parallel in-place floor (`bench_floor_parallel` rewriting the parts that set "
              "rewrote, on 8 threads) in the same rounds:", "",
              "| Document | Entries | floor | set | set / floor |", "|---|---:|---:|---:|---:|"]
    for size in SIZES:
        r = results[size]
        with zipfile.ZipFile(documents / f"{size}.docx") as archive:
            count = len(archive.infolist())
        lines.append(f"| {size}.docx | {count} | {ms(r['floor'])} | {ms(r['set'])} | "
                     f"{ratio(r['set'] / r['floor'])} |")
    return "\n".join(lines), all(met for _, _, met in targets)


with tempfile.TemporaryDirectory(prefix="show_set-") as work_dir:
    work = Path(work_dir)
    before = {size: digest(documents / f"{size}.docx") for size in SIZES}
    check_once(work)
    results = measure(work)
    changed = [size for size in SIZES if digest(documents / f"{size}.docx") != before[size]]
    if changed:
        sys.exit(f"show_set: show changed {', '.join(changed)}: it must never write")
text, all_met = report(results)
print(text)
sys.exit(3 if strict and not all_met else 0)
PYTHON
