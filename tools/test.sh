#!/usr/bin/env bash
# Installs what is missing, builds the dev preset (warnings as errors) and runs every test:
# unit, corpus, oracle (LibreOffice), ui, e2e (Xvfb), cli, package (the validators, lintian,
# an apt simulation and the .deb unpacked into a scratch folder: no package is installed or
# removed), the short fuzzing runs, and the format check (.clang-format).
# Usage: tools/test.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs" "$@"

if [[ -x tools/fuzz.sh ]]; then
  bash tools/fuzz.sh smoke
fi

bash tools/check_style.sh format
