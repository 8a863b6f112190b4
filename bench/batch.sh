#!/usr/bin/env bash
# Times `titlepage-cli batch` on 1,000 copies of the small sample document: all cores against
# --jobs 1, in the same run. Prints documents per second and the speed-up.
# Usage: bench/batch.sh [--cli PATH] [--copies N]
set -euo pipefail
cd "$(dirname "$0")/.."

cli=""
copies=1000
while (($#)); do
  case "$1" in
    --cli) cli=$2; shift 2 ;;
    --copies) copies=$2; shift 2 ;;
    *) echo "usage: bench/batch.sh [--cli PATH] [--copies N]" >&2; exit 2 ;;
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
    printf 'd%d.docx;студент%d имя отчество;%d;Тема номер %d\n' "$i" "$i" $((i % 100)) "$i"
  done
} >"$work/table.csv"
fresh_copies() {  # every run starts from the unchanged sample, so every document is written
  for ((i = 1; i <= copies; i++)); do cp examples/diploma.docx "$work/d$i.docx"; done
}

cores=$(nproc)
run() {  # jobs -> seconds of one whole batch run
  python3 -c 'import subprocess, sys, time
start = time.perf_counter()
subprocess.run(sys.argv[1:5], stdout=subprocess.DEVNULL, stderr=open(sys.argv[5], "w"), check=True)
print(time.perf_counter() - start)' "$cli" batch "$work/table.csv" --jobs="$1" "$work/stderr-$1.txt"
}
fresh_copies
one=$(run 1)
fresh_copies
all=$(run "$cores")
python3 - "$copies" "$cores" "$one" "$all" <<'PY'
import sys
copies, cores, one, alljobs = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
rate_one, rate_all = copies / one, copies / alljobs
speedup = one / alljobs
print(f"| jobs | seconds | documents/s |\n|---|---:|---:|")
print(f"| 1 | {one:.2f} | {rate_one:.0f} |")
print(f"| {cores} | {alljobs:.2f} | {rate_all:.0f} |")
print(f"speed-up {speedup:.2f}x on {cores} cores = {speedup / cores:.2f} x cores "
      f"(target >= 0.6); {rate_all:.0f} documents/s with all cores (target >= 500)")
PY
