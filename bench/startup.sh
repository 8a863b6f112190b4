#!/usr/bin/env bash
# Start-up time of the desktop program on a private X server: from starting the process
# until its main window is mapped (the X server's MapNotify), median of several runs,
# beside a minimal Qt Widgets window program built here as the baseline. The two run
# alternately in the same session. Target: titlepage at most 1.5 times the baseline.
# Usage: bench/startup.sh [--gui PATH] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."

gui=""
runs=10
while (($#)); do
  case "$1" in
    --gui) gui=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/startup.sh [--gui PATH] [--runs N]" >&2; exit 2 ;;
  esac
done
if [[ -z "$gui" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target titlepage >/dev/null
  gui=build/release/bin/titlepage
fi

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The baseline: what any Qt Widgets program pays to show one window of the same size.
cat >"$work/baseline.cpp" <<'CPP'
#include <QApplication>
#include <QWidget>
int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("titlepage-baseline"));
  window.setFixedSize(846, 557);
  window.show();
  return QApplication::exec();
}
CPP
# For reading the figures only, not for the target: the same window with one label and one
# line edit, which pays what any window with text pays before it is mapped (fontconfig's
# set-up, the first font, the text classes' first use).
sed -e 's/#include <QWidget>/#include <QLabel>\n#include <QLineEdit>/' \
  -e 's/  window.show();/  QLabel label(QStringLiteral("Тема"), \&window);\n  QLineEdit edit(\&window);\n  edit.move(0, 20);\n  window.show();/' \
  -e 's/titlepage-baseline/titlepage-baseline-text/' "$work/baseline.cpp" >"$work/baseline-text.cpp"
for name in baseline baseline-text; do
  # shellcheck disable=SC2046  # pkg-config prints several words on purpose
  c++ -O2 -fPIC -std=c++17 "$work/$name.cpp" -o "$work/$name" $(pkg-config --cflags --libs Qt6Widgets)
done

# The X server picks a free display number itself and writes it to the given descriptor.
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 -dpi 96 3>"$work/display" \
  2>"$work/xvfb.log" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
display=":$(head -n1 "$work/display")"
[[ "$display" != ":" ]] || { echo "startup: Xvfb did not start" >&2; exit 1; }
setxkbmap -display "$display" -layout us,ru
mkdir -p "$work/config" "$work/runtime"
chmod 700 "$work/runtime"

# The probe: starts a program and reports the microseconds until a window of the given name
# is mapped, from X's own MapNotify (no polling), then ends the program with SIGTERM
# (titlepage stores its folder in the private settings folder on the way out).
cat >"$work/probe.cpp" <<'CPP'
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
static long long Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}
int main(int argc, char* argv[]) {
  if (argc < 3) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  const long long start = Now();
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  while (true) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    char* name = nullptr;
    const bool match = XFetchName(display, event.xmap.window, &name) && name != nullptr &&
                       std::strcmp(name, argv[1]) == 0;
    if (name != nullptr) XFree(name);
    if (match) break;
  }
  std::printf("%lld\n", Now() - start);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return 0;
}
CPP
# shellcheck disable=SC2046
c++ -O2 -std=c++17 "$work/probe.cpp" -o "$work/probe" $(pkg-config --cflags --libs x11)

measure() {  # title program
  DISPLAY=$display XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime \
    timeout 30 "$work/probe" "$1" "$2"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure titlepage-baseline "$work/baseline" >/dev/null  # warm the caches for all three
measure titlepage-baseline-text "$work/baseline-text" >/dev/null
measure "2017 TaLiK FERNO" "$gui" >/dev/null
: >"$work/baseline.times"
: >"$work/baseline-text.times"
: >"$work/titlepage.times"
for ((i = 1; i <= runs; i++)); do
  measure titlepage-baseline "$work/baseline" >>"$work/baseline.times"
  measure titlepage-baseline-text "$work/baseline-text" >>"$work/baseline-text.times"
  measure "2017 TaLiK FERNO" "$gui" >>"$work/titlepage.times"
done

baseline=$(median <"$work/baseline.times")
text=$(median <"$work/baseline-text.times")
titlepage=$(median <"$work/titlepage.times")
awk -v b="$baseline" -v x="$text" -v t="$titlepage" -v n="$runs" 'BEGIN {
  ratio = t / b
  printf "start-up until the window is mapped, median of %d runs\n", n
  printf "  baseline (minimal Qt window):         %8.1f ms\n", b / 1000
  printf "  the same with a label and a text box: %8.1f ms  (%.2f x baseline)\n", x / 1000, x / b
  printf "  titlepage:                            %8.1f ms  (%.2f x the one with text)\n", t / 1000, t / x
  printf "  ratio to the baseline: %.2f (target at most 1.5: %s)\n", ratio, ratio <= 1.5 ? "met" : "NOT met"
}'
