#!/usr/bin/env bash
# Makes examples/группа.xlsx from examples/группа.csv with LibreOffice Calc (headless, a private
# profile), so that the two tables stay twins. Needs LibreOffice Calc (tools/setup.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/группа.csv "$work/группа.csv"
# 59,34,76,1: separator «;», quote «"», UTF-8, start at line 1.
timeout 120 soffice --headless --norestore --nologo "-env:UserInstallation=file://$work/profile" \
  --convert-to 'xlsx:Calc MS Excel 2007 XML' \
  --infilter='Text - txt - csv (StarCalc):59,34,76,1' --outdir "$work" "$work/группа.csv" >/dev/null
cp "$work/группа.xlsx" examples/группа.xlsx
echo "examples/группа.xlsx"
