#!/usr/bin/env bash
# Times `titlepage-cli batch` on 1,000 copies of the small sample document: all cores against
# --jobs 1, in alternating rounds of the same run (median of each). Prints documents per
# second and the speed-up; --json FILE also writes the figures there.
# --sample FILE times copies of another document (a .doc: the rows go to LibreOffice);
# --baseline PATH times that titlepage-cli instead of --jobs 1, on all cores as well, in
# alternating rounds, and prints both rates and their ratio.
# Usage: bench/batch.sh [--cli PATH] [--copies N] [--rounds N] [--json FILE] [--sample FILE]
#                       [--baseline PATH]
set -euo pipefail
cd "$(dirname "$0")/.."

cli=""
copies=1000
rounds=3
json=""
sample=examples/diploma.docx
baseline=""
while (($#)); do
  case "$1" in
    --cli) cli=$2; shift 2 ;;
    --copies) copies=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --json) json=$2; shift 2 ;;
    --sample) sample=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    *) echo "usage: bench/batch.sh [--cli PATH] [--copies N] [--rounds N] [--json FILE]" \
         "[--sample FILE] [--baseline PATH]" >&2; exit 2 ;;
  esac
done
if [[ -z "$cli" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target titlepage-cli >/dev/null
  cli=build/release/bin/titlepage-cli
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
python3 - "$cli" "$work" "$copies" "$rounds" "$(nproc)" "$json" "$sample" "$baseline" <<'PY'
import json, os, shutil, statistics, subprocess, sys, time
cli, work, copies, rounds, cores, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), \
    int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
sample, baseline = sys.argv[7], sys.argv[8]
extension = sample.rsplit(".", 1)[-1]

def run(jobs, program=cli):
    for i in range(1, copies + 1):
        shutil.copyfile(sample, os.path.join(work, "d%d.%s" % (i, extension)))
    os.sync()
    with open(os.path.join(work, "stderr-%d.txt" % jobs), "w") as err:
        start = time.perf_counter()
        subprocess.run([program, "batch", os.path.join(work, "table.csv"), "--jobs=%d" % jobs],
                       stdout=subprocess.DEVNULL, stderr=err, check=True)
        return time.perf_counter() - start

if baseline:
    measured = {"cli": [], "baseline": []}
    load = os.getloadavg()[0]
    for _ in range(rounds):
        measured["baseline"].append(run(cores, baseline))
        measured["cli"].append(run(cores))
    ours, theirs = statistics.median(measured["cli"]), statistics.median(measured["baseline"])
    print("| program | jobs | seconds | documents/s |\n|---|---:|---:|---:|")
    print("| baseline %s | %d | %.2f | %.1f |" % (baseline, cores, theirs, copies / theirs))
    print("| %s | %d | %.2f | %.1f |" % (cli, cores, ours, copies / ours))
    print("%.2fx the baseline's rate, medians of %d rounds of %d %s rows; load average %.1f "
          "at the start" % (theirs / ours, rounds, copies, extension, load))
    if out:
        with open(out, "w") as f:
            json.dump({"copies": copies, "rounds": rounds, "cores": cores, "cli_s": ours,
                       "baseline_s": theirs, "load": load}, f)
    sys.exit(0)

times = {1: [], cores: []}
load = os.getloadavg()[0]
for _ in range(rounds):
    for jobs in (1, cores):
        times[jobs].append(run(jobs))
one, alljobs = statistics.median(times[1]), statistics.median(times[cores])
speedup = one / alljobs
print("| jobs | seconds | documents/s |\n|---|---:|---:|")
print("| 1 | %.2f | %.0f |" % (one, copies / one))
print("| %d | %.2f | %.0f |" % (cores, alljobs, copies / alljobs))
print("speed-up %.2fx on %d cores = %.2f x cores (target >= 0.6), medians of %d rounds; "
      "load average %.1f at the start" % (speedup, cores, speedup / cores, rounds, load))
if out:
    with open(out, "w") as f:
        json.dump({"copies": copies, "rounds": rounds, "cores": cores, "one_s": one,
                   "all_s": alljobs, "speedup": speedup, "load": load}, f)
PY
