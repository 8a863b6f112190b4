#!/usr/bin/env bash
# Times titlepage-cli through a property map against the same work without one.
#
#   bench/maps.sh [--runs N] [--cli PATH]
#
# Takes the benchmark documents (bench/make_documents.py, small and medium) and makes of each a
# template of its own names: the 30 properties and every field naming them renamed (tp01 …
# tp30), with a map file tp01 = "{код}" … that serves it. Then, side by side in every round, in
# an order shuffled per round:
#   set PLAIN.docx KEY=...        the baseline of set (no map serves the document)
#   set MAPPED.docx KEY=...       the same set through the map (a fresh copy each time)
#   show MAPPED.docx              the baseline of suggest, with no map installed
#   map suggest MAPPED.docx       the draft map of the same document
# Prints the medians and the ratios with the targets (set through a map ≤ 1.1× set without,
# map suggest ≤ 2× show). The CLI defaults to the dev build's.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=15
cli="$source_dir/build/dev/bin/titlepage-cli"
while (($#)); do
  case "$1" in
    --runs) runs="${2:?--runs needs a number}"; shift 2 ;;
    --cli) cli="${2:?--cli needs a path}"; shift 2 ;;
    -h | --help) sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "maps: unknown argument: $1" >&2; exit 2 ;;
  esac
done
[[ -x "$cli" ]] || { echo "maps: no titlepage-cli at $cli" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$source_dir/bench/make_documents.py" "$work/docs" --only small --only medium >&2

exec python3 - "$cli" "$work" "$runs" <<'PYTHON'
import os, random, re, shutil, statistics, subprocess, sys, time, zipfile
from pathlib import Path

cli, work, runs = sys.argv[1], Path(sys.argv[2]), int(sys.argv[3])
KEYS = ["код", "тема", "студ", "рук", "рец", "конс", "зк", "нк", "уч-груп", "уч-ном",
        "год-поступления", "уч-год", "студ-ф", "студ-и", "студ-о", "рук-ф", "рук-и", "рук-о",
        "рец-ф", "рец-и", "рец-о", "конс-ф", "конс-и", "конс-о", "зк-ф", "зк-и", "зк-о",
        "нк-ф", "нк-и", "нк-о"]
OWN = {key: f"tp{i + 1:02d}" for i, key in enumerate(KEYS)}
SET_ARGS = ["тема=Автоматизация учёта заявок на ремонт оборудования",
            "студ=иванова мария сергеевна", "уч-ном=12", "год-поступления=22"]

def renamed(text):
    for key in sorted(KEYS, key=len, reverse=True):
        text = re.sub(r'(DOCPROPERTY\s+"?)' + re.escape(key) + r'(?=[\s"<\\])',
                      lambda m: m.group(1) + OWN[key], text)
        text = text.replace(f'name="{key}"', f'name="{OWN[key]}"')
    return text

def make_mapped(source, target):
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as new:
        for item in old.infolist():
            data = old.read(item)
            if item.filename.endswith(".xml"):
                data = renamed(data.decode("utf-8")).encode("utf-8")
            new.writestr(item, data)

with_map, no_map = work / "with-map", work / "no-map"
(with_map / "titlepage" / "maps").mkdir(parents=True)
(no_map / "titlepage" / "maps").mkdir(parents=True)
(with_map / "titlepage" / "maps" / "bench.toml").write_text(
    "".join(f'{OWN[key]} = "{{{key}}}"\n' for key in KEYS), encoding="utf-8")

def run(argv, config):
    env = dict(os.environ, XDG_CONFIG_HOME=str(config))
    start = time.perf_counter_ns()
    result = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = (time.perf_counter_ns() - start) / 1e6
    if result.returncode != 0:
        sys.exit(f"maps: {' '.join(argv)} exited with {result.returncode}: {result.stderr.decode()}")
    return elapsed

rows = []
for size in ["small", "medium"]:
    plain = work / "docs" / f"{size}.docx"
    mapped = work / f"{size}-mapped.docx"
    make_mapped(plain, mapped)
    # Untimed check: the map serves the renamed document and set reaches its fields.
    check = work / "check.docx"
    shutil.copyfile(mapped, check)
    run([cli, "set", str(check), *SET_ARGS], with_map)
    with zipfile.ZipFile(check) as archive:
        custom = archive.read("docProps/custom.xml").decode()
    if "Автоматизация" not in custom or 'name="тема"' in custom:
        sys.exit("maps: set through the map did not write the renamed topic")
    samples = {"set": [], "set-map": [], "show": [], "suggest": []}
    for _ in range(runs):
        order = list(samples)
        random.shuffle(order)
        for name in order:
            if name in ("set", "set-map"):
                fresh = work / f"fresh-{name}.docx"
                shutil.copyfile(plain if name == "set" else mapped, fresh)
                os.sync()
                samples[name].append(run([cli, "set", str(fresh), *SET_ARGS],
                                         with_map))
            elif name == "show":
                samples[name].append(run([cli, "show", str(mapped)], no_map))
            else:
                samples[name].append(run([cli, "map", "suggest", str(mapped)], no_map))
    m = {name: statistics.median(values) for name, values in samples.items()}
    rows.append((size, m))

print(f"| document | set (ms) | set through the map (ms) | ratio (≤ 1.1) | show (ms) | "
      f"map suggest (ms) | ratio (≤ 2) |")
print("|---|---:|---:|---:|---:|---:|---:|")
for size, m in rows:
    r1, r2 = m["set-map"] / m["set"], m["suggest"] / m["show"]
    print(f"| {size} | {m['set']:.1f} | {m['set-map']:.1f} | {r1:.2f} {'met' if r1 <= 1.1 else 'missed'} | "
          f"{m['show']:.1f} | {m['suggest']:.1f} | {r2:.2f} {'met' if r2 <= 2 else 'missed'} |")
print(f"\n{runs} rounds, medians; {cli}")
PYTHON
