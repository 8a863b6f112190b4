#!/usr/bin/env bash
# Seeds of fuzz_fields: every story part (main text, headers, footers, footnotes, endnotes,
# comments) of each sample and corpus document, and of the small benchmark document.
# Usage: fuzz/seeds-fuzz_fields.sh SEED_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?"usage: $0 SEED_DIR"}
mkdir -p "$out"
bench=$(mktemp -d)
trap 'rm -rf "$bench"' EXIT
python3 bench/make_documents.py "$bench/bench" --only small >/dev/null
python3 - "$out" examples/*.docx examples/*.dotx ../shared/corpus/*/*.docx "$bench"/bench/*.docx <<'PY'
import pathlib, re, sys, zipfile
out = pathlib.Path(sys.argv[1])
story = re.compile(r"^word/(document|header\d*|footer\d*|footnotes|endnotes|comments)\.xml$")
for name in sys.argv[2:]:
    path = pathlib.Path(name)
    try:
        with zipfile.ZipFile(path) as package:
            for entry in package.namelist():
                match = story.match(entry)
                if match:
                    target = out / f"{path.parent.name}__{path.stem}__{match.group(1)}.xml"
                    target.write_bytes(package.read(entry))
    except (zipfile.BadZipFile, OSError):
        pass
PY
