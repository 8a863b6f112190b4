#!/usr/bin/env bash
# Installs the built .deb with apt as a user would, tries what it put in place, and purges it
# again: install_deb.sh DEB_FOLDER. It installs titlepage alone and removes titlepage alone:
# when apt would have to add or remove any other package (the dependencies are not all there,
# run tools/setup.sh), the test is skipped instead. Also skipped (exit 77) without root, and
# when a titlepage package is already installed: that one is the machine owner's.
set -euo pipefail
deb_folder=$1
skip=77

if [[ $(id -u) -ne 0 ]]; then echo "skipped: installing a package needs root"; exit $skip; fi
debs=("$deb_folder"/titlepage_*.deb)
deb=$(realpath "${debs[0]}")
version=$(dpkg-deb --field "$deb" Version)

# One run at a time on this machine: other build trees run the same test.
exec 9>"${TMPDIR:-/tmp}/titlepage-package-test.lock"
flock --timeout 600 9

state=$(dpkg-query --show --showformat='${db:Status-Status}' titlepage 2>/dev/null || true)
if [[ -n "$state" && "$state" != not-installed && "$state" != config-files ]]; then
  echo "skipped: titlepage is on this machine already ($state)"
  exit $skip
fi

export DEBIAN_FRONTEND=noninteractive
apt_get=(apt-get -o DPkg::Lock::Timeout=600 -y -q --no-install-recommends)
# What apt would do: nothing but unpack and configure titlepage itself.
others=$("${apt_get[@]}" --simulate install "$deb" | awk '/^(Inst|Remv|Purg) / && $2 != "titlepage"')
if [[ -n "$others" ]]; then
  echo "skipped: installing the package would change other packages (run tools/setup.sh):"
  echo "$others"
  exit $skip
fi

restore() {
  local status=$?
  # titlepage alone: nothing depends on it, and apt waits for a dpkg run of someone else.
  if [[ -z $("${apt_get[@]}" --simulate purge titlepage | awk '/^(Remv|Purg) / && $2 != "titlepage"') ]]; then
    "${apt_get[@]}" purge titlepage >/dev/null
  fi
  state=$(dpkg-query --show --showformat='${db:Status-Status}' titlepage 2>/dev/null || true)
  if [[ -n "$state" && "$state" != not-installed ]] || [[ -e /usr/bin/titlepage ]]; then
    echo "FAILED: titlepage is still there after the purge ($state)"
    status=1
  fi
  exit $status
}
trap restore EXIT
trap 'exit 143' TERM INT  # a stopped run purges too

"${apt_get[@]}" install "$deb"

failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, notes a failure
  local description=$1
  shift
  if "$@"; then echo "ok: $description"; else echo "FAILED: $description"; failures=$((failures + 1)); fi
}
output_is() { [[ $("${@:2}" 2>&1) == "$1" ]]; }
output_has() { local text; text=$("${@:2}" 2>&1) && [[ $text == *"$1"* ]]; }

examples=/usr/share/doc/titlepage/examples
check "titlepage-cli --version" output_is "titlepage-cli $version" /usr/bin/titlepage-cli --version
check "titlepage --version without a display" \
  output_is "titlepage $version" env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/titlepage --version
check "titlepage-cli show on the installed example" \
  output_has "КЕДР.092100.007ПЗ" /usr/bin/titlepage-cli show "$examples/diploma.docx"
modules=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)/titlepage
check "the Unicode module in the private library folder" test -s "$modules/libtitlepage-unicode.so"
# A key outside ASCII and Russian is compared by ICU: the installed program finds its module
# and answers with its list of keys (exit 2), not with the module's absence (exit 1).
unknown_key_exit() { local code=0; /usr/bin/titlepage-cli set "$examples/diploma.docx" "straße=1" \
  >/dev/null 2>&1 || code=$?; [[ $code -eq 2 ]]; }
check "titlepage-cli loads its Unicode module" unknown_key_exit
check "the example template and tables are installed" \
  test -s "$examples/diploma-template.dotx" -a -s "$examples/группа.csv" -a -s "$examples/группа.xlsx"
for page in titlepage titlepage-cli; do
  check "the English man page of $page" test -s /usr/share/man/man1/$page.1.gz
  check "the Russian man page of $page" test -s /usr/share/man/ru/man1/$page.1.gz
done
check "the copyright" test -s /usr/share/doc/titlepage/copyright
check "the icon in the theme" test -s /usr/share/icons/hicolor/scalable/apps/ru.titlepage.Titlepage.svg
desktop=/usr/share/applications/ru.titlepage.Titlepage.desktop
check "the desktop entry is installed" test -s "$desktop"
if command -v update-desktop-database >/dev/null; then
  # dpkg's trigger has rebuilt the desktop's MIME cache: a .docx now offers the window.
  check "a Word document is associated with the window" grep -q \
    '^application/vnd.openxmlformats-officedocument.wordprocessingml.document=.*ru.titlepage.Titlepage.desktop' \
    /usr/share/applications/mimeinfo.cache
fi

echo "$failures failed"
((failures == 0))
