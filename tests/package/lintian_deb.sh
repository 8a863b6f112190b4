#!/usr/bin/env bash
# lintian on the built .deb: lintian_deb.sh LINTIAN DEB_FOLDER. Fails on any error; warnings
# and notes are printed.
set -euo pipefail
lintian=$1 deb_folder=$2
debs=("$deb_folder"/titlepage_*.deb)
"$lintian" --fail-on error --info --display-level '>=info' "${debs[@]}"
echo "lintian: no error"
