#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing titlepage need.
# Idempotent: packages already installed are left alone, and apt-get runs only when
# something is missing. Run as root; anyone else gets the exact command to run instead.
set -euo pipefail

build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev zlib1g-dev libpugixml-dev
  libhunspell-dev libexpected-dev libicu-dev libx11-dev libcli11-dev nlohmann-json3-dev libgtest-dev
  libgmock-dev libbenchmark-dev libdeflate-dev libtomlplusplus-dev libuchardet-dev
  libreoffice-dev  # libreoffice-dev: the office backend
  dpkg-dev file)  # the package: cpack -G DEB runs dpkg-shlibdeps, which reads binaries with file
run_packages=(hunspell-ru hunspell-en-us fonts-wine qt6-translations-l10n)
test_packages=(libzip-dev xvfb xauth x11-xkb-utils x11-utils libxtst-dev
  libreoffice-writer libreoffice-calc  # the window backend too (not the -nogui ones, which replace it)
  python3-olefile  # reads back the .doc files the office backend writes
  poppler-utils clang libclang-rt-14-dev python3 unzip zip imagemagick time
  clang-format clang-tidy)  # tools/check_style.sh
test_packages+=(python3-uno python3-docx python3-matplotlib hunspell)  # bench/compare
test_packages+=(fusefat dosfstools exfat-fuse exfatprogs)  # FAT and exFAT under FUSE
test_packages+=(at-spi2-core dbus-daemon python3-pyatspi)  # what a screen reader reads of the windows
test_packages+=(iproute2)  # ss: the sockets a LibreOffice of the tests listens on
# The package's validators, and tools/render_icons.sh.
test_packages+=(desktop-file-utils appstream lintian librsvg2-bin)

wanted=("${build_packages[@]}" "${run_packages[@]}")
if [[ "${1:-}" != "--runtime-only" ]]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  echo "setup: all ${#wanted[@]} packages are installed"
  exit 0
fi

command_line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "setup: missing packages: ${missing[*]}"
  echo "setup: run as root:"
  echo "  sudo sh -c '$command_line'"
  exit 1
fi

# Another apt or dpkg (an unattended upgrade, say) may hold the lock: apt waits for it up to
# ten minutes instead of failing at once.
lock_wait=(-o DPkg::Lock::Timeout=600)

export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}"
apt-get "${lock_wait[@]}" update -q
apt-get "${lock_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
echo "setup: done"
