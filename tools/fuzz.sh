#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each of them.
#   tools/fuzz.sh smoke         each target for 60 s, in parallel (part of tools/test.sh)
#   tools/fuzz.sh long SECONDS  each target for SECONDS, in parallel, corpora kept in build/fuzz/corpus
# Seeds come from examples/ and ../shared/corpus/. A crash fails the run and leaves its input
# in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-smoke}
case "$mode" in
  smoke) seconds=${FUZZ_SECONDS:-60} ;;
  long) seconds=${2:?"usage: tools/fuzz.sh long SECONDS"} ;;
  *) echo "usage: tools/fuzz.sh smoke | long SECONDS" >&2; exit 2 ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

bin=build/fuzz/bin
mapfile -t targets < <(find "$bin" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x 2>/dev/null | sort)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets built"
  exit 0
fi

work=build/fuzz/work
mkdir -p "$work" build/fuzz/artifacts
pids=()
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  seeds=build/fuzz/seeds/$name
  mkdir -p "$corpus" "$seeds"
  # A target's seed script copies the inputs that suit it into its seed folder.
  if [[ -x "fuzz/seeds-$name.sh" ]]; then
    "fuzz/seeds-$name.sh" "$seeds"
  fi
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build/fuzz/artifacts/"$name"- "$corpus" "$seeds" \
    >"$work/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!pids[@]}"; do
  name=$(basename "${targets[$i]}")
  if wait "${pids[$i]}"; then
    runs=$(grep -Eo 'Done [0-9]+ runs' "$work/$name.log" | tail -n 1 || true)
    echo "fuzz: $name: ${runs:-done}, no crash in ${seconds} s"
  else
    echo "fuzz: $name FAILED; log: $work/$name.log" >&2
    tail -n 40 "$work/$name.log" >&2
    failed=1
  fi
done
exit "$failed"
