#!/usr/bin/env bash
# lintian on the built .deb: lintian_deb.sh LINTIAN DEB_FOLDER. Fails on any error, and on any
# hardening tag (every program and module is built with relro, bindnow and fortified calls);
# other warnings and notes are printed.
set -euo pipefail
lintian=$1 deb_folder=$2
debs=("$deb_folder"/titlepage_*.deb)
status=0
report=$("$lintian" --fail-on error --info --display-level '>=info' "${debs[@]}") || status=$?
echo "$report"
((status == 0)) || exit "$status"
if grep -E '^[EWIP]: [^ ]+: hardening-' <<<"$report"; then
  echo "lintian: a binary lacks hardening (above)"
  exit 1
fi
echo "lintian: no error, every binary hardened"
