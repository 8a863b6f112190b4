#!/usr/bin/env bash
# The crash test in full: the medium benchmark document saved by titlepage-cli set and killed
# with SIGKILL at random moments; after each kill the document must open and be the old version
# or the new one, entry by entry. Prints one line per run and the summary the README quotes.
#   tools/crash_test.sh [RUNS [SEED [hardlinked]]]     (defaults: 200 runs, seed 1)
# With "hardlinked" the document has a second hard link, so every save writes it in place
# behind a copy of the new version; the show after each kill must finish a cut write.
# TITLEPAGE_BUILD names the build folder (default build/dev, configured with the dev preset
# when missing).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-200}
seed=${2:-1}
layout=${3:-}
build=${TITLEPAGE_BUILD:-build/dev}

if [[ ! -f "$build/build.ninja" ]]; then
  cmake --preset dev >/dev/null
fi
cmake --build "$build" --target titlepage-cli torture_crash >/dev/null

documents=$build/torture-documents
if [[ ! -f "$documents/medium.docx" ]]; then
  python3 bench/make_documents.py "$documents" --only medium >/dev/null
fi
work=$(mktemp -d "$build/crash-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bin/torture_crash" "$build/bin/titlepage-cli" "$documents/medium.docx" "$work" "$runs" "$seed" $layout
