#!/usr/bin/env bash
# Seeds of fuzz_custom_properties: the custom properties part of each sample and corpus
# document. Usage: fuzz/seeds-fuzz_custom_properties.sh SEED_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?"usage: $0 SEED_DIR"}
mkdir -p "$out"
python3 - "$out" examples/*.docx examples/*.dotx ../shared/corpus/*/*.docx <<'PY'
import pathlib, sys, zipfile
out = pathlib.Path(sys.argv[1])
for name in sys.argv[2:]:
    path = pathlib.Path(name)
    try:
        with zipfile.ZipFile(path) as package:
            for entry in package.namelist():
                if entry.lower().startswith("docprops/custom"):
                    (out / f"{path.parent.name}__{path.stem}.xml").write_bytes(package.read(entry))
    except (zipfile.BadZipFile, OSError):
        pass
PY
