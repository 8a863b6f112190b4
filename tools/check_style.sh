#!/usr/bin/env bash
# Checks the C++ sources of the repository against .clang-format and .clang-tidy: prints what
# deviates and exits 1 when anything does. The tidy check reads the compile commands of a
# configured build folder (the dev preset's unless given).
# Usage: tools/check_style.sh [format|tidy|all] [build folder]
#        tools/check_style.sh fix    (formats every file in place)
set -euo pipefail
cd "$(dirname "$0")/.."

what="${1:-all}"
build="${2:-build/dev}"
jobs=$(nproc)

mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')

check_format() {
  local deviating=0 log
  log=$(mktemp)
  # --dry-run --Werror names each line that would change.
  if ! printf '%s\0' "${sources[@]}" |
      xargs -0 -P "$jobs" -n 16 clang-format --dry-run --Werror 2>"$log"; then
    deviating=1
  fi
  if ((deviating)); then
    grep -o '^[^:]*\.\(cpp\|h\):' "$log" | sort -u | sed 's/:$//;s/^/format: /'
    echo "format: run tools/check_style.sh fix"
  else
    echo "format: all ${#sources[@]} files follow .clang-format"
  fi
  rm -f "$log"
  return "$deviating"
}

check_tidy() {
  local commands="$build/compile_commands.json"
  if [[ ! -f "$commands" ]]; then
    echo "tidy: no $commands; configure the build first" >&2
    return 1
  fi
  # The translation units of the repository that this build compiles (not generated ones).
  mapfile -t units < <(python3 - "$commands" "${sources[@]}" <<'EOF'
import json, os, sys
compiled = {os.path.realpath(entry["file"]) for entry in json.load(open(sys.argv[1]))}
for source in sys.argv[2:]:
    if source.endswith(".cpp") and os.path.realpath(source) in compiled:
        print(source)
EOF
  )
  if printf '%s\0' "${units[@]}" |
      xargs -0 -P "$jobs" -n 1 clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
        2> >(grep -v '^[0-9]* warnings\? generated\.$' >&2); then
    echo "tidy: ${#units[@]} translation units, no warning"
  else
    echo "tidy: warnings above"
    return 1
  fi
}

case "$what" in
  format) check_format ;;
  tidy) check_tidy ;;
  all)
    status=0
    check_format || status=1
    check_tidy || status=1
    exit "$status"
    ;;
  fix) printf '%s\0' "${sources[@]}" | xargs -0 -P "$jobs" -n 16 clang-format -i ;;
  *) echo "usage: tools/check_style.sh [format|tidy|all|fix] [build folder]" >&2; exit 2 ;;
esac
