#!/usr/bin/env bash
# Installs the built .deb with apt as a user would, tries what it put in place, and purges it
# again, leaving this machine's packages as they were: install_deb.sh DEB_FOLDER.
# Skipped (exit 77) without root, and when a titlepage package is already installed: that one
# is the machine owner's, not this test's.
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

installed_packages() {
  dpkg-query --show --showformat='${Package}:${Architecture}\t${db:Status-Status}\n' |
    awk -F'\t' '$2 == "installed" { print $1 }' | sort
}
if [[ $(dpkg-query --show --showformat='${db:Status-Status}' titlepage 2>/dev/null) == installed ]]; then
  echo "skipped: titlepage is installed on this machine already"
  exit $skip
fi

work=$(mktemp -d)
installed_packages >"$work/before"
export DEBIAN_FRONTEND=noninteractive
apt_get=(apt-get -o DPkg::Lock::Timeout=600 -y -q)

restore() {
  local status=$?
  installed_packages >"$work/with"
  # titlepage and whatever apt brought along for it (nothing, when setup.sh has run).
  mapfile -t added < <(comm -13 "$work/before" "$work/with")
  if ((${#added[@]} > 0)); then "${apt_get[@]}" purge "${added[@]}" >/dev/null; fi
  installed_packages >"$work/after"
  if ! diff -u "$work/before" "$work/after"; then
    echo "FAILED: the packages after the purge differ from those before the install"
    status=1
  fi
  rm -rf "$work"
  exit $status
}
trap restore EXIT
trap 'exit 143' TERM INT  # a stopped run purges too

"${apt_get[@]}" install --no-install-recommends "$deb"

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
check "the example template and tables are installed" \
  test -s "$examples/diploma-template.dotx" -a -s "$examples/группа.csv" -a -s "$examples/группа.xlsx"
check "both man pages" test -s /usr/share/man/man1/titlepage.1.gz -a -s /usr/share/man/man1/titlepage-cli.1.gz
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
