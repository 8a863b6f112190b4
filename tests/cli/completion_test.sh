#!/usr/bin/env bash
# The bash completion of titlepage-cli against the real program: completion_test.sh SCRIPT
# PROGRAM. Each row is a command line being typed and a word the completion must offer (or,
# after "!", must not).
set -uo pipefail
script=$1 program=$2
shopt -s extglob  # as bash-completion has it
# shellcheck source=/dev/null
source "$script"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/диплом.docx" "$scratch/шаблон.dotx" "$scratch/группа.csv" "$scratch/заметки.txt"
cd "$scratch" || exit 1

failures=0
offers() {  # offers "WORDS TYPED SO FAR" EXPECTED: the last word is the one being completed
  local typed=$1 expected=$2
  read -ra COMP_WORDS <<<"$typed"
  [[ $typed == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$program
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _titlepage_cli
  local offered=" ${COMPREPLY[*]} " want=$expected negate=0
  [[ $expected == !* ]] && negate=1 want=${expected#!}
  local found=0
  [[ $offered == *" $want "* ]] && found=1
  if ((found != negate)); then
    echo "ok: «$typed» → ${expected}"
  else
    echo "FAILED: «$typed» should offer ${expected}; offered:${offered}"
    failures=$((failures + 1))
  fi
}

offers "titlepage-cli sh" show
offers "titlepage-cli " batch
offers "titlepage-cli " help
offers "titlepage-cli --office n" never
offers "titlepage-cli --office never se" set
offers "titlepage-cli batch --dr" --dry-run
offers "titlepage-cli show --j" --json
offers "titlepage-cli show --j" '!--jobs'
offers "titlepage-cli help ba" batch
offers "titlepage-cli show " диплом.docx
offers "titlepage-cli show " '!группа.csv'
offers "titlepage-cli batch " группа.csv
offers "titlepage-cli batch " заметки.txt
offers "titlepage-cli batch группа.csv --template " шаблон.dotx
offers "titlepage-cli batch группа.csv --template " '!диплом.docx'

echo "$failures failed"
((failures == 0))
