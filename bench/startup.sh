#!/usr/bin/env bash
# Start-up and end of the desktop program on a private X server: from starting the process
# until its main window is mapped (the X server's MapNotify), and from its window's closing
# (a window manager's close request, WM_DELETE_WINDOW, sent a second after the window came
# up; the window's UnmapNotify) until the process has ended; medians of several runs, beside
# a minimal Qt Widgets window program built here as the baseline. They run alternately in the
# same session. The start is measured without a target (a window with one label and one line
# edit, also timed, already costs more than a bare one); the target: its process ended within
# 0.1 s of its window closing. --json FILE also writes the figures there.
# Usage: bench/startup.sh [--gui PATH] [--runs N] [--json FILE]
set -euo pipefail
cd "$(dirname "$0")/.."

gui=""
runs=10
json=""
while (($#)); do
  case "$1" in
    --gui) gui=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --json) json=$2; shift 2 ;;
    *) echo "usage: bench/startup.sh [--gui PATH] [--runs N] [--json FILE]" >&2; exit 2 ;;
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

# The probe: starts a program, waits until a window of the given name is mapped (X's own
# MapNotify, no polling), waits a second more (a user reads the window before closing it; the
# program's background work after start-up has begun), asks the window to close as a window
# manager does, and waits for its UnmapNotify and for the process to end. It prints the
# microseconds from the start to the map and from the unmap to the end of the process.
cat >"$work/probe.cpp" <<'CPP'
#include <X11/Xatom.h>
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
  alarm(30);  // a program that never shows its window or never ends fails the run
  Window window = 0;
  while (window == 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    char* name = nullptr;
    const bool match = XFetchName(display, event.xmap.window, &name) && name != nullptr &&
                       std::strcmp(name, argv[1]) == 0;
    if (name != nullptr) XFree(name);
    if (match) window = event.xmap.window;
  }
  const long long mapped = Now();
  usleep(1000000);
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &close);
  XFlush(display);
  long long unmapped = 0;
  while (unmapped == 0) {
    XEvent event;
    XNextEvent(display, &event);
    if ((event.type == UnmapNotify && event.xunmap.window == window) ||
        (event.type == DestroyNotify && event.xdestroywindow.window == window)) {
      unmapped = Now();
    }
  }
  waitpid(child, nullptr, 0);
  const long long ended = Now();
  std::printf("%lld %lld\n", mapped - start, ended - unmapped);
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

column_median() { cut -d' ' -f"$1" | median; }
baseline=$(column_median 1 <"$work/baseline.times")
text=$(column_median 1 <"$work/baseline-text.times")
titlepage=$(column_median 1 <"$work/titlepage.times")
baseline_end=$(column_median 2 <"$work/baseline.times")
titlepage_end=$(column_median 2 <"$work/titlepage.times")
titlepage_end_max=$(cut -d' ' -f2 <"$work/titlepage.times" | sort -n | tail -n1)
awk -v b="$baseline" -v x="$text" -v t="$titlepage" -v n="$runs" -v be="$baseline_end" \
  -v te="$titlepage_end" -v tm="$titlepage_end_max" 'BEGIN {
  ratio = t / b
  printf "start-up until the window is mapped, median of %d runs\n", n
  printf "  baseline (minimal Qt window):         %8.1f ms\n", b / 1000
  printf "  the same with a label and a text box: %8.1f ms  (%.2f x baseline)\n", x / 1000, x / b
  printf "  titlepage:                            %8.1f ms  (%.2f x the one with text)\n", t / 1000, t / x
  printf "  ratio to the baseline: %.2f (no target)\n", ratio
  printf "end of the process after its window closed, median of %d runs\n", n
  printf "  baseline: %.1f ms; titlepage: %.1f ms, slowest %.1f ms (target at most 100 ms: %s)\n", be / 1000, te / 1000, tm / 1000, te <= 100000 ? "met" : "NOT met"
}'
if [[ -n "$json" ]]; then
  printf '{"runs": %d, "baseline_us": %s, "baseline_text_us": %s, "titlepage_us": %s, "baseline_end_us": %s, "titlepage_end_us": %s, "titlepage_end_max_us": %s}\n' \
    "$runs" "$baseline" "$text" "$titlepage" "$baseline_end" "$titlepage_end" "$titlepage_end_max" >"$json"
fi
