#!/usr/bin/env bash
# Times `titlepage-cli batch` on .doc rows, the ones LibreOffice serves (a pool of private
# instances shared by the rows): bench/batch.sh on copies of examples/diploma.docx written as
# .doc by LibreOffice, all cores against --jobs 1 (one instance serving every row) in
# alternating rounds of the same run, and the target beside the rate on all cores.
# --baseline PATH times that titlepage-cli instead of --jobs 1, on all cores as well.
# The instances keep their profiles in a cache folder of the bench's own, warmed by one
# untimed batch first, so that every round finds the profiles made.
# Usage: bench/batch_doc.sh [--cli PATH] [--copies N] [--rounds N] [--baseline PATH]
set -euo pipefail
cd "$(dirname "$0")/.."

cli=""
copies=300
rounds=3
baseline=""
while (($#)); do
  case "$1" in
    --cli) cli=$2; shift 2 ;;
    --copies) copies=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    *) echo "usage: bench/batch_doc.sh [--cli PATH] [--copies N] [--rounds N]" \
         "[--baseline PATH]" >&2; exit 2 ;;
  esac
done
if [[ -z "$cli" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target titlepage-cli >/dev/null
  cli=build/release/bin/titlepage-cli
fi

work=$(pwd)/build/release/bench-batch-doc
rm -rf "$work"
mkdir -p "$work/warm"
soffice -env:UserInstallation="file://$work/convert-profile" --headless \
  --convert-to doc:"MS Word 97" --outdir "$work" examples/diploma.docx >/dev/null 2>&1
sample="$work/diploma.doc"
[[ -f "$sample" ]] || { echo "batch_doc: LibreOffice did not write $sample" >&2; exit 1; }
export XDG_CACHE_HOME="$work/cache"

# The warm-up: a row per instance, so that each profile slot is made before the timing.
cores=$(nproc)
{
  echo "файл;тема"
  for ((i = 1; i <= 2 * cores; i++)); do
    cp "$sample" "$work/warm/w$i.doc"
    echo "w$i.doc;Тема $i"
  done
} >"$work/warm/table.csv"
"$cli" batch "$work/warm/table.csv" --jobs="$cores" >/dev/null 2>&1
[[ -z "$baseline" ]] || "$baseline" batch "$work/warm/table.csv" --jobs="$cores" >/dev/null 2>&1

arguments=(--cli "$cli" --copies "$copies" --rounds "$rounds" --sample "$sample"
           --json "$work/figures.json")
[[ -z "$baseline" ]] || arguments+=(--baseline "$baseline")
bench/batch.sh "${arguments[@]}"
python3 - "$work/figures.json" "$baseline" <<'PY'
import json, sys
figures = json.load(open(sys.argv[1]))
seconds = figures["cli_s"] if sys.argv[2] else figures["all_s"]
rate = figures["copies"] / seconds
print("%.1f .doc rows/s on %d cores (target >= 15 rows/s on 15 cores): %s"
      % (rate, figures["cores"], "met" if rate >= 15 else "missed"))
PY
