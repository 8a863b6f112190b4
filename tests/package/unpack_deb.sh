#!/usr/bin/env bash
# The built .deb as apt and a user meet it, without changing this machine's packages:
# unpack_deb.sh DEB_FOLDER. apt says, in a simulation only, whether it could install the
# package here; the package is unpacked into a scratch root with dpkg-deb and its programs run
# from there. Nothing is installed or removed, as root or not.
set -euo pipefail
deb_folder=$1
debs=("$deb_folder"/titlepage_*.deb)
deb=$(realpath "${debs[0]}")
version=$(dpkg-deb --field "$deb" Version)
root=$(mktemp -d "${TMPDIR:-/tmp}/titlepage-deb-XXXXXX")
trap 'rm -rf "$root"' EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, notes a failure
  local description=$1
  shift
  if "$@"; then echo "ok: $description"; else echo "FAILED: $description"; failures=$((failures + 1)); fi
}
output_is() { [[ $("${@:2}" 2>&1) == "$1" ]]; }
output_has() { local text; text=$("${@:2}" 2>&1) && [[ $text == *"$1"* ]]; }

# apt-get -s plans the installation with the machine's own package lists and status and
# changes nothing (no lock, no download): apt could install the package and would remove
# nothing for it.
apt_could_install() {
  local plan
  plan=$(apt-get -s -q -o Debug::NoLocking=true install "$deb" 2>&1) || { echo "$plan"; return 1; }
  if grep -q '^Remv ' <<<"$plan"; then echo "$plan"; return 1; fi
  grep -qE '^Inst titlepage |titlepage is already the newest version' <<<"$plan" || { echo "$plan"; return 1; }
}
if command -v apt-get >/dev/null; then
  check "apt could install the package and would remove nothing" apt_could_install
fi

built_using=$(dpkg-deb --field "$deb" Static-Built-Using)
for source in hunspell pugixml libdeflate gcc-12; do
  check "Static-Built-Using names $source ($built_using)" grep -qE "(^|, )$source \(= [^)]+\)" <<<"$built_using"
done

dpkg-deb -x "$deb" "$root"
cli=$root/usr/bin/titlepage-cli
examples=$root/usr/share/doc/titlepage/examples
check "titlepage-cli --version" output_is "titlepage-cli $version" "$cli" --version
check "titlepage --version without a display" \
  output_is "titlepage $version" env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/titlepage" --version
check "titlepage-cli show on the unpacked example" \
  output_has "КЕДР.092100.007ПЗ" "$cli" show "$examples/diploma.docx"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
check "the Unicode module in the private library folder" \
  test -s "$root/usr/lib/$multiarch/titlepage/libtitlepage-unicode.so"
# A key outside ASCII and Russian is compared by ICU: the unpacked program finds its module
# and answers with its list of keys (exit 2), not with the module's absence (exit 1).
unknown_key_exit() { local code=0; "$cli" set "$examples/diploma.docx" "straße=1" \
  >/dev/null 2>&1 || code=$?; [[ $code -eq 2 ]]; }
check "titlepage-cli loads its Unicode module" unknown_key_exit
check "the example template and tables are there" \
  test -s "$examples/diploma-template.dotx" -a -s "$examples/группа.csv" -a -s "$examples/группа.xlsx"
for page in titlepage titlepage-cli; do
  check "the English man page of $page" test -s "$root/usr/share/man/man1/$page.1.gz"
  check "the Russian man page of $page" test -s "$root/usr/share/man/ru/man1/$page.1.gz"
done
check "the bash completion in bash-completion's folder" \
  grep -q "complete -F _titlepage_cli titlepage-cli" "$root/usr/share/bash-completion/completions/titlepage-cli"
for notice in "Files: embedded/hunspell/" "MPL-1.1 or GPL-2+ or LGPL-2.1+" "Files: embedded/pugixml/" \
  "Files: embedded/libdeflate/" "License: Expat" "GPL-3+ with GCC-exception-3.1"; do
  check "the copyright carries «$notice»" grep -qF "$notice" "$root/usr/share/doc/titlepage/copyright"
done
check "the icon in the theme" test -s "$root/usr/share/icons/hicolor/scalable/apps/ru.titlepage.Titlepage.svg"
desktop=$root/usr/share/applications/ru.titlepage.Titlepage.desktop
for type in application/vnd.openxmlformats-officedocument.wordprocessingml.document \
  application/vnd.openxmlformats-officedocument.wordprocessingml.template \
  application/vnd.ms-word.document.macroEnabled.12 application/vnd.ms-word.template.macroEnabled.12; do
  check "the desktop entry takes $type" grep -q "^MimeType=.*$type;" "$desktop"
done

# file(1) tells a Word document by its first entries: the samples, and what the program saves.
if command -v file >/dev/null; then
  word=application/vnd.openxmlformats-officedocument.wordprocessingml.document
  check "file calls the sample document a Word document" \
    output_is "$word" file --brief --mime-type "$examples/diploma.docx"
  check "file calls the sample template a Word document" \
    output_is "$word" file --brief --mime-type "$examples/diploma-template.dotx"
  cp "$examples/diploma.docx" "$root/saved.docx"
  "$cli" set "$root/saved.docx" уч-ном=4 >/dev/null
  "$cli" new "$examples/diploma-template.dotx" "$root/made.docx" студ=петров >/dev/null
  check "file calls a document saved by set a Word document" \
    output_is "$word" file --brief --mime-type "$root/saved.docx"
  check "file calls a document made by new a Word document" \
    output_is "$word" file --brief --mime-type "$root/made.docx"
fi

echo "$failures failed"
((failures == 0))
