#!/usr/bin/env bash
# Every hostile and broken package through titlepage-cli show and set, and the figure the README
# quotes: how many bad inputs were tried and how each ended.
#   tools/hostile.sh
# TITLEPAGE_BUILD names the build folder (default build/dev, configured with the dev preset
# when missing).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${TITLEPAGE_BUILD:-build/dev}
if [[ ! -f "$build/build.ninja" ]]; then
  cmake --preset dev >/dev/null
fi
cmake --build "$build" --target titlepage-cli torture_hostile_test torture_hostile >/dev/null

cases=$("$build/bin/torture_hostile" --list | wc -l)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$build/bin/torture_hostile_test" >"$log" 2>&1 || status=$?
passed=$(grep -c '^\[       OK \]' "$log" || true)
skipped=$(grep -c '^\[  SKIPPED \] .*HostileFileTest.*(' "$log" || true)
failed=$(grep -c '^\[  FAILED  \] .*HostileFileTest.*(' "$log" || true)
echo "hostile files: $cases bad packages, each through show and set ($((cases * 2)) runs):" \
     "$passed answered as they must, $skipped known faults, $failed failures"
grep -A3 '^\[  SKIPPED \]\|known fault' "$log" | grep 'known fault' | sed 's/^/  /' || true
if ((failed > 0)); then
  grep -B2 -A12 'Failure' "$log" | head -n 200
fi
exit "$status"
