#!/usr/bin/env bash
# Times `titlepage-cli batch` on 1,000 copies of the small sample document: all cores against
# --jobs 1 and against the physical floor of the same work on all cores (bench_batch_floor:
# the parts batch rewrites inflated and deflated again, each new file written without a name,
# fsynced, named and renamed over its document, one sync of the folder), in interleaved rounds
# of the same run (median of each). Every program is started alike (posix_spawn, stdout and
# stderr to /dev/null). Prints documents per second, the speed-up and the ratio to the floor;
# --json FILE also writes the figures there.
# --sample FILE times copies of another document (a .doc: the rows go to LibreOffice, and
# there is no floor);
# --baseline PATH times that titlepage-cli instead of --jobs 1, on all cores as well, in
# interleaved rounds with the floor, and prints both rates, their ratio and each one's ratio
# to the floor.
# Usage: bench/batch.sh [--cli PATH] [--floor PATH] [--copies N] [--rounds N] [--json FILE]
#                       [--sample FILE] [--baseline PATH]
set -euo pipefail
cd "$(dirname "$0")/.."

cli=""
floor=""
copies=1000
rounds=3
json=""
sample=examples/diploma.docx
baseline=""
while (($#)); do
  case "$1" in
    --cli) cli=$2; shift 2 ;;
    --floor) floor=$2; shift 2 ;;
    --copies) copies=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --json) json=$2; shift 2 ;;
    --sample) sample=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    *) echo "usage: bench/batch.sh [--cli PATH] [--floor PATH] [--copies N] [--rounds N]" \
         "[--json FILE] [--sample FILE] [--baseline PATH]" >&2; exit 2 ;;
  esac
done
if [[ -z "$cli" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target titlepage-cli >/dev/null
  cli=build/release/bin/titlepage-cli
fi
if [[ -z "$floor" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target bench_batch_floor >/dev/null
  floor=build/release/bin/bench_batch_floor
fi

work=build/release/bench-batch
rm -rf "$work"
mkdir -p "$work"
{
  echo "файл;студ;уч-ном;тема"
  for ((i = 1; i <= copies; i++)); do
    printf 'd%d.%s;студент%d имя отчество;%d;Тема номер %d\n' "$i" "${sample##*.}" "$i" \
      $((i % 100)) "$i"
  done
} >"$work/table.csv"

# Every run starts from fresh copies of the unchanged sample, so that every document is
# written; the copying and a sync are not timed.
python3 - "$cli" "$work" "$copies" "$rounds" "$(nproc)" "$json" "$sample" "$baseline" \
  "$floor" <<'PY'
import json, os, shutil, statistics, sys, zipfile
cli, work, copies, rounds, cores, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), \
    int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
sample, baseline, floor = sys.argv[7], sys.argv[8], os.path.abspath(sys.argv[9])
extension = sample.rsplit(".", 1)[-1]
table = os.path.join(work, "table.csv")
documents = [os.path.abspath(os.path.join(work, "d%d.%s" % (i, extension)))
             for i in range(1, copies + 1)]
listing = os.path.join(work, "documents.txt")
with open(listing, "w") as f:
    f.write("".join(path + "\n" for path in documents))
# Every program started alike, as bench/compare starts them: compare_launch.spawn_wall
# (posix_spawn, standard streams on /dev/null, the fresh copies and a sync untimed before).
sys.path.insert(0, os.path.join(os.getcwd(), "bench"))
from compare_launch import spawn_wall


def fresh_copies():
    for path in documents:
        shutil.copyfile(sample, path)

def run(jobs, program=cli):
    return spawn_wall([os.path.abspath(program), "batch", table, "--jobs=%d" % jobs],
                      before=fresh_copies)

# The entries batch rewrites, found by one untimed run: the floor inflates and deflates those.
changed = []
if zipfile.is_zipfile(sample):
    run(cores)
    with zipfile.ZipFile(sample) as old, zipfile.ZipFile(documents[0]) as new:
        crcs = {info.filename: info.CRC for info in old.infolist()}
        changed = [info.filename for info in new.infolist() if crcs.get(info.filename) != info.CRC]

def run_floor():
    return spawn_wall([floor, str(cores), listing, *changed], before=fresh_copies)

if baseline:
    # Both programs and the floor, each round in another order.
    steps = [("baseline", lambda: run(cores, baseline)), ("cli", lambda: run(cores))]
    if changed:
        steps.append(("floor", run_floor))
    measured = {name: [] for name, _ in steps}
    load = os.getloadavg()[0]
    for r in range(rounds):
        for name, step in steps[r % len(steps):] + steps[:r % len(steps)]:
            measured[name].append(step())
    ours, theirs = statistics.median(measured["cli"]), statistics.median(measured["baseline"])
    print("| program | jobs | seconds | documents/s |\n|---|---:|---:|---:|")
    print("| baseline %s | %d | %.3f | %.1f |" % (baseline, cores, theirs, copies / theirs))
    print("| %s | %d | %.3f | %.1f |" % (cli, cores, ours, copies / ours))
    result = {"copies": copies, "rounds": rounds, "cores": cores, "cli_s": ours,
              "baseline_s": theirs, "load": load}
    if changed:
        floor_s = statistics.median(measured["floor"])
        print("| floor (bench_batch_floor) | %d | %.3f | %.1f |" % (cores, floor_s,
                                                                 copies / floor_s))
        result.update({"floor_s": floor_s, "floor_entries": changed})
    print("%.2fx the baseline's rate, medians of %d rounds of %d %s rows; load average %.1f "
          "at the start" % (theirs / ours, rounds, copies, extension, load))
    if changed:
        print("against the floor: baseline %.2fx, %s %.2fx (target <= 1.3)"
              % (theirs / floor_s, cli, ours / floor_s))
    if out:
        with open(out, "w") as f:
            json.dump(result, f)
    sys.exit(0)

steps = [("one", lambda: run(1)), ("all", lambda: run(cores))]
if changed:
    steps.append(("floor", run_floor))
times = {name: [] for name, _ in steps}
load = os.getloadavg()[0]
for r in range(rounds):
    # Each round in another order, so that no program always follows the same one.
    for name, step in steps[r % len(steps):] + steps[:r % len(steps)]:
        times[name].append(step())
one, alljobs = statistics.median(times["one"]), statistics.median(times["all"])
speedup = one / alljobs
print("| program | jobs | seconds | documents/s |\n|---|---:|---:|---:|")
print("| titlepage-cli batch | 1 | %.3f | %.0f |" % (one, copies / one))
print("| titlepage-cli batch | %d | %.3f | %.0f |" % (cores, alljobs, copies / alljobs))
result = {"copies": copies, "rounds": rounds, "cores": cores, "one_s": one, "all_s": alljobs,
          "speedup": speedup, "load": load}
if changed:
    floor_s = statistics.median(times["floor"])
    print("| floor (bench_batch_floor) | %d | %.3f | %.0f |" % (cores, floor_s, copies / floor_s))
    result.update({"floor_s": floor_s, "floor_ratio": alljobs / floor_s,
                   "floor_entries": changed})
print("speed-up %.2fx on %d cores = %.2f x cores (target >= 0.6), medians of %d rounds; "
      "load average %.1f at the start" % (speedup, cores, speedup / cores, rounds, load))
if changed:
    print("%.2fx the floor on %d cores (target <= 1.3); the floor rewrites %s"
          % (result["floor_ratio"], cores, ", ".join(changed)))
if out:
    with open(out, "w") as f:
        json.dump(result, f)
PY
