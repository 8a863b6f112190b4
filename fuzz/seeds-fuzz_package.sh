#!/usr/bin/env bash
# Seeds of fuzz_package: the sample documents and every real document of the shared corpus,
# Word's, LibreOffice's and the legacy binary ones. Usage: fuzz/seeds-fuzz_package.sh SEED_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?"usage: $0 SEED_DIR"}
mkdir -p "$out"
for file in examples/*.docx examples/*.dotx ../shared/corpus/*/*.doc*; do
  [[ -f "$file" ]] || continue
  cp "$file" "$out/$(basename "$(dirname "$file")")__$(basename "$file")"
done
