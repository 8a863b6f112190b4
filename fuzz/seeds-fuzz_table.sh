#!/usr/bin/env bash
# Seeds of fuzz_table: the shipped group table as CSV and as .xlsx.
set -euo pipefail
cd "$(dirname "$0")/.."
cp examples/группа.csv "$1/group.csv"
cp examples/группа.xlsx "$1/group.xlsx"
