#!/usr/bin/env bash
# Renders the program's SVG icon into the PNG sizes of the hicolor icon theme, into
# packaging/icons/hicolor/SIZExSIZE/apps/. Run after changing the SVG and commit the result.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"

name=ru.titlepage.Titlepage
for size in 16 22 24 32 48 64 128 256; do
  folder="hicolor/${size}x${size}/apps"
  mkdir -p "$folder"
  rsvg-convert --width "$size" --height "$size" --format png "$name.svg" --output "$folder/$name.png"
done
echo "render_icons: $(ls hicolor | wc -l) sizes in packaging/icons/hicolor"
