#!/usr/bin/env bash
# Renders the program's SVG icon into the PNG sizes of the hicolor icon theme, into
# packaging/icons/hicolor/SIZExSIZE/apps/. Run after changing the SVG and commit the result.
# With --check it writes nothing and fails when a committed PNG differs from a fresh
# rendering (the suite runs that). Needs rsvg-convert (librsvg2-bin); --check also needs
# ImageMagick's compare.
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"

name=ru.titlepage.Titlepage
sizes=(16 22 24 32 48 64 128 256)

if [[ "${1:-}" == "--check" ]]; then
  fresh=$(mktemp -d)
  trap 'rm -rf "$fresh"' EXIT
  stale=0
  for size in "${sizes[@]}"; do
    committed="hicolor/${size}x${size}/apps/$name.png"
    rsvg-convert --width "$size" --height "$size" --format png "$name.svg" --output "$fresh/$size.png"
    # Pixels that differ by more than a rounding step; compare prints their count.
    differing=$(compare -metric AE -fuzz 2% "$committed" "$fresh/$size.png" null: 2>&1 || true)
    if [[ "$differing" != "0" ]]; then
      echo "render_icons: $committed differs from the SVG ($differing pixels)"
      stale=1
    fi
  done
  ((stale == 0)) || { echo "render_icons: run tools/render_icons.sh and commit the PNGs"; exit 1; }
  echo "render_icons: all ${#sizes[@]} sizes match the SVG"
  exit 0
fi

for size in "${sizes[@]}"; do
  folder="hicolor/${size}x${size}/apps"
  mkdir -p "$folder"
  rsvg-convert --width "$size" --height "$size" --format png "$name.svg" --output "$folder/$name.png"
done
echo "render_icons: ${#sizes[@]} sizes in packaging/icons/hicolor"
