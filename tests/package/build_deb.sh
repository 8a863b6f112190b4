#!/usr/bin/env bash
# Makes the .deb from this build's install rules: build_deb.sh CPACK BUILD_DIR DEB_FOLDER.
# The binaries are stripped on the way, so a build with debug info packages as a release one.
set -euo pipefail
cpack=$1 build_dir=$2 deb_folder=$3

rm -f "$deb_folder"/titlepage_*.deb
cd "$build_dir"
"$cpack" -G DEB --config CPackConfig.cmake
debs=("$deb_folder"/titlepage_*_"$(dpkg --print-architecture)".deb)
[[ -f ${debs[0]} ]] || { echo "no titlepage_VERSION_ARCH.deb in $deb_folder"; exit 1; }
dpkg-deb --info "${debs[0]}"
dpkg-deb --contents "${debs[0]}"
