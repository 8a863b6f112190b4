#!/usr/bin/env bash
# What storing a .doc through LibreOffice changes, measured:
#
#   bench/office_fidelity.sh
#
# For each .doc of the corpus's legacy-doc folder and our sample written as .doc, a copy is
# stored by `titlepage-cli set COPY` with no values given (the 30 properties as they stand or
# their defaults, every field refreshed, stored by LibreOffice). Page 1 is rendered before and
# after (LibreOffice to PDF, pdftoppm at 60 dpi) and compared with ImageMagick; the table gives
# the differing pixels, the page counts, the sizes and whether every user-defined property the
# file had keeps its value (read by tests/office/user_properties.py through python3-olefile).
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$source_dir/build/dev"
cli="$build_dir/bin/titlepage-cli"
work="$build_dir/office-fidelity"
corpus="$source_dir/../shared/corpus/legacy-doc"
reader="$source_dir/tests/office/user_properties.py"
cmake --build --preset dev --target titlepage-cli >/dev/null
rm -rf "$work"
mkdir -p "$work/files"
profile="file://$work/render-profile"
export XDG_CACHE_HOME="$work/cache"

# Our sample as .doc, converted by LibreOffice itself.
cp "$source_dir/examples/diploma.docx" "$work/sample.docx"
soffice -env:UserInstallation="$profile" --headless --convert-to doc --outdir "$work/files" \
  "$work/sample.docx" >/dev/null 2>&1
cp "$corpus"/*.doc "$work/files/"

render() {  # FILE OUT_PREFIX: page 1 as OUT_PREFIX.png, the page count printed
  soffice -env:UserInstallation="$profile" --headless --convert-to pdf --outdir "$work/pdf" "$1" >/dev/null 2>&1
  local pdf="$work/pdf/$(basename "${1%.*}").pdf"
  pdftoppm -f 1 -l 1 -r 60 -png -singlefile "$pdf" "$2"
  pdfinfo "$pdf" | awk '/^Pages:/ {print $2}'
}

echo "| File | page 1: differing pixels | pages before → after | size before → after | user properties kept |"
echo "|---|---:|---|---|---|"
for file in "$work"/files/*.doc; do
  name=$(basename "$file")
  before_props=$(/usr/bin/python3 "$reader" "$file" | sort)
  pages_before=$(render "$file" "$work/$name.before")
  size_before=$(stat -c %s "$file")
  if ! "$cli" set "$file" >/dev/null 2>"$work/$name.err"; then
    echo "| $name | — | — | — | set failed: $(tr '\n' ' ' <"$work/$name.err") |"
    continue
  fi
  pages_after=$(render "$file" "$work/$name.after")
  size_after=$(stat -c %s "$file")
  after_props=$(/usr/bin/python3 "$reader" "$file" | sort)
  kept=yes
  lost=$(comm -23 <(echo "$before_props") <(echo "$after_props") | grep -v '^$' || true)
  if [[ -n "$lost" ]]; then kept="changed: $(echo "$lost" | cut -f1 | tr '\n' ',' | sed 's/,$//')"; fi
  pixels=$(compare -metric AE "$work/$name.before.png" "$work/$name.after.png" "$work/$name.diff.png" 2>&1 >/dev/null || true)
  total=$(identify -format '%[fx:w*h]' "$work/$name.before.png")
  percent=$(awk -v p="$pixels" -v t="$total" 'BEGIN { if (t > 0) printf "%.2f", 100 * p / t; else print "?" }')
  echo "| $name | $pixels ($percent %) | $pages_before → $pages_after | $size_before → $size_after | $kept |"
done
