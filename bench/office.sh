#!/usr/bin/env bash
# Times the office backend with the real LibreOffice, baselines in the same run:
#
#   bench/office.sh [--rounds N]
#
# Generates small.docx and medium.docx, takes our sample examples/diploma.docx, (bench/make_documents.py) into the dev build folder and
# runs bench_office on them (see bench/OfficeBench.cpp): start-up of a private instance, the
# warm set of a .doc (against a copy of the file and the engine's set of the .docx), and the
# take-over set of a .doc held by a running soffice, a whole titlepage-cli process against cp.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$source_dir/build/dev"
rounds=7
while (($#)); do
  case "$1" in
    --rounds) rounds="${2:?--rounds needs a number}"; shift 2 ;;
    -h | --help) sed -n '2,9p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "office: unknown argument: $1" >&2; exit 2 ;;
  esac
done
cmake --build --preset dev --target bench_office titlepage-cli >/dev/null
documents="$build_dir/bench-documents"
mkdir -p "$documents"
for size in small medium; do
  [[ -f "$documents/$size.docx" ]] || python3 "$source_dir/bench/make_documents.py" "$documents" --only "$size" >/dev/null
done
cp "$source_dir/examples/diploma.docx" "$documents/sample.docx"
work="$build_dir/bench-office"
rm -rf "$work"
echo "machine: $(nproc) cores; $(soffice --version 2>/dev/null | head -1); commit $(git -C "$source_dir" rev-parse --short HEAD)"
echo "load average at start: $(cut -d' ' -f1 /proc/loadavg)"
TITLEPAGE_CLI="$build_dir/bin/titlepage-cli" "$build_dir/bin/bench_office" "$documents" "$work" "$rounds"
echo "load average at end: $(cut -d' ' -f1 /proc/loadavg)"
